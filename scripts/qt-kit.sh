# Qt for Windows (the "kits"), each built once per machine from Debian's own
# source with Debian's patches, cross-compiled with mingw-w64, and installed
# outside the checkout. Sourced by scripts/windows, which builds them,
# scripts/test and scripts/bench, which only look for them. Two kits:
#
#   win64  Qt 6, the version qt6-base-dev has (Linux builds against the
#          same), for x86_64: the 64-bit program, for Windows 10 and 11.
#          Built with CMake.
#   win32  Qt 5.15, the version qtbase5-dev has, for i686: the 32-bit
#          program, for Windows 7 SP1 and later. Built with Qt 5's own
#          configure and make.
#
# Every function takes the kit's name first. A kit's folder is named after
# its Qt version and a hash of everything that decides its contents (the
# configure options, the toolchain, the wintab shim), so a changed recipe
# builds a new kit beside the old. A kit is complete only once its stamp
# file exists, written after the install: an interrupted build never leaves
# a kit that looks complete, and the next run resumes it where it stopped.

kit_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "$(id -u)" -eq 0 ]; then
    kit_cache=/var/cache/multibuf
else
    kit_cache="${XDG_CACHE_HOME:-$HOME/.cache}/multibuf"
fi

# Only Core, Gui, Widgets, Test, the windows and minimal platform plugins and
# the Vista style. The Debian source drops the bundled copies of some
# libraries, but keeps zlib, pcre2, libpng, harfbuzz and double-conversion,
# which Qt then links in. OpenGL needs INPUT_opengl=no as well: FEATURE_opengl
# alone leaves dynamic GL on, which does not compile without it. In 6.4 the
# DirectWrite font database is only built with direct2d, so directwrite3 goes
# with it.
kit_win64_options=(
    -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_pkg_config=OFF
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF -DFEATURE_icu=OFF
    -DFEATURE_jpeg=OFF -DFEATURE_freetype=OFF -DFEATURE_zstd=OFF
    -DINPUT_opengl=no -DFEATURE_opengl=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_libb2=OFF
    -DFEATURE_system_textmarkdownreader=OFF
)

# The same choices for Qt 5. Its win32-g++ mkspec already targets Windows 7
# (WINVER and _WIN32_WINNT 0x0601). The compilers are named outright, the
# posix-thread ones the program is built with, whatever the system's
# i686-w64-mingw32-g++ points to; CROSS_COMPILE names the other tools.
# Qt 5's configure refuses to leave out print support, which is built but
# not shipped.
kit_win32_options=(
    -platform linux-g++ -xplatform win32-g++ -device-option CROSS_COMPILE=i686-w64-mingw32-
    QMAKE_CC=i686-w64-mingw32-gcc-posix QMAKE_CXX=i686-w64-mingw32-g++-posix
    QMAKE_LINK=i686-w64-mingw32-g++-posix QMAKE_LINK_C=i686-w64-mingw32-gcc-posix
    -release -shared -opensource -confirm-license -nomake examples -nomake tests -no-pch
    -no-opengl -no-dbus -no-icu -no-freetype -no-fontconfig -no-libjpeg
    -qt-zlib -qt-pcre -qt-libpng -qt-harfbuzz
    -no-feature-sql -no-feature-network -no-feature-concurrent -no-feature-xml
)

# What each kit's folder holds once built, checked before it counts as built.
kit_win64_parts=(bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Test.dll
    plugins/platforms/qwindows.dll plugins/platforms/qminimal.dll
    plugins/styles/qwindowsvistastyle.dll)
kit_win32_parts=(bin/Qt5Core.dll bin/Qt5Gui.dll bin/Qt5Widgets.dll bin/Qt5Test.dll
    plugins/platforms/qwindows.dll plugins/platforms/qminimal.dll
    plugins/styles/qwindowsvistastyle.dll bin/moc)

# The Debian package whose version the kit has, and its source package.
kit_package() {
    case "$1" in
    win64) echo qt6-base-dev ;;
    win32) echo qtbase5-dev ;;
    *) echo "qt-kit: no kit named '$1' (win64, win32)" >&2 && return 1 ;;
    esac
}
kit_source_package() {
    case "$1" in
    win64) echo qt6-base ;;
    win32) echo qtbase-opensource-src ;;
    esac
}
kit_title() {
    case "$1" in
    win64) echo "Qt 6 for 64-bit Windows" ;;
    win32) echo "Qt 5.15 for 32-bit Windows" ;;
    esac
}
# The variable that hands the kit's folder to the CMake presets.
kit_variable() {
    case "$1" in
    win64) echo MULTIBUF_QT_KIT ;;
    win32) echo MULTIBUF_QT5_KIT ;;
    esac
}

kit_qt_version() {
    dpkg-query -W -f='${Version}' "$(kit_package "$1")" 2>/dev/null
}

kit_key() {
    local kit="$1"
    {
        kit_qt_version "$kit"
        if [ "$kit" = win64 ]; then
            printf '%s\n' "${kit_win64_options[@]}"
            cat "$kit_root/cmake/mingw-x86_64.cmake"
        else
            printf '%s\n' win32 "${kit_win32_options[@]}"
        fi
        cat "$kit_root/cmake/qt-kit/wintab.h"
    } | sha256sum | cut -c1-12
}

# The kit's folder, complete or not.
kit_dir() {
    local version
    version="$(kit_qt_version "$1")"
    printf '%s/qt-%s-%s-%s\n' "$kit_cache" "${version%%+*}" "$1" "$(kit_key "$1")"
}

kit_complete() {
    [ -f "$(kit_dir "$1")/multibuf-kit-complete" ]
}

# Writes into folder $1 the system's own apt sources with every deb entry
# read as deb-src: sources.list for the one-line entries, sources.list.d/ for
# the deb822 ones. The source comes from wherever the system gets its
# packages, a mirror of its own included, with the entries' own options
# (signed-by). The system's lists may be named as $2 and $3 instead.
kit_source_lists() {
    local out="$1" list="${2:-}" parts="${3:-}" file
    if [ -z "$list" ]; then
        eval "$(apt-config shell list Dir::Etc::SourceList/f parts Dir::Etc::SourceParts/d)"
    fi
    mkdir -p "$out/sources.list.d"
    {
        for file in "$list" "$parts"*.list; do
            [ -f "$file" ] && sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$file"
        done
        true
    } >"$out/sources.list"
    for file in "$parts"*.sources; do
        [ -f "$file" ] || continue
        sed -E 's/^[Tt][Yy][Pp][Ee][Ss]:.*/Types: deb-src/' "$file" \
            >"$out/sources.list.d/$(basename "$file")"
    done
}

# Downloads and unpacks the kit's source into $2 with Debian's patches,
# through a private source list and index folder: the system's apt
# configuration is never touched.
kit_fetch_source() {
    local kit="$1" src="$2" version package apt_dir
    version="$(kit_qt_version "$kit")"
    package="$(kit_source_package "$kit")"
    apt_dir="$(dirname "$src")/apt"
    rm -rf "$apt_dir" "$src"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/download"
    kit_source_lists "$apt_dir"
    local apt=(apt-get -q -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" -o "Dir::State::Lists=$apt_dir/lists"
        -o APT::Sandbox::User=root)
    # One suite's index may fail to download; the source can still be found.
    "${apt[@]}" update >"$apt_dir/update.log" 2>&1 || true
    echo "qt-kit: downloading Debian's $package $version source"
    (cd "$apt_dir/download" &&
        "${apt[@]}" source --download-only "$package=$version" >"$apt_dir/source.log" 2>&1) ||
        {
            cat "$apt_dir/sources.list" "$apt_dir/update.log" "$apt_dir/source.log" >&2
            echo "qt-kit: could not download the $package $version source from the" \
                "system's apt sources, read as deb-src (above)" >&2
            return 1
        }
    # dpkg-source applies Debian's patches, security fixes among them. The
    # files were checked against the signed index apt downloaded.
    dpkg-source --no-copy -x "$apt_dir"/download/*.dsc "$src" >"$(dirname "$src")/extract.log" 2>&1 || {
        cat "$(dirname "$src")/extract.log" >&2
        return 1
    }
    # Debian's +dfsg source drops src/3rdparty/wintab; the windows platform
    # plugin includes it. Wine's copies are LGPL, as Qt is.
    mkdir -p "$src/src/3rdparty/wintab"
    cp /usr/include/wine/wine/windows/wintab.h "$src/src/3rdparty/wintab/wine-wintab.h"
    cp /usr/include/wine/wine/windows/pktdef.h "$src/src/3rdparty/wintab/pktdef.h"
    cp "$kit_root/cmake/qt-kit/wintab.h" "$src/src/3rdparty/wintab/wintab.h"
    rm -rf "$apt_dir/download"
    touch "$src/.multibuf-extracted"
}

# Prints a line every 40 of ninja's steps, and the steps that failed, so a
# long build shows it is moving; the whole output goes to the log $1.
kit_ninja_progress() {
    tee "$1" | awk '
        match($0, /^\[[0-9]+\/[0-9]+\]/) {
            split(substr($0, 2, RLENGTH - 2), n, "/")
            if (n[1] % 40 == 0 || n[1] == n[2]) {
                printf "qt-kit: step %d of %d\n", n[1], n[2]
                fflush()
            }
            next
        }
        /^FAILED:/ { print; fflush() }'
}

# The same for make, which does not count: every 40 files compiled, with the
# module being built, and the errors.
kit_make_progress() {
    tee "$1" | awk '
        /Entering directory .*\/src\// {
            module = $0
            sub(/.*\/src\//, "", module)
            sub(/[\047`].*/, "", module)
        }
        / -c .* -o / {
            if (++files % 40 == 0) {
                printf "qt-kit: %d files compiled (%s)\n", files, module
                fflush()
            }
            next
        }
        /: error:|\*\*\* / { print; fflush() }
        END { printf "qt-kit: %d files compiled\n", files }'
}

# Says why configuring in $1 failed and removes the build file $2 it may have
# left half made, so that the next run configures again.
kit_configure_failed() {
    tail -n 40 "$1/configure.log" >&2
    rm -f "$2"
    echo "qt-kit: configure failed, see $1/configure.log" >&2
    return 1
}

# Runs the compile command (the arguments after the third) in work folder $1,
# its output through progress filter $2 into build.log; on failure shows the
# log's lines that say why (grep pattern $3) and returns 1. The status is the
# command's, whatever the caller's shell options (set -e would leave before
# the report).
kit_compile() {
    local work="$1" progress="$2" errors="$3" status=0
    shift 3
    local -
    set -o pipefail
    "$@" 2>&1 | "$progress" "$work/build.log" || status=$?
    [ "$status" -eq 0 ] && return 0
    grep -E -B 2 -A 10 "$errors" "$work/build.log" | head -n 40 >&2
    echo "qt-kit: the build failed (log: $work/build.log); the next run resumes it" >&2
    return 1
}

# Runs the install command (the arguments after the first) in work folder $1.
kit_install() {
    local work="$1"
    shift
    "$@" >"$work/install.log" 2>&1 && return 0
    tail -n 20 "$work/install.log" >&2
    return 1
}

# Qt 6 for x86_64, with CMake and ninja into the kit's folder $2.
kit_compile_win64() {
    local work="$1" kit="$2" src="$3"
    # Qt's qt.toolchain.cmake names this file by its absolute path.
    cp "$kit_root/cmake/mingw-x86_64.cmake" "$kit/mingw-x86_64.cmake"
    if [ ! -f "$work/build/build.ninja" ]; then
        echo "qt-kit: configuring (about a minute)"
        cmake -S "$src" -B "$work/build" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$kit/mingw-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$kit" \
            "${kit_win64_options[@]}" >"$work/configure.log" 2>&1 ||
            kit_configure_failed "$work" "$work/build/build.ninja" || return 1
    fi
    echo "qt-kit: compiling (progress every 40 steps; the full log is $work/build.log)"
    kit_compile "$work" kit_ninja_progress '^FAILED:' ninja -C "$work/build" -j "$(nproc)" &&
        kit_install "$work" cmake --install "$work/build" --strip
}

# Qt 5.15 for i686, with its configure and make, installed into $2.
kit_compile_win32() {
    local work="$1" kit="$2" src="$3"
    mkdir -p "$work/build"
    if [ ! -f "$work/build/Makefile" ]; then
        echo "qt-kit: configuring (a few minutes: qmake is built first)"
        (cd "$work/build" && "$src/configure" -prefix "$kit" "${kit_win32_options[@]}") \
            >"$work/configure.log" 2>&1 ||
            kit_configure_failed "$work" "$work/build/Makefile" || return 1
    fi
    echo "qt-kit: compiling (progress every 40 files; the full log is $work/build.log)"
    kit_compile "$work" kit_make_progress ': error:' make -C "$work/build" -j "$(nproc)" &&
        kit_install "$work" make -C "$work/build" install || return 1
    # Users get stripped DLLs in any case (cmake/windows/AssembleFolder.cmake);
    # the kit keeps its debug information out as well, as the Qt 6 kit does.
    find "$kit/bin" "$kit/plugins" -name '*.dll' -exec i686-w64-mingw32-strip --strip-unneeded {} +
}

kit_build() {
    local name="$1" kit work version src part
    kit="$(kit_dir "$name")"
    version="$(kit_qt_version "$name")"
    if [ -z "$version" ]; then
        echo "qt-kit: $(kit_package "$name") is not installed; its version chooses the Qt source" >&2
        return 1
    fi
    work="$kit.work"
    src="$work/qtbase-$version"
    echo "qt-kit: building $(kit_title "$name") (Qt $version) into $kit"
    echo "qt-kit: the first build takes about 15 to 30 minutes on 2 cores; later runs reuse the kit"
    rm -f "$kit/multibuf-kit-complete"
    mkdir -p "$work" "$kit"
    if [ ! -f "$src/.multibuf-extracted" ]; then
        kit_fetch_source "$name" "$src" || return 1
    fi
    "kit_compile_$name" "$work" "$kit" "$src" || return 1
    # The parts the program ships must be there before the kit counts as built.
    local -n parts="kit_${name}_parts"
    for part in "${parts[@]}"; do
        [ -f "$kit/$part" ] || {
            echo "qt-kit: the build installed no $part" >&2
            return 1
        }
    done
    printf 'Qt %s from Debian source %s %s, built by scripts/windows\n' "${version%%+*}" \
        "$(kit_source_package "$name")" "$version" >"$kit/multibuf-kit-complete"
    rm -rf "$work"
    echo "qt-kit: ready in $kit ($(du -sh "$kit" | cut -f1))"
}

# Configures a Windows build of the program against kit $1 with CMake preset
# $2 (windows, windows32, ...), whose build folder is $3, and any further
# arguments; scripts/windows and scripts/test share the build folders. The
# presets find the kit through the variable kit_variable names.
kit_configure_program() {
    local name="$1" preset="$2" build="$3" fresh=() kit
    shift 3
    kit="$(kit_dir "$name")"
    export "$(kit_variable "$name")=$kit"
    # A build configured against another kit cannot switch toolchains: it
    # starts afresh.
    if [ -f "$build/CMakeCache.txt" ] && ! grep -qF "$kit/" "$build/CMakeCache.txt"; then
        fresh=(--fresh)
    fi
    cmake -S "$kit_root" --preset "$preset" "${fresh[@]}" "$@" >/dev/null
}
