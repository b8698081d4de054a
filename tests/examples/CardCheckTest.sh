#!/usr/bin/env bash
# The C example on the simulated card, as a card owner runs it:
#   CardCheckTest.sh <card_check> <folder of libtovira.so> <case>
#     every    20000 scans/s for 2 s: names the card, gets every scan, exits 0
#     thinned  3000 scans/s: keeps one scan in 3, gets every scan, exits 0
#     stall    a card that stalls after its first block: says what is
#              missing and exits 1
#     initial  a card whose Initial fails with error 7: "Error=7", exits 1
set -euo pipefail
program="$1"
export LD_LIBRARY_PATH="$2"
case_="$3"
fail() {
    echo "FAILED: $*"
    echo "--- output:"
    cat "$out"
    exit 1
}
out="$(mktemp)"
trap 'rm -f "$out"' EXIT

expect() { # <status> <rate> <seconds>
    local status=0
    "$program" "$2" "$3" >"$out" 2>&1 || status=$?
    [ "$status" -eq "$1" ] || fail "exit status $status, not $1"
}
has() { grep -qxE "$1" "$out" || fail "no line '$1'"; }

case "$case_" in
every)
    expect 0 20000 2
    has 'card: Tovira SIM-17'
    has 'zero level: 32768'
    has 'span: 65536'
    has 'scans: [0-9]+ \(kept [0-9]+, one in 1\)'
    has 'gaps: 0'
    ;;
thinned)
    expect 0 3000 2
    has 'scans: [0-9]+ \(kept [0-9]+, one in 3\)'
    has 'gaps: 0'
    # One scan in three of those the card delivered, counted across blocks.
    read -r scans kept < <(sed -n 's/^scans: \([0-9]*\) (kept \([0-9]*\),.*/\1 \2/p' "$out")
    [ "$kept" -eq $((scans / 3)) ] || fail "kept $kept of $scans scans"
    ;;
stall)
    export TOVIRA_SIM_STALL_MS=10000
    expect 1 20000 2
    has 'missing: at least [0-9]+ of the [0-9]+ scans due'
    ;;
initial)
    export TOVIRA_SIM_FAIL_INITIAL=7
    expect 1 20000 1
    has 'Initial failed: Error=7'
    ;;
*) fail "no case $case_" ;;
esac
echo "PASSED ($case_)"
