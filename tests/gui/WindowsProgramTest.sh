#!/usr/bin/env bash
# A Windows program folder (what a user unzips), 64-bit or 32-bit, run under
# Wine on its prefix's virtual display and used with xdotool as a person
# would:
#   WindowsProgramTest.sh run <folder> <hold_file.exe> <other bin> <test libraries> <32-bit host>
#       start, stop, a new rate, start, stop, save: Data.csv beside
#       multibuf.exe has 10000 rows with a continuous counter; then "退出"
#       ends the program with status 0
#   WindowsProgramTest.sh heldsave ...
#       Data.csv held open by another Windows program without write or delete
#       sharing, as a spreadsheet holds it: the save fails and leaves the file
#       byte for byte and no other file; once it lets go, the save works
#   WindowsProgramTest.sh nolibrary ...
#       no tovira.dll anywhere: one message naming the library and the folders
#       searched, then a non-zero status
#   WindowsProgramTest.sh notalibrary ...
#       a text file as tovira.dll beside the program: one message saying the
#       file is no library, then a non-zero status
#   WindowsProgramTest.sh noexports ...
#       a 64-bit DLL without the card's functions (one of the folder's
#       runtime DLLs) as tovira.dll: one message naming ConfigInfo and the
#       system's reason with its number
#   WindowsProgramTest.sh companion ...
#       a tovira.dll that imports from a tovirahw.dll that is nowhere, on a
#       Chinese Windows: one message naming tovirahw.dll, the folders looked
#       in and the system's reason, in Chinese, with its number (126)
#   WindowsProgramTest.sh initfails ...
#       a tovira.dll whose imports are all there but whose DllMain fails:
#       the message keeps the loader's own reason and names no DLL
#   WindowsProgramTest.sh lib64 ...
#       (32-bit folder) a 64-bit tovira.dll: one message naming the file and
#       the 64-bit folder
#   WindowsProgramTest.sh nohost ...
#       a 32-bit tovira.dll and no tovira-host.exe: one message naming the
#       host, its path written as Windows writes paths
#   WindowsProgramTest.sh systemdll ...
#       tovira.dll only in the Wine prefix's system folder: found there
#   WindowsProgramTest.sh pathdll ...
#       tovira.dll only in a folder on PATH: found there
#   WindowsProgramTest.sh syswow64 ...
#       (32-bit folder, 64-bit prefix) tovira.dll only in SysWOW64: found there
#   WindowsProgramTest.sh host32 ...
#       the maker's route: the 32-bit simulated card through the 32-bit
#       tovira-host.exe beside the program (needs Wine for 32-bit programs)
#   WindowsProgramTest.sh host32killed ...
#       the same route, with multibuf.exe killed outright while acquisition
#       runs: its host ends within 2 seconds
#   WindowsProgramTest.sh cardcheck ...
#       the folder's card check (card_check.exe, 32-bit) beside a 32-bit
#       tovira.dll, as an owner runs it beside the maker's: it names the
#       card, gets every scan and exits 0 (needs Wine for 32-bit programs)
#   WindowsProgramTest.sh host32companion ...
#       the companion run through the 32-bit host: the host names the DLL, in
#       Chinese that the program shows as the host wrote it
# <other bin> is the other width's build of the card (the 32-bit card and
# host for the 64-bit folder, the 64-bit card for the 32-bit one), with its
# test libraries in <other bin>/../tests; <test libraries> holds those of the
# folder's own width. Every run must leave nothing of the program running.
# The folder is copied first, so the build's own is never touched. Exits 77
# (skipped) when a tool is missing, and the runs that need 32-bit programs
# (the 32-bit folder's, the host's) where Wine cannot run them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/window-lib.sh"
mode="$1"
folder="$2"
holder="${3:-}"
other="${4:-}"
libraries="${5:-}"
host32="${6:-}"

require_window_tools
command -v wine >/dev/null || skip "wine is missing (Debian packages wine and wine64)"
source "$here/../support/wine-loader.sh"
[ -n "${WINEPREFIX:-}" ] || skip "no WINEPREFIX for the test's own Wine prefix"
[ -f "$folder/multibuf.exe" ] || fail "no program folder at $folder"
# The 32-bit folder is the one without a host. Its program looks the card's
# functions up by their decorated names.
config_info=ConfigInfo
[ -f "$folder/tovira-host.exe" ] || config_info=_ConfigInfo@32
if [ ! -f "$folder/tovira-host.exe" ] || [[ "$mode" == host32* ]] || [ "$mode" = cardcheck ]; then
    why="$(bash "$here/WinePrefix.sh" runs32 "$WINEPREFIX" "$host32")" || skip "$why"
fi

start_work
cp -r "$folder/." "$work/"
# The system's own folder for the folder's DLLs.
system_dll="$WINEPREFIX/drive_c/windows/system32/tovira.dll"
# What the program is started with, on top of the test's environment.
program_env=()
# A Chinese Windows, whose ANSI code page is GBK: Wine takes its language
# from the locale, which is made for the run (glibc finds it by LOCPATH).
chinese_windows() {
    localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" >/dev/null 2>&1 ||
        skip "localedef cannot make the zh_CN.UTF-8 locale (Debian package locales)"
    program_env+=(LOCPATH="$work/locale" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8)
}
case "$mode" in
nolibrary) rm "$work/tovira.dll" ;;
notalibrary) printf 'not a library\r\n' >"$work/tovira.dll" ;;
noexports) cp "$work/libwinpthread-1.dll" "$work/tovira.dll" ;;
companion)
    cp "$libraries/tovira_needs_hw.dll" "$work/tovira.dll"
    mkdir -p "$work/locale"
    ;;
initfails) cp "$libraries/tovira_init_fails.dll" "$work/tovira.dll" ;;
lib64) cp "$other/tovira.dll" "$work/tovira.dll" ;;
nohost)
    cp "$other/tovira.dll" "$work/tovira.dll"
    rm "$work/tovira-host.exe"
    ;;
systemdll)
    mv "$work/tovira.dll" "$system_dll"
    on_exit "rm -f '$system_dll'"
    ;;
syswow64)
    system_dll="$WINEPREFIX/drive_c/windows/syswow64/tovira.dll"
    mv "$work/tovira.dll" "$system_dll"
    on_exit "rm -f '$system_dll'"
    ;;
pathdll)
    mkdir "$work/card"
    mv "$work/tovira.dll" "$work/card/"
    # Wine puts WINEPATH before the Windows PATH of the prefix.
    program_env+=(WINEPATH="Z:${work//\//\\}\\card")
    ;;
host32companion)
    cp "$other/../tests/tovira_needs_hw.dll" "$work/tovira.dll"
    mkdir -p "$work/locale"
    ;;
host32*) cp "$other/tovira.dll" "$work/tovira.dll" ;;
cardcheck)
    # The 64-bit folder's own card is 64-bit; the maker's DLL is not.
    [ -f "$work/tovira-host.exe" ] && cp "$other/tovira.dll" "$work/tovira.dll"
    status=0
    (cd "$work" && "$WINE" card_check.exe 20000 2) >"$work/program.log" 2>"$work/errors.log" ||
        status=$?
    [ "$status" -eq 0 ] || fail "card_check.exe ended with status $status"
    for line in 'card: Tovira SIM-17' 'gaps: 0'; do
        grep -qxE "$line"$'\r?' "$work/program.log" || fail "card_check.exe printed no '$line'"
    done
    echo "PASSED ($mode)"
    exit 0
    ;;
esac
[[ "$mode" == *companion ]] && chinese_windows
# Wine draws on the display its prefix's desktop came up with: the prefix's own.
DISPLAY="$(bash "$here/WinePrefix.sh" display "$WINEPREFIX")" || fail "no display for $WINEPREFIX"
export DISPLAY
bash "$here/WinePrefix.sh" setup "$WINEPREFIX" >/dev/null

# Windows' view of the work folder, as the program names it.
windows_work="Z:${work//\//\\}"
(cd "$work" && exec env "${program_env[@]}" "$WINE" "$work/multibuf.exe") >"$work/program.log" 2>"$work/errors.log" &
app=$!
leftovers() { pgrep -af "$(basename "$work")" | grep -v -e "$$" -e pgrep || true; }

if [ "$mode" = nolibrary ]; then
    no_main_window
    fatal_message "multibuf: 无法加载驱动程序库 $windows_work\\tovira.dll"
    grep -qF "已查找：$windows_work；C:\\windows\\system32；" "$work/errors.log" ||
        fail "the message does not say where the program looked: $(cat "$work/errors.log")"
    finish nonzero
fi

# A library or host that cannot be had: the program's words, every path in
# them written with backslashes, and no main window.
case "$mode" in
companion | host32companion)
    no_main_window
    fatal_message "multibuf: 无法加载驱动程序库 $windows_work\\tovira.dll：缺少它所需的 tovirahw.dll（已查找：$windows_work；"
    # The system's reason in the system's language, not its ANSI code page.
    iconv -f UTF-8 -t UTF-8 "$work/errors.log" >/dev/null ||
        fail "the message is no UTF-8 text: $(od -c "$work/errors.log" | head)"
    LC_ALL=C.UTF-8 grep -qP '）：\p{Han}.* \(126\)\r?$' "$work/errors.log" ||
        fail "the message lacks the system's Chinese reason and its number: $(cat "$work/errors.log")"
    finish nonzero
    ;;
initfails)
    no_main_window
    fatal_message "multibuf: 无法加载驱动程序库 $windows_work\\tovira.dll："
    ! grep -q '缺少' "$work/errors.log" ||
        fail "a library whose DLLs are all there is said to miss one: $(cat "$work/errors.log")"
    finish nonzero
    ;;
lib64)
    no_main_window
    fatal_message "multibuf: 无法加载驱动程序库 $windows_work\\tovira.dll：这是 64 位的程序库，32 位的 MultiBuf 不能加载它：请使用 64 位的 MultiBuf（MultiBuf-win64 文件夹）"
    finish nonzero
    ;;
notalibrary)
    no_main_window
    fatal_message "multibuf: 无法加载驱动程序库 $windows_work\\tovira.dll：该文件不是任何机器的程序库"
    finish nonzero
    ;;
noexports)
    no_main_window
    fatal_message "multibuf: 驱动程序库 $windows_work\\tovira.dll 中找不到函数 $config_info："
    grep -qE "找不到函数 $config_info：.*[^ ] \(127\)" "$work/errors.log" ||
        fail "the message lacks the system's reason and its number: $(cat "$work/errors.log")"
    finish nonzero
    ;;
nohost)
    no_main_window
    fatal_message "multibuf: 无法启动驱动程序主机 $windows_work\\tovira-host.exe："
    finish nonzero
    ;;
esac

find_main_window

if [ "$mode" = heldsave ]; then
    run_and_save 5000
    cp "$work/Data.csv" "$work.saved"
    on_exit "rm -f '$work.saved'"
    ready="$work/held"
    release="$work/release"
    (cd "$work" && exec "$WINE" "$holder" "$windows_work\\Data.csv" "$windows_work\\held" \
        "$windows_work\\release") >/dev/null 2>&1 &
    hold=$!
    within 20 test -e "$ready" || fail "the other program did not hold Data.csv"
    click "${cmdStart[@]}"
    sleep 1
    click "${cmdStop[@]}"
    sleep 0.3
    files="$(ls -A "$work")"
    click "${CmdSave[@]}"
    sleep 1
    cmp -s "$work/Data.csv" "$work.saved" || fail "a refused save changed Data.csv"
    [ "$(ls -A "$work")" = "$files" ] ||
        fail "a refused save left files behind: $(diff <(echo "$files") <(ls -A "$work"))"
    touch "$release"
    wait "$hold" || fail "the holding program failed"
    click "${CmdSave[@]}"
    within 10 eval '! cmp -s "$work/Data.csv" "$work.saved"' ||
        fail "the save after the file was let go wrote nothing"
    check_csv_header "$work/Data.csv"
    click "${cmdExit[@]}"
    finish 0
fi

if [ "$mode" = host32killed ]; then
    click "${cmdStart[@]}"
    within 10 eval 'pgrep -f "$(basename "$work").*tovira-host.exe" >/dev/null' ||
        fail "no card host running"
    sleep 1
    kill -KILL "$app"
    wait "$app" 2>/dev/null || true
    app=""
    killed=$(date +%s%N)
    within 2 eval '! pgrep -f "$(basename "$work").*tovira-host.exe" >/dev/null' ||
        fail "the card host outlived the program by 2 seconds: $(leftovers)"
    echo "host gone $((($(date +%s%N) - killed) / 1000000)) ms after the program was killed"
    # Its window goes with its connection to the display; the next run must
    # not find it.
    within 5 eval '[ -z "$(xdotool search --name "$caption" 2>/dev/null || true)" ]' ||
        fail "the killed program's window is still there"
    echo "PASSED ($mode)"
    exit 0
fi

run_and_save 5000
check_csv "$work/Data.csv" 2
click "${cmdExit[@]}"
finish 0
