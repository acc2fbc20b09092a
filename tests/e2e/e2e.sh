#!/usr/bin/env bash
# Plays Тернокс in a real X server as a player would, with the mouse and the keyboard:
# loads two sample programs through the open dialog, runs a battle, pauses and speeds it up,
# clears, loads again and fights a tournament. Checks pixels of screenshots on the way.
#
# Usage: tests/e2e/e2e.sh BUILD_DIR ARTIFACT_DIR
#   BUILD_DIR     a build folder holding bin/ternox and the sample programs in bin/
#   ARTIFACT_DIR  where the screenshots are kept (created if missing)
# Needs: Xvfb, xdotool, ImageMagick (import, convert). Exits non-zero on the first failure.
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 BUILD_DIR ARTIFACT_DIR" >&2
    exit 2
fi
BIN=$(cd "$1/bin" && pwd)
mkdir -p "$2"
ARTIFACTS=$(cd "$2" && pwd)
GAME="$BIN/ternox"
NAME=e2e
source "$(dirname "$0")/x_session.sh"

# The screen, and the game's client area cut from it, as NAME.png and NAME-window.png.
shoot() {
    import -window root "$ARTIFACTS/$1.png"
    convert "$ARTIFACTS/$1.png" -crop "737x431+$WX+$WY" +repage "$ARTIFACTS/$1-window.png"
}

# The colour of a pixel of a window shot, as rrggbb.
pixel() {
    convert "$ARTIFACTS/$1-window.png" -format '%[hex:p{'"$2,$3"'}]' info: | tr 'A-F' 'a-f' | cut -c1-6
}

# How many pixels of colour rrggbb lie in a box (x, y, width, height) of a window shot.
count_colour() {
    convert "$ARTIFACTS/$1-window.png" -crop "$5x$6+$3+$4" +repage txt:- | grep -ci "#$2" || true
}

same_box() {
    local a b
    a=$(convert "$ARTIFACTS/$1-window.png" -crop "$3x$4+$5+$6" +repage rgb:- | md5sum)
    b=$(convert "$ARTIFACTS/$2-window.png" -crop "$3x$4+$5+$6" +repage rgb:- | md5sum)
    [[ "$a" == "$b" ]]
}

COLOUR1=c28573 # the palette's first and second colours
COLOUR2=a0c729
WHITE=ffffff
result_box_up() { [[ $(pixel "$1" 171 130) == "$WHITE" && $(pixel "$1" 570 329) == "$WHITE" ]]; }

# 2. A battle: two programs loaded through the dialog, both on the arena.
start_game
shoot start
[[ $(pixel start 10 10) == b4b4b4 ]] || fail "no grid at (10, 10)"
[[ $(count_colour start "$WHITE" 484 8 250 14) -eq 0 ]] || fail "a list header with no program"
load "$BIN/hunter.prg"
load "$BIN/replicator.prg"
shoot loaded
[[ $(count_colour loaded "$COLOUR1" 488 32 10 10) -gt 0 ]] || fail "no swatch of the first program"
[[ $(count_colour loaded "$COLOUR2" 488 47 10 10) -gt 0 ]] || fail "no swatch of the second program"

fought=0
for attempt in 1 2 3; do
    press 436 130 # run
    sleep 1.5
    shoot battle
    one=$(count_colour battle "$COLOUR1" 10 10 400 400)
    two=$(count_colour battle "$COLOUR2" 10 10 400 400)
    step "battle $attempt: $one and $two pixels in the programs' colours"
    if [[ $one -gt 20 && $two -gt 20 ]] && ! result_box_up battle; then
        fought=1
        break
    fi
    result_box_up battle && press 600 200 # a quick win: close the box, start again
done
[[ $fought -eq 1 ]] || fail "the arena does not show machines of both programs"
[[ $(count_colour battle "$WHITE" 420 218 32 32) -gt 20 ]] || fail "no fast-speed button in a game"

# 3. Pause holds everything still; resuming at the fast speed moves on.
fast_shot=0
press 436 286
shoot paused1
sleep 1.2
shoot paused2
if result_box_up paused1; then
    step "the battle was decided before the pause: skipping the pause check"
else
    same_box paused1 paused2 737 431 0 0 || fail "the screen changed while paused"
    press 436 234 # fast speed: the game stays paused
    press 436 286 # resume
    sleep 1.2
    shoot fast
    fast_shot=1
    ! same_box paused2 fast 237 30 500 300 || fail "the counters did not move after resuming"
fi

# 4. A fresh game: clear, load two again, fight a tournament.
if [[ $fast_shot -eq 1 ]] && result_box_up fast; then press 600 200; fi
press 436 76 # clear
shoot cleared
[[ $(count_colour cleared "$WHITE" 484 8 250 14) -eq 0 ]] || fail "the list is still shown after clearing"
load "$BIN/hunter.prg"
load "$BIN/replicator.prg"
press 436 182 # tournament
sleep 1
shoot tournament
result_box_up tournament || fail "no result box after the tournament"
swatch=$(pixel tournament 186 147)
[[ $swatch == "$COLOUR1" || $swatch == "$COLOUR2" || $swatch == "$WHITE" ]] \
    || fail "the result swatch is $swatch"
[[ $(count_colour tournament "$COLOUR1" 10 10 160 400) -eq 0 \
    && $(count_colour tournament "$COLOUR2" 10 10 160 400) -eq 0 ]] \
    || fail "machines left on the arena after the tournament"
step "tournament result shown, swatch $swatch"

press 300 300 # any press closes the box
shoot dismissed
! result_box_up dismissed || fail "the result box stayed up"
[[ $(count_colour dismissed "$WHITE" 420 166 32 32) -gt 20 ]] || fail "no tournament button afterwards"

kill -0 "$GAME_PID" 2> /dev/null || fail "the game has quit"
step "PASS (screenshots in $ARTIFACTS)"
