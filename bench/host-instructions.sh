#!/usr/bin/env bash
# Host instructions per machine instruction in one scenario, counted by callgrind as the
# difference between N and 2N, so that start-up drops out:
#   full, movers, sparse (two sitters), counters (two machines counting in their registers):
#     N cycles of that arena, with no victory test;
#   melee (the twelve samples in one battle), hills (a battle of every pair of samples),
#   random (eight random programs), crowd (a seeker among a full arena of swarm machines,
#   which never repeats), counters-fight (the counters as a tournament):
#     N rounds of tournament battles, as the runner fights them, each to its win or its
#     limit (3000 cycles; the counters 50000). Only the machine instructions run are
#     counted: those of periods that a battle found to repeat and counted without running
#     them are reported apart.
# Usage: host-instructions.sh [ternox-bench] [N] [scenario]
set -euo pipefail
bench=${1:-build/bin/ternox-bench}
count=${2:-2000}
scenario=${3:-full}
case $scenario in
full | movers | sparse | counters) mode=steady name=$scenario ;;
melee | hills | random | crowd) mode=rounds name=$scenario ;;
counters-fight) mode=rounds name=counters ;;
*)
    echo "no scenario $scenario" >&2
    exit 1
    ;;
esac
run() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bench" "$mode" "$1" "$name" 2>&1 |
        awk '/refs:/ { gsub(",", "", $NF); host = $NF } /^Instructions:/ { machine = $2 }
             /^Skipped:/ { skipped = $2 } END { print host, machine, skipped + 0 }'
}
read -r host1 machine1 skipped1 < <(run "$count")
read -r host2 machine2 skipped2 < <(run $((2 * count)))
awk -v s="$scenario" -v h=$((host2 - host1)) -v m=$((machine2 - machine1)) \
    -v k=$((skipped2 - skipped1)) 'BEGIN {
        printf "%s: %d host instructions for %d machine instructions: %.1f each", s, h, m, h / m
        if (k > 0) printf " (and %d more counted in repeating periods, not run)", k
        printf "\n" }'
