#!/usr/bin/env bash
# bench/compare.sh and bench/time-table.sh on the runner against itself: the figures they
# print are there and read as numbers, a failing run stops the comparison with status 1, and
# a bad command line is status 2.
# Usage: compare_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
source_dir=$1
bin=$2
battle=$bin/ternox-battle
two=("$source_dir/programs/replicator.prg" "$source_dir/programs/seeker.prg")
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

out=$("$source_dir/bench/compare.sh" -n 2 -c 0 "$battle" "$battle" -- --hill --rounds 1 --seed 1 --jobs 1 "${two[@]}")
echo "$out"
number='[0-9]+\.[0-9]+'
for side in old new; do
    grep -Eq "^$side $battle: median $number s \($number to $number\), user $number s, system $number s \($number %\), peak $number MiB$" <<<"$out" ||
        fail "no $side line"
done
grep -Eq "^speed-up \(old time / new time, run by run\): median $number \($number to $number\)$" <<<"$out" ||
    fail "no speed-up line"

status=0
"$source_dir/bench/compare.sh" -n 1 -c 0 "$battle" "$battle" -- --no-such-option 2>/dev/null || status=$?
[[ $status == 1 ]] || fail "a failing run gave status $status, not 1"
status=0
"$source_dir/bench/compare.sh" "$battle" "$battle" 2>/dev/null || status=$?
[[ $status == 2 ]] || fail "no -- gave status $status, not 2"

table=$(SCENARIOS="startup sparse" "$source_dir/bench/time-table.sh" -n 1 "$bin" "$bin" 2>/dev/null)
echo "$table"
[[ $(wc -l <<<"$table") == 4 ]] || fail "not a heading, a rule and two rows"
grep -Eq "^\| sparse \| $number \| [0-9]+ \| $number \| $number % \| $number \| $number \|$" <<<"$table" ||
    fail "no sparse row"
# -o replaces the table of a page and keeps the rest of it; NAME= heads a column.
page=$(mktemp)
trap 'rm -f "$page"' EXIT
printf '%s\n' "A page" "<!-- time table -->" "| a stale row |" "<!-- end of the time table -->" \
    "- a design tried and dropped" >"$page"
SCENARIOS=startup "$source_dir/bench/time-table.sh" -n 1 -o "$page" "$bin" "itself=$bin" >/dev/null 2>&1
cat "$page"
grep -Eq "^\| startup \| $number \| .* \|$" "$page" || fail "no startup row in the page"
grep -q " × itself |$" "$page" || fail "the column is not headed by its name"
! grep -q "a stale row" "$page" || fail "the old table is still in the page"
[[ $(head -1 "$page") == "A page" && $(tail -1 "$page") == "- a design tried and dropped" ]] ||
    fail "the rest of the page changed"
echo "compare.sh and time-table.sh: OK"
