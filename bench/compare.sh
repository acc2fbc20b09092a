#!/usr/bin/env bash
# Times two builds of a command side by side, as whole processes: after a warm-up run of
# each, the old and the new run in turn (old, new, old, new ...), every run pinned to one
# core, and the ratio of their times is taken run by run, so that a machine whose speed
# drifts while they run moves both sides of each ratio alike. Prints each one's median wall
# time with its range, its user and system time and peak memory, and the median and range of
# the run-by-run speed-ups (old time / new time: above 1, the new is faster).
#
# Usage: compare.sh [-n RUNS] [-c CORE] OLD_BINARY NEW_BINARY -- ARGS...
#   RUNS: counted runs of each (default 7, at least 7 for a figure worth quoting)
#   CORE: the core to pin to (default the last one; core 7 on the shared 8-core machine)
# The output of the runs is thrown away; a run that fails stops the comparison.
set -euo pipefail

runs=7
core=$(($(nproc) - 1)) # the last core
while [[ $# -gt 0 && $1 != -- ]]; do
    case $1 in
    -n) runs=$2; shift 2 ;;
    -c) core=$2; shift 2 ;;
    *) break ;;
    esac
done
if [[ $# -lt 3 || $3 != -- ]]; then
    echo "usage: compare.sh [-n RUNS] [-c CORE] OLD_BINARY NEW_BINARY -- ARGS..." >&2
    exit 2
fi
old=$1
new=$2
shift 3
if ! [[ $runs =~ ^[0-9]+$ && $runs -ge 1 ]]; then
    echo "compare.sh: RUNS must be a positive number, not '$runs'" >&2
    exit 2
fi
for binary in "$old" "$new"; do
    if [[ ! -x $binary ]]; then
        echo "compare.sh: $binary is not an executable" >&2
        exit 2
    fi
done
# The runs are timed by timed_run.cpp beside this script, built here, which reads the
# operating system's accounting of each finished process.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$work/timed_run" "$(dirname "$0")/timed_run.cpp"
# The script itself is pinned, so that the runs inherit the core and no pinning tool's own
# start-up is timed with them.
taskset -cp "$core" $$ >/dev/null

# One run of `binary`: appends its wall, user and system microseconds and peak KiB to the
# arrays of `side`.
run_once() {
    local binary=$1 side=$2 wall user sys peak
    if ! read -r wall user sys peak < <("$work/timed_run" "$binary" "${args[@]}") \
        || ! [[ $wall =~ ^[0-9]+$ ]]; then
        echo "compare.sh: $binary ${args[*]} failed" >&2
        exit 1
    fi
    eval "${side}_wall+=($wall); ${side}_user+=($user); ${side}_sys+=($sys); ${side}_peak+=($peak)"
}

args=("$@")
old_wall=() old_user=() old_sys=() old_peak=() new_wall=() new_user=() new_sys=() new_peak=()
warm_wall=() warm_user=() warm_sys=() warm_peak=()
run_once "$old" warm
run_once "$new" warm
for ((k = 0; k < runs; ++k)); do
    run_once "$old" old
    run_once "$new" new
done

# Median, minimum and maximum of a list of numbers.
stats() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.17g %.17g %.17g\n", m, v[1], v[NR] }'
}
report() {
    local name=$1 side=$2
    local -n wall=${side}_wall user=${side}_user sys=${side}_sys peaks=${side}_peak
    read -r m lo hi < <(stats "${wall[@]}")
    read -r um _ _ < <(stats "${user[@]}")
    read -r sm _ _ < <(stats "${sys[@]}")
    read -r _ _ peak < <(stats "${peaks[@]}")
    awk -v n="$name" -v m="$m" -v lo="$lo" -v hi="$hi" -v u="$um" -v s="$sm" -v p="$peak" \
        'BEGIN { printf "%s: median %.4f s (%.4f to %.4f), user %.4f s, system %.4f s (%.1f %%), peak %.1f MiB\n",
            n, m / 1e6, lo / 1e6, hi / 1e6, u / 1e6, s / 1e6, (u + s > 0 ? 100 * s / (u + s) : 0), p / 1024 }'
}
echo "${args[*]}: $runs runs each, in turn, on core $core"
report "old $old" old
report "new $new" new
ratios=()
for ((k = 0; k < runs; ++k)); do
    ratios+=("$(awk -v a="${old_wall[k]}" -v b="${new_wall[k]}" 'BEGIN { printf "%.6f", a / b }')")
done
read -r m lo hi < <(stats "${ratios[@]}")
printf 'speed-up (old time / new time, run by run): median %.3f (%.3f to %.3f)\n' "$m" "$lo" "$hi"
