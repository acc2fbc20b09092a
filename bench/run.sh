#!/usr/bin/env bash
# Measures the engine and prints a table: the benchmarks (median and spread of 7 runs, one
# core), host instructions per machine instruction under callgrind, the runner's speed-up
# from --jobs 2 and its peak memory (GNU time, Debian package time). Run after a Release build (./test.sh or cmake --build).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
repetitions=${REPETITIONS:-7}

echo "Signature:"
"$bin/ternox-bench" signature | sed 's/^/  /'

echo
echo "Benchmarks ($repetitions runs each, one core; median and coefficient of variation):"
"$bin/ternox-bench" --benchmark_repetitions="$repetitions" --benchmark_min_time=0.3 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_(median|cv) ' | sed 's/^/  /'

echo
echo "Host instructions per machine instruction (callgrind, N vs 2N cycles or rounds):"
if command -v valgrind >/dev/null; then
    for scenario in "full 2000" "movers 2000" "sparse 20000" "counters 20000" "melee 2" \
        "hills 1" "random 2" "crowd 1" "counters-fight 2"; do
        read -r name count <<<"$scenario"
        bench/host-instructions.sh "$bin/ternox-bench" "$count" "$name" | sed 's/^/  /'
    done
fi

echo
echo "Runner, 200 rounds of two replicators, to a 2000-cycle limit:"
programs="programs/replicator.prg programs/replicator.prg"
for jobs in 1 2; do
    /usr/bin/env time -f "%e %M" "$bin/ternox-battle" --jobs "$jobs" --seed 1 --rounds 200 \
        --max-cycles 2000 --stats $programs 2>&1 >/dev/null |
        awk -v j="$jobs" '/instructions\/s/ { line = $0 } /^[0-9.]+ [0-9]+$/ { t = $1; m = $2 }
            END { printf "  --jobs %d: %.2f s, peak %.1f MB; %s\n", j, t, m / 1024, line }'
done
