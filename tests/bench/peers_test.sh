#!/usr/bin/env bash
# bench/peers.sh once: pMARS's two workloads and the runner's three each give a row of
# numbers, the instructions and the speed read as figures, so that a pMARS that no longer
# ties or ends, or a runner whose --stats changed, shows here rather than in a quoted table.
# Usage: peers_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
source_dir=$1
bin=$2
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
table=$("$source_dir/bench/peers.sh" -n 1 -c 0 "$bin")
echo "$table"
[[ $(wc -l <<<"$table") == 7 ]] || fail "not a heading, a rule and five rows"
number='[0-9]+\.[0-9]+'
row="\| $number \| $number \($number to $number\) \| [1-9][0-9]* \|$"
[[ $(grep -Ec "^\| pMARS: .* $row" <<<"$table") == 2 ]] || fail "not two pMARS rows"
[[ $(grep -Ec "^\| Ternox: .* $row" <<<"$table") == 3 ]] || fail "not three Ternox rows"
grep -Eq "^\| pMARS: imp against imp, 500 tied rounds of 80000 cycles \| 80\.0 \|" <<<"$table" ||
    fail "the imps' instructions are not 500 x 80000 x 2"
echo "peers.sh: OK"
