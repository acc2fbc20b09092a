#!/usr/bin/env bash
# A long game of Тернокс in a real X server: fifteen replicating programs, loaded through the
# open dialog as a player loads them, fight at the fast speed while the game's memory is
# sampled. Fails if the game quits, if its resident memory (VmRSS) grows by more than
# RSS_GROWTH_KB after the first WARMUP seconds of the battle, beside what the battle's timeline
# may keep to go back in (a snapshot every 16 cycles, allowed 64 KiB each, at most 64 MiB in
# all; a full arena's takes 24 to 30 KiB), if the cycle counter stands
# still for three samples running, or if at the end the window no longer answers: pause must
# hold the screen still and resume must move it on again.
#
# Usage: tests/e2e/long_run.sh BUILD_DIR ARTIFACT_DIR [CYCLES]
#   BUILD_DIR     a build folder holding bin/ternox and the sample programs in bin/
#   ARTIFACT_DIR  where the screenshots and the memory samples (rss.txt) are kept
#   CYCLES        cycles to run at the fast speed (default 2000: about a minute in all)
# The battle runs for CYCLES x 10 ms, the fast speed's interval; a busy machine runs fewer
# cycles in that time, never more. The counter is not read from the screen: its row is
# compared between samples, one a second, and must keep changing.
#
# The manual long run, 100000 cycles (about 17 minutes of battle at 10 ms a cycle):
#   tests/e2e/long_run.sh build artifacts/long-run 100000
# Environment: RSS_GROWTH_KB (default 4096), WARMUP (seconds, default 5).
# Needs: Xvfb, xdotool, ImageMagick (import, convert). Exits non-zero on the first failure.
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
    echo "usage: $0 BUILD_DIR ARTIFACT_DIR [CYCLES]" >&2
    exit 2
fi
BIN=$(cd "$1/bin" && pwd)
mkdir -p "$2"
ARTIFACTS=$(cd "$2" && pwd)
CYCLES=${3:-2000}
RSS_GROWTH_KB=${RSS_GROWTH_KB:-4096}
WARMUP=${WARMUP:-5}
TIMELINE_KB=$((CYCLES / 16 * 64 < 65536 ? CYCLES / 16 * 64 : 65536))
[[ "$CYCLES" =~ ^[0-9]+$ && "$CYCLES" -ge 500 ]] || { echo "long run: CYCLES must be 500 or more" >&2; exit 2; }
GAME="$BIN/ternox"
NAME="long run"
source "$(dirname "$0")/x_session.sh"
start_game

# The game's client area as DIR/NAME.png (the artifacts or the work folder).
shoot() {
    import -window root -crop "737x431+$WX+$WY" +repage "$1/$2.png"
}

# A digest of a box (width, height, x, y) of a shot.
box_digest() {
    convert "$1" -crop "$2x$3+$4+$5" +repage rgb:- | md5sum | cut -d' ' -f1
}

# The result box's white frame: its top-left and bottom-right corners.
result_box_up() {
    [[ $(convert "$1" -format '%[hex:p{171,130}]%[hex:p{570,329}]' info: | tr 'A-F' 'a-f') \
        == ffffffffffff* ]]
}

resident_kb() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$GAME_PID/status"; }
alive() { kill -0 "$GAME_PID" 2> /dev/null || fail "the game has quit"; }

# 2. Fifteen replicating programs, the samples taken in turn: each row of the list gets its
#    palette colour's swatch.
SAMPLES=(replicator plague swarm bomber breeder)
for i in $(seq 0 14); do
    load "$BIN/${SAMPLES[i % ${#SAMPLES[@]}]}.prg"
done
shoot "$ARTIFACTS" long-loaded
convert "$ARTIFACTS/long-loaded.png" -format '%[hex:p{492,246}]' info: | grep -qi '^FF6600' \
    || fail "no swatch of the fifteenth program (the list shows fewer than 15)"
step "15 programs loaded"

# 3. Run at the fast speed, one sample a second: memory, the counter's row, the result box.
press 436 130 # run
press 436 234 # fast
SECONDS_TO_RUN=$(((CYCLES + 99) / 100))
step "running ${SECONDS_TO_RUN} s, about $CYCLES cycles at 10 ms"
: > "$ARTIFACTS/rss.txt"
baseline=""
peak=0
previous=""
stalls=0
victories=0
start=$(date +%s)
for ((t = 1; t <= SECONDS_TO_RUN; t++)); do
    sleep $((start + t - $(date +%s) > 0 ? start + t - $(date +%s) : 0))
    alive
    rss=$(resident_kb)
    echo "$t $rss" >> "$ARTIFACTS/rss.txt"
    if [[ $t -eq $WARMUP ]]; then
        baseline=$rss
    elif [[ -n "$baseline" && $rss -gt $peak ]]; then
        peak=$rss
    fi
    shoot "$WORK" sample
    counter=$(box_digest "$WORK/sample.png" 237 15 500 315)
    if result_box_up "$WORK/sample.png"; then
        victories=$((victories + 1))
        cp "$WORK/sample.png" "$ARTIFACTS/long-victory.png"
        press 600 200 # close the box: the battle runs on without victory tests
        stalls=0
    elif [[ "$counter" == "$previous" ]]; then
        stalls=$((stalls + 1))
        [[ $stalls -lt 3 ]] || fail "the cycle counter stood still for 3 s at $t s"
    else
        stalls=0
    fi
    previous=$counter
    if ((t % 60 == 0)); then
        step "$t s: VmRSS $rss kB"
    fi
done
shoot "$ARTIFACTS" long-end
[[ -n "$baseline" ]] || fail "the run was too short for a memory baseline"
growth=$((peak > baseline ? peak - baseline : 0))
step "VmRSS after ${WARMUP} s: $baseline kB; highest later: $peak kB (+$growth kB); $victories result box(es)"
allowed=$((RSS_GROWTH_KB + TIMELINE_KB))
[[ $growth -le $allowed ]] \
    || fail "memory grew by $growth kB (more than $RSS_GROWTH_KB and the timeline's $TIMELINE_KB)"

# 4. The window still answers: pause holds the screen still, resume moves it on.
if result_box_up "$ARTIFACTS/long-end.png"; then press 600 200; fi
press 436 286 # pause
shoot "$ARTIFACTS" long-paused1
sleep 1
shoot "$ARTIFACTS" long-paused2
[[ $(box_digest "$ARTIFACTS/long-paused1.png" 737 431 0 0) \
    == $(box_digest "$ARTIFACTS/long-paused2.png" 737 431 0 0) ]] \
    || fail "the screen changed while paused"
press 436 286 # resume
sleep 1
shoot "$ARTIFACTS" long-resumed
[[ $(box_digest "$ARTIFACTS/long-paused2.png" 237 15 500 315) \
    != $(box_digest "$ARTIFACTS/long-resumed.png" 237 15 500 315) ]] \
    || fail "the cycle counter did not move after resuming"
alive
step "PASS (screenshots and rss.txt in $ARTIFACTS)"
