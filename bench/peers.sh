#!/usr/bin/env bash
# Ternox's engine beside pMARS, the Core War simulator: machine instructions run a second of
# processor time, each simulator on battles of its own game, one core, medians of RUNS.
#
# Usage: peers.sh [-n RUNS] [-c CORE] BIN_DIR
#   BIN_DIR: the folder of the ternox-battle and ternox-bench to time
#   RUNS: runs of each workload (default 7); CORE: the core to pin to (default the last one)
#
# Debian's pmars is its X11 build: it opens a core view window even with the view off
# (-v 000) and waits for a key once the battles are over. So it runs here under an Xvfb of
# its own, its processor time is read from /proc when it stops to wait (the system's clock
# ticks, 10 ms), and a key press then ends it. The runner's time is the same measure: user and
# system time of the whole process.
#
# What is counted: in pMARS every warrior alive executes one instruction a cycle, so a round
# that ends in a tie runs rounds x cycles x warriors instructions exactly; its workloads are
# ties only, which the script checks. In Ternox the runner's --stats counts the instructions
# its machines ran (a repeating battle's skipped periods apart). The instructions differ: a
# Redcode instruction has two addressing modes on a core of 8000 cells, a Ternox one acts on
# its machine and the cell in front of it, so the figures compare how fast each simulator runs
# its own game, not the same work.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=7
core=$(($(nproc) - 1))
while [[ $# -gt 0 ]]; do
    case $1 in
    -n) runs=$2; shift 2 ;;
    -c) core=$2; shift 2 ;;
    *) break ;;
    esac
done
if [[ $# -ne 1 ]]; then
    echo "usage: peers.sh [-n RUNS] [-c CORE] BIN_DIR" >&2
    exit 2
fi
bin=$1
"$here/../scripts/ensure-packages.sh" pmars xvfb xdotool
pmars=/usr/games/pmars
work=$(mktemp -d)
xvfb=
cleanup() {
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# An Xvfb on a free display for pMARS's window.
display=
for n in $(seq 80 120); do
    if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then
        display=$n
        break
    fi
done
[[ -n $display ]] || { echo "peers.sh: no free X display" >&2; exit 1; }
Xvfb ":$display" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do
    [[ -e /tmp/.X11-unix/X$display ]] && break
    sleep 0.1
done
export DISPLAY=:$display

# The warriors, two that never die: an imp copies itself one cell on and runs there; the
# splitter adds processes that run imps, up to pMARS's limit.
printf ';redcode-94\n;name Imp\n;assert 1\nmov 0, 1\nend\n' >"$work/imp.red"
printf ';redcode-94\n;name Splitter\n;assert 1\nspl 0\nmov 0, 1\nend\n' >"$work/splitter.red"

# One pMARS run: prints its processor seconds; refuses a run whose rounds did not all tie.
pmars_seconds() {
    local rounds=$1 out ticks=-1 previous=-2 pid
    shift
    out=$work/pmars.out
    taskset -c "$core" "$pmars" -b -v 000 -r "$rounds" "$@" >"$out" 2>/dev/null &
    pid=$!
    # Its time stops growing once it waits for the key.
    while kill -0 "$pid" 2>/dev/null; do
        ticks=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null) || break
        [[ $ticks == "$previous" ]] && break
        previous=$ticks
        sleep 0.3
    done
    for window in $(xdotool search --name pMARS 2>/dev/null); do
        xdotool windowfocus "$window" 2>/dev/null || true
        xdotool key q 2>/dev/null || true
    done
    wait "$pid" || true
    # "Results: WINS LOSSES TIES" of the first warrior.
    if ! grep -Eq "^Results: 0 0 $rounds\$" "$out"; then
        echo "peers.sh: pmars $* did not tie every round:" >&2
        cat "$out" >&2
        exit 1
    fi
    awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.3f\n", t / hz }'
}

# One runner run: its user and system seconds, from the timer compare.sh uses.
c++ -std=c++20 -O2 -o "$work/timed_run" "$here/timed_run.cpp"
ternox_seconds() {
    local wall user sys peak
    read -r wall user sys peak < <(taskset -c "$core" "$work/timed_run" "$bin/ternox-battle" "$@")
    awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f\n", (u + s) / 1e6 }'
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

row() { # name instructions seconds...
    local name=$1 instructions=$2 m
    shift 2
    m=$(printf '%s\n' "$@" | median)
    awk -v n="$name" -v i="$instructions" -v m="$m" -v lo="$(printf '%s\n' "$@" | sort -g | head -1)" \
        -v hi="$(printf '%s\n' "$@" | sort -g | tail -1)" \
        'BEGIN { printf "| %s | %.1f | %.3f (%.3f to %.3f) | %.0f |\n", n, i / 1e6, m, lo, hi, i / m / 1e6 }'
}

echo "| workload | million instructions | processor seconds, median (range) | million instructions/s |"
echo "|---|---|---|---|"
rounds=500
for warriors in "imp.red imp.red" "splitter.red splitter.red"; do
    read -r -a files <<<"$warriors"
    times=()
    for _ in $(seq "$runs"); do
        times+=("$(pmars_seconds "$rounds" "${files[@]/#/$work/}")")
    done
    row "pMARS: ${files[0]%.red} against ${files[1]%.red}, $rounds tied rounds of 80000 cycles" \
        $((rounds * 80000 * 2)) "${times[@]}"
done

"$bin/ternox-bench" programs "$work" 15 12 >/dev/null
samples=("$here"/../programs/*.prg)
declare -A scenario title
scenario[sparse]="--jobs 1 --seed 1 --rounds 500 $work/counter.prg $work/counter.prg"
title[sparse]="two machines counting to the 50000-cycle draw, 500 rounds"
scenario[full]="--jobs 1 --seed 1 --rounds 200 --max-cycles 3000 $work/replicator.prg $work/replicator.prg"
title[full]="two replicators filling the arena, 200 rounds to 3000 cycles"
scenario[melee12]="--jobs 1 --seed 1 --rounds 500 --max-cycles 3000 ${samples[*]}"
title[melee12]="the twelve samples in one battle, 500 rounds to 3000 cycles"
for name in sparse full melee12; do
    read -r -a args <<<"${scenario[$name]}"
    stats=$("$bin/ternox-battle" --stats "${args[@]}" 2>&1 >/dev/null | tail -1)
    run=$(sed -n 's/.*, run \([0-9]*\),.*/\1/p' <<<"$stats")
    times=()
    for _ in $(seq "$runs"); do
        times+=("$(ternox_seconds "${args[@]}")")
    done
    row "Ternox: ${title[$name]}" "$run" "${times[@]}"
done
