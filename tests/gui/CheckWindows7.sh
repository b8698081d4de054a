#!/usr/bin/env bash
# Every file of the 32-bit program's folder loads on Windows 7 SP1: none asks
# in its header for a newer Windows than 6.1, and none imports a DLL or a
# function that Windows 7 SP1 lacks (windows7-absent.txt).
#   CheckWindows7.sh <objdump> <folder>
set -euo pipefail
objdump="$1"
folder="$2"
absent="$(dirname "$0")/windows7-absent.txt"

mapfile -t dlls < <(sed -n 's/^dll //p' "$absent")
declare -A functions=()
while read -r name; do functions[$name]=1; done < <(sed -n 's/^function //p' "$absent")
[ ${#dlls[@]} -gt 0 ] && [ ${#functions[@]} -gt 0 ] || { echo "FAILED: nothing in $absent"; exit 1; }

# Whether the version in the header fields $2 and $3 (objdump's names) of
# objdump's output $1 is 6.1 or older.
at_most_windows7() {
    local major minor
    major="$(sed -n "s/^$2[[:space:]]*//p" <<<"$1")"
    minor="$(sed -n "s/^$3[[:space:]]*//p" <<<"$1")"
    [ -n "$major" ] && [ -n "$minor" ] && { [ "$major" -lt 6 ] || { [ "$major" -eq 6 ] && [ "$minor" -le 1 ]; }; }
}

problems=()
checked=0
while IFS= read -r -d '' file; do
    checked=$((checked + 1))
    name="${file#"$folder"/}"
    dump="$("$objdump" -p "$file")"
    at_most_windows7 "$dump" MajorOSystemVersion MinorOSystemVersion ||
        problems+=("$name asks for a newer Windows in its header (operating system version)")
    at_most_windows7 "$dump" MajorSubsystemVersion MinorSubsystemVersion ||
        problems+=("$name asks for a newer Windows in its header (subsystem version)")
    # The import tables: each "DLL Name:" line, then its functions, one a
    # line as "<hint> <name>" (or an ordinal alone).
    dll=""
    while IFS= read -r line; do
        if [[ "$line" =~ ^[[:space:]]*DLL\ Name:\ (.*)$ ]]; then
            dll="${BASH_REMATCH[1]}"
            for pattern in "${dlls[@]}"; do
                # shellcheck disable=SC2053 # the list's entries are patterns
                [[ "${dll,,}" == $pattern ]] && problems+=("$name imports $dll")
            done
        elif [ -n "$dll" ] && [[ "$line" =~ ^[[:space:]]*[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+([A-Za-z_][A-Za-z0-9_@]*)$ ]]; then
            [ -n "${functions[${BASH_REMATCH[1]}]:-}" ] &&
                problems+=("$name imports ${BASH_REMATCH[1]} from $dll")
        fi
    done < <(sed -n '/^The Import Tables/,/^The Export Tables\|^The Function Table\|^PE File Base Relocations/p' <<<"$dump")
done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

[ "$checked" -gt 0 ] || { echo "FAILED: no program files in $folder"; exit 1; }
if [ ${#problems[@]} -gt 0 ]; then
    printf 'FAILED: %s\n' "${problems[@]}"
    exit 1
fi
echo "PASSED: the $checked program files in $folder ask for Windows 6.1 at the most and" \
    "import nothing Windows 7 SP1 lacks"
