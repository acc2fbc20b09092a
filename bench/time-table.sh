#!/usr/bin/env bash
# The time table: every scenario below fought by the runner of the build in NEW_BIN_DIR and
# by that of each REF_BIN_DIR in turn (compare.sh: whole processes, one core, the run-by-run
# ratio of times), one row a scenario. Each row gives the new build's median time, its
# speed in machine instructions a second (those it ran; the instructions that a repeating
# battle counted without running them are given apart), its system share and peak memory,
# and its speed-up on each reference (old time / new time, the median of the runs' ratios).
#
# Usage: time-table.sh [-n RUNS] [-s SEED] [-o RESULTS] NEW_BIN_DIR [NAME=]REF_BIN_DIR...
#   RUNS: runs of each build per scenario (default 7)
#   SEED: the seed of the generated programs (default 12): another seed gives programs
#         the engine was never measured on
#   RESULTS: a page (bench/RESULTS.md) whose table, between the lines "<!-- time table -->"
#         and "<!-- end of the time table -->", is replaced by this one; the rest of the
#         page stays as it is
#   NAME: the reference's column heading (default the name of its checkout)
#   SCENARIOS: the names of the scenarios to run (default all), e.g. SCENARIOS="hill12 full"
# The table goes to standard output; the full compare.sh output of each pair to stderr.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
samples=$here/../programs
runs=7
seed=12
results=
while [[ $# -gt 0 ]]; do
    case $1 in
    -n) runs=$2; shift 2 ;;
    -s) seed=$2; shift 2 ;;
    -o) results=$2; shift 2 ;;
    *) break ;;
    esac
done
if [[ $# -lt 2 ]]; then
    echo "usage: time-table.sh [-n RUNS] [-s SEED] [-o RESULTS] NEW_BIN_DIR [NAME=]REF_BIN_DIR..." >&2
    exit 2
fi
begin='<!-- time table -->'
end='<!-- end of the time table -->'
if [[ -n $results ]] && ! { grep -qxF "$begin" "$results" && grep -qxF "$end" "$results"; }; then
    echo "time-table.sh: $results has no lines '$begin' and '$end'" >&2
    exit 2
fi
new=$1
shift
names=()
refs=()
for ref in "$@"; do
    if [[ $ref == *=* ]]; then
        names+=("${ref%%=*}")
        refs+=("${ref#*=}")
    else
        names+=("$(basename "$(dirname "$(dirname "$(realpath "$ref")")")")") # the checkout's name
        refs+=("$ref")
    fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$new/ternox-bench" programs "$work" 15 "$seed"
g=$work

s=("$samples"/*.prg)
declare -A scenario
scenario[mixed]="--jobs 1 --seed 1 --rounds 100 --max-cycles 3000 $(echo "$g"/gen{1..8}.prg)"
scenario[melee12]="--jobs 1 --seed 1 --rounds 100 --max-cycles 3000 ${s[*]}"
scenario[hill4]="--hill --jobs 1 --seed 1 --rounds 100 --max-cycles 3000 $(echo "$samples"/{bomber,breeder,plague,seeker}.prg)"
scenario[hill12]="--hill --jobs 1 --seed 1 --rounds 4 ${s[*]}"
scenario[melee15]="--melee --jobs 1 --seed 1 --rounds 30 --max-cycles 3000 ${s[*]} $(echo "$g"/gen{1..3}.prg)"
scenario[full]="--jobs 1 --seed 1 --rounds 20 --max-cycles 3000 $g/replicator.prg $g/replicator.prg"
scenario[movers]="--jobs 1 --seed 1 --rounds 20 --max-cycles 3000 $(echo "$g"/wanderer.prg{,,})"
scenario[sparse]="--jobs 1 --seed 1 --rounds 10 $g/counter.prg $g/counter.prg"
scenario[startup]="--seed 1 $samples/replicator.prg $samples/seeker.prg"
order=(mixed melee12 hill4 hill12 melee15 full movers sparse startup)
if [[ -n ${SCENARIOS:-} ]]; then
    read -r -a order <<<"$SCENARIOS"
fi

header="| scenario | new time (s) | M instructions/s run | counted, not run (M) | system | peak (MiB) |"
rule="|---|---|---|---|---|---|"
for name in "${names[@]}"; do
    header+=" × $name |"
    rule+="---|"
done
table=$work/table
echo "$header" | tee "$table"
echo "$rule" | tee -a "$table"
for name in "${order[@]}"; do
    read -r -a args <<<"${scenario[$name]}"
    # What the run fought: the runner's --stats on one more run of the new build.
    stats=$("$new/ternox-battle" --stats "${args[@]}" 2>&1 >/dev/null | tail -1)
    run=$(sed -n 's/.*, run \([0-9]*\),.*/\1/p' <<<"$stats")
    skipped=$(sed -n 's/.*counted in repeating periods \([0-9]*\),.*/\1/p' <<<"$stats")
    row="| $name"
    first=1
    for ref in "${refs[@]}"; do
        out=$("$here/compare.sh" -n "$runs" "$ref/ternox-battle" "$new/ternox-battle" -- "${args[@]}")
        echo "$out" >&2
        if ((first)); then
            first=0
            line=$(grep '^new ' <<<"$out")
            time=$(sed -n 's/.*median \([0-9.]*\) s.*/\1/p' <<<"$line")
            sys=$(sed -n 's/.*(\([0-9.]*\) %).*/\1/p' <<<"$line")
            peak=$(sed -n 's/.*peak \([0-9.]*\) MiB.*/\1/p' <<<"$line")
            row+=" | $time | $(awk -v r="${run:-0}" -v t="$time" 'BEGIN { printf "%.0f", r / t / 1e6 }')"
            row+=" | $(awk -v k="${skipped:-0}" 'BEGIN { printf "%.1f", k / 1e6 }') | $sys % | $peak"
        fi
        row+=" | $(sed -n 's/^speed-up.*median \([0-9.]*\) .*/\1/p' <<<"$out")"
    done
    echo "$row |" | tee -a "$table"
done
if [[ -n $results ]]; then
    # The page is written beside itself and renamed over it once whole.
    page=$(mktemp "$results.XXXXXX")
    awk -v begin="$begin" -v end="$end" -v table="$table" '
        $0 == begin { print; while ((getline line < table) > 0) print line; skip = 1; next }
        $0 == end { skip = 0 }
        !skip' "$results" >"$page" || { rm -f "$page"; exit 1; }
    chmod --reference="$results" "$page"
    mv "$page" "$results"
fi
