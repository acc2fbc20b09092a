#!/usr/bin/env bash
# Host instructions per machine instruction on a full arena (or, with "movers" or "sparse" as
# the third argument, in that battle), counted by callgrind as the difference between N and 2N
# cycles, so that start-up drops out.
set -euo pipefail
bench=${1:-build/bin/ternox-bench}
cycles=${2:-2000}
scenario=${3:-full}
count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bench" steady "$1" "$scenario" 2>&1 |
        awk '/refs:/ { gsub(",", "", $NF); host = $NF } /^Instructions:/ { machine = $2 }
             END { print host, machine }'
}
read -r host1 machine1 < <(count "$cycles")
read -r host2 machine2 < <(count $((2 * cycles)))
awk -v h=$((host2 - host1)) -v m=$((machine2 - machine1)) \
    'BEGIN { printf "%d host instructions for %d machine instructions: %.1f each\n", h, m, h / m }'
