#!/usr/bin/env bash
# How --jobs scales: a players' hill of the twelve samples (ternox-battle --hill, 40 rounds a
# pairing) and ten generations of the evolver (64 programs against three samples, 8 rounds),
# at 1 to N jobs, each pinned to that many cores (0 to J - 1), medians of R runs by the clock,
# with the engine's share of the jobs' time from --stats. Run on a quiet machine after a
# Release build.
# Usage: bench/jobs.sh [BIN_DIR] [MOST_JOBS]; REPETITIONS=7 by default.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/bin}")
most=${2:-$(nproc)}
repetitions=${REPETITIONS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
clock() { date +%s.%N; }

hill() {
    "$bin/ternox-battle" --quiet --stats --hill --rounds 40 --seed 1 --jobs "$1" programs/*.prg \
        2>"$work/stats" >/dev/null
}
evolve() {
    rm -f "$work/run.db"*
    "$bin/ternox-evolve" init "$work/run.db" --population 64 --rounds 8 --max-cycles 50000 \
        --seed 3 --against programs/hunter.prg programs/replicator.prg programs/spinner.prg \
        >/dev/null
    "$bin/ternox-evolve" run "$work/run.db" --generations 10 --jobs "$1" --quiet >/dev/null
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo
echo "| workload | jobs | wall s (median of $repetitions) | speed-up | per job | engine share |"
echo "|---|---|---|---|---|---|"
for workload in hill evolve; do
    one=
    for ((jobs = 1; jobs <= most; ++jobs)); do
        times=()
        for ((r = 0; r < repetitions; ++r)); do
            start=$(clock)
            taskset -c "0-$((jobs - 1))" bash -c "$(declare -f hill evolve); bin=$bin work=$work \
                $workload $jobs"
            end=$(clock)
            times+=("$(echo "$end - $start" | bc)")
        done
        wall=$(printf '%s\n' "${times[@]}" | median)
        one=${one:-$wall}
        share=-
        if [[ $workload == hill ]]; then
            # The engine's time over all the jobs' time: in battles on a core, off a core, waiting.
            share=$(sed -n 's/.*engine \([0-9.]*\) s on [0-9]* jobs, off a core \([0-9.]*\) s, waiting \([0-9.]*\) s.*/\1 \2 \3/p' \
                "$work/stats" | awk '{ printf "%.2f", $1 / ($1 + $2 + $3) }')
        fi
        awk -v w="$workload" -v j="$jobs" -v t="$wall" -v o="$one" -v s="$share" \
            'BEGIN { printf "| %s | %d | %.3f | %.2f | %.2f | %s |\n", w, j, t, o / t, o / t / j, s }'
    done
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
