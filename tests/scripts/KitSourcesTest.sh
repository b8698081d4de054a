#!/usr/bin/env bash
# The kits' source lists (scripts/qt-kit.sh, kit_source_lists): every deb
# entry of the system's apt sources, one-line and deb822 alike, read as
# deb-src with its own options, and nothing apt itself would not read.
set -euo pipefail
source "$(dirname "$0")/../../scripts/qt-kit.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*"
    exit 1
}

mkdir -p "$work/etc/sources.list.d"
cat >"$work/etc/sources.list" <<'LIST'
# deb http://commented.example/debian bookworm main
deb [signed-by=/usr/share/keyrings/mirror.gpg] http://mirror.example/debian bookworm main
  deb http://mirror.example/debian bookworm-updates main contrib
deb-src http://mirror.example/debian bookworm main
LIST
echo "deb http://security.example/debian-security bookworm-security main" \
    >"$work/etc/sources.list.d/security.list"
cat >"$work/etc/sources.list.d/local.sources" <<'SOURCES'
Types: deb deb-src
URIs: http://local.example/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/local.gpg

types: deb
URIs: http://off.example/debian
Suites: bookworm
Components: main
Enabled: no
SOURCES
echo "deb http://ignored.example/debian bookworm main" \
    >"$work/etc/sources.list.d/vendor.list.disabled"

kit_source_lists "$work/out" "$work/etc/sources.list" "$work/etc/sources.list.d/"

expected='deb-src [signed-by=/usr/share/keyrings/mirror.gpg] http://mirror.example/debian bookworm main
deb-src http://mirror.example/debian bookworm-updates main contrib
deb-src http://security.example/debian-security bookworm-security main'
[ "$(cat "$work/out/sources.list")" = "$expected" ] ||
    fail "one-line entries: $(cat "$work/out/sources.list")"
[ "$(ls "$work/out/sources.list.d")" = local.sources ] ||
    fail "deb822 files: $(ls "$work/out/sources.list.d")"
diff <(sed 's/^[Tt]ypes:.*/Types: deb-src/' "$work/etc/sources.list.d/local.sources") \
    "$work/out/sources.list.d/local.sources" >/dev/null ||
    fail "deb822 entries: $(cat "$work/out/sources.list.d/local.sources")"
[ "$(grep -c '^Types: deb-src$' "$work/out/sources.list.d/local.sources")" -eq 2 ] ||
    fail "not every stanza is deb-src"
grep -q '^Enabled: no$' "$work/out/sources.list.d/local.sources" ||
    fail "a disabled stanza was enabled"
echo "PASSED"
