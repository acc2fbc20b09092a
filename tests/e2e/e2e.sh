#!/usr/bin/env bash
# Plays Тернокс in a real X server as a player would, with the mouse and the keyboard:
# loads two sample programs through the open dialog, runs a battle, pauses and speeds it up,
# clears, loads again and fights a tournament. Then starts the game from the command line on
# battles of the runner: a tournament must give the runner's winner, and a paused battle is
# stepped with the right arrow key and looked into with the inspector, and a file saved while
# the game watches it is loaded again; the cycles each speed button runs in a timed run are
# counted. Checks pixels of screenshots on the way.
#
# Usage: tests/e2e/e2e.sh BUILD_DIR ARTIFACT_DIR
#   BUILD_DIR     a build folder holding bin/ternox and the sample programs in bin/
#   ARTIFACT_DIR  where the screenshots are kept (created if missing)
# Needs: Xvfb, xdotool, ImageMagick (import, convert), and bin/ternox-battle beside the game.
# Exits non-zero on the first failure.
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

# The screen, and the game's client area cut from it, as NAME.png and NAME-window.png. On this
# small screen the inspector, once open, overlaps the arena: the main window is brought to the
# front first, as a press on it would bring it under a window manager.
IID=""
shoot() {
    if [[ -n "$IID" ]]; then
        xdotool windowraise "$WID"
        sleep 0.2
    fi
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

# 2. A battle: two programs loaded through the dialog, both on the arena. Seed 5 gives the
#    Hunter and the Replicator their longest first battle (104 cycles, about 20 seconds), so
#    that it is still undecided when the pause below is pressed: a press on a result box would
#    close it instead.
start_game --seed 5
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

# 5. The runner's battles in the window. The same seed and files give the same battle: a
#    tournament ends with the runner's winner, whose colour the result box's swatch shows.
BATTLE="$BIN/ternox-battle"
SEEKER="$BIN/seeker.prg"
HUNTER="$BIN/hunter.prg"
colour_of() { [[ $1 -eq 1 ]] && echo "$COLOUR1" || echo "$COLOUR2"; }
# Where program $2's one machine stands after $1 cycles of seed $SEED, as "x y".
position() {
    "$BATTLE" --json --dump --seed "$SEED" --max-cycles "$1" "$SEEKER" "$HUNTER" | head -n1 \
        | grep -o '"x":[0-9]*,"y":[0-9]*,"owner":'"$2"',' | head -n1 \
        | sed 's/"x":\([0-9]*\),"y":\([0-9]*\).*/\1 \2/'
}
for SEED in 4 5; do
    winner=$("$BATTLE" --json --seed "$SEED" "$SEEKER" "$HUNTER" | head -n1 \
        | sed 's/.*"winner":\([0-9]*\).*/\1/')
    [[ "$winner" == 1 || "$winner" == 2 ]] || fail "the runner found no winner for seed $SEED"
    stop_game
    start_game --seed "$SEED" --tournament "$SEEKER" "$HUNTER"
    sleep 1
    shoot "tournament-seed-$SEED"
    result_box_up "tournament-seed-$SEED" || fail "no result box for ternox --seed $SEED --tournament"
    [[ $(pixel "tournament-seed-$SEED" 186 147) == $(colour_of "$winner") ]] \
        || fail "seed $SEED: the window's winner is not the runner's program $winner"
    step "seed $SEED: the window's tournament is won by program $winner, as the runner's"
done

# 6. A paused battle: each press of the right arrow key is one cycle (the machines stand where
#    the runner's --max-cycles puts them), a press on a machine opens the inspector, and the
#    inspector follows the machine when it moves.
SEED=5
stop_game
start_game --seed "$SEED" --run --paused "$SEEKER" "$HUNTER"
# The cell of (x, y) in client pixels: its top-left corner.
cell_left() { echo $((10 + 20 * ($1 - 1))); }
machine_at() { # shot, x, y, colour
    [[ $(count_colour "$1" "$4" "$(cell_left "$2")" "$(cell_left "$3")" 20 20) -gt 20 ]]
}
shoot paused-0
xdotool key --window "$WID" Right
sleep 0.4
shoot paused-1
! same_box paused-0 paused-1 237 15 500 315 || fail "the right arrow key did not move the counter"
read -r x1 y1 <<< "$(position 1 1)"
read -r hx hy <<< "$(position 1 2)"
machine_at paused-1 "$x1" "$y1" "$COLOUR1" && machine_at paused-1 "$hx" "$hy" "$COLOUR2" \
    || fail "after one step the machines do not stand at ($x1, $y1) and ($hx, $hy)"
sleep 1.2
shoot paused-still
same_box paused-1 paused-still 737 431 0 0 || fail "the paused battle moved without a key"
press $(($(cell_left "$x1") + 10)) $(($(cell_left "$y1") + 10))
IID=$(timeout 10 xdotool search --sync --onlyvisible --name '^Машина$' | head -n1) \
    || fail "a press on the machine at ($x1, $y1) did not open the inspector"
sleep 0.5
inspector() {
    xdotool windowraise "$IID"
    sleep 0.2
    import -window "$IID" "$ARTIFACTS/$1.png"
}
# The inspector's box on the screen, as IX, IY, IW and IH; it must lie within the screen of
# $1 x $2 and clear of the main window's buttons, program list and counters, the part of its
# client area from x 412 on.
inspector_clear() {
    local geometry
    geometry=$(xdotool getwindowgeometry --shell "$IID")
    IX=$(sed -n 's/^X=//p' <<< "$geometry")
    IY=$(sed -n 's/^Y=//p' <<< "$geometry")
    IW=$(sed -n 's/^WIDTH=//p' <<< "$geometry")
    IH=$(sed -n 's/^HEIGHT=//p' <<< "$geometry")
    ((IX >= 0 && IY >= 0 && IX + IW <= $1 && IY + IH <= $2)) \
        || fail "the inspector, ${IW}x$IH at ($IX, $IY), leaves the $1x$2 screen"
    ((IX + IW <= WX + 412 || IX >= WX + 737 || IY + IH <= WY || IY >= WY + 431)) \
        || fail "the inspector, ${IW}x$IH at ($IX, $IY), covers the buttons or the list of the window at ($WX, $WY)"
    step "the inspector is ${IW}x$IH at ($IX, $IY), clear of the main window's buttons and list"
}
inspector_clear 1024 768
import -window root "$ARTIFACTS/inspector-screen-1024.png"
inspector inspector-1
[[ $(convert "$ARTIFACTS/inspector-1.png" -format '%[hex:p{15,17}]' info: | tr 'A-F' 'a-f' | cut -c1-6) \
    == "$COLOUR1" ]] || fail "the inspector's swatch is not the seeker's colour"
# Step until the runner says the seeker has moved; the inspector's cell line must change with
# it while its status line (a machine on the arena) stays.
at="$x1 $y1"
moved=0
for cycle in $(seq 2 40); do
    xdotool key --window "$WID" Right
    sleep 0.15
    now=$(position "$cycle" 1)
    if [[ "$now" != "$at" ]]; then
        moved=$cycle
        break
    fi
done
[[ $moved -gt 0 ]] || fail "the seeker did not move in 40 cycles of seed $SEED"
sleep 0.5
inspector inspector-moved
shoot paused-moved
read -r mx my <<< "$now"
machine_at paused-moved "$mx" "$my" "$COLOUR1" || fail "the seeker is not at ($mx, $my) after $moved cycles"
inspector_box() { convert "$ARTIFACTS/$1.png" -crop "$2x$3+$4+$5" +repage rgb:- | md5sum; }
# The cell's line: at the inspector's narrowest, under the facts' line.
[[ $IW -eq 400 ]] || fail "on a 1024x768 screen the inspector is $IW wide, not its narrowest 400"
[[ $(inspector_box inspector-1 115 16 10 81) != $(inspector_box inspector-moved 115 16 10 81) ]] \
    || fail "the inspector's cell did not change when the seeker moved to ($mx, $my)"
[[ $(inspector_box inspector-1 300 14 10 26) == $(inspector_box inspector-moved 300 14 10 26) ]] \
    || fail "the inspector's status changed: it lost the seeker"
step "the inspector followed the seeker from ($x1, $y1) to ($mx, $my) in cycle $moved"
kill -0 "$GAME_PID" 2> /dev/null || fail "the game has quit"

# 7. The edit loop: the window started with --watch on a paused battle between a source and
#    a program file. The source saved as editors save it (written beside, renamed over) is
#    assembled and loaded again into its slot: the list shows its new name, the battle starts
#    again from the same seed (the machines back where the seeding put them), and each press
#    of the right arrow key is then a cycle of the runner's battle of that seed on the new
#    source. A source that no longer assembles keeps its slot and its battle, and its errors
#    go to stderr as the assembler prints them.
EDITED="$WORK/edited.tsm"
"$BIN/ternox-asm" --disassemble -o "$EDITED" "$SEEKER"
# Saves the text on stdin over $EDITED as editors do: a new file renamed over the old.
save_edited() {
    cat > "$EDITED.new"
    mv "$EDITED.new" "$EDITED"
}
# Where program $2's machine stands after $1 cycles of seed $SEED between $EDITED and the
# Hunter, as "x y".
edited_position() {
    "$BATTLE" --quiet --json --dump --seed "$SEED" --max-cycles "$1" "$EDITED" "$HUNTER" \
        | head -n1 | grep -o '"x":[0-9]*,"y":[0-9]*,"owner":'"$2"',' | head -n1 \
        | sed 's/"x":\([0-9]*\),"y":\([0-9]*\).*/\1 \2/'
}
LIST="90 30 500 28" # the names in the list
ARENA="402 402 8 8"
stop_game
start_game --seed "$SEED" --run --paused --watch "$EDITED" "$HUNTER"
shoot watch-0
for _ in 1 2 3 4 5 6; do xdotool key --window "$WID" Right; sleep 0.15; done
sleep 0.3
shoot watch-6
! same_box watch-0 watch-6 $ARENA || fail "six cycles of the seeker did not change the arena"
save_edited << 'EOF'
; Turns, then steps, for ever.
.name Turner
loop:   trn 1
        mov
        jmp loop
EOF
sleep 1.2
shoot watch-saved
! same_box watch-6 watch-saved $LIST || fail "the list did not change when the source was saved"
same_box watch-0 watch-saved $ARENA \
    || fail "after the save the arena is not the battle's start from the same seed"
for _ in 1 2 3 4 5 6; do xdotool key --window "$WID" Right; sleep 0.15; done
sleep 0.3
shoot watch-saved-6
read -r tx ty <<< "$(edited_position 6 1)"
read -r hx hy <<< "$(edited_position 6 2)"
machine_at watch-saved-6 "$tx" "$ty" "$COLOUR1" && machine_at watch-saved-6 "$hx" "$hy" "$COLOUR2" \
    || fail "six cycles after the save the machines do not stand at ($tx, $ty) and ($hx, $hy)"
! same_box watch-6 watch-saved-6 $ARENA || fail "the new program moved as the old one did"
step "a saved source was reloaded: the battle of seed $SEED started again with the new program"
save_edited << 'EOF'
.name Turner
loop:   trn 1
        MOV
        jmp loop
EOF
sleep 1.2
# The window tells the assembler's messages in its own language, Russian by default.
grep -qx "$EDITED:3:9: ошибка: неизвестная операция «MOV»: операции пишутся строчными буквами, «mov»" \
    "$WORK/game.log" || fail "no error on stderr for the source that does not assemble"
shoot watch-broken
same_box watch-saved-6 watch-broken 737 431 0 0 \
    || fail "a source that does not assemble changed the window"
kill -0 "$GAME_PID" 2> /dev/null || fail "the game has quit"
step "a source that does not assemble keeps its slot and its battle, and its errors are on stderr"
# A file loaded through the open dialog is watched too; this one is saved in place.
THIRD="$WORK/third.prg"
cp "$BIN/sitter.prg" "$THIRD"
load "$THIRD"
shoot watch-third
printf 'Spinner\nkll\ntrn 1\njmp -2\n' > "$THIRD"
sleep 1.2
shoot watch-third-saved
! same_box watch-third watch-third-saved 90 15 500 58 \
    || fail "the list's third name did not change when the file loaded through the dialog was saved"
step "a file loaded through the dialog was reloaded when saved in place"

# 8. ./run.sh on the build that is there: it says what it does, shows CMake's progress and
#    starts the game, here with --version so that it ends at once.
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
if [[ "$BIN" == "$ROOT/build/bin" ]]; then
    "$ROOT/run.sh" --version > "$WORK/run.out" 2>&1 || fail "./run.sh: $(cat "$WORK/run.out")"
    grep -q "^run.sh: building" "$WORK/run.out" && grep -q "^\[100%\]" "$WORK/run.out" \
        && grep -qx "ternox [0-9.]*" "$WORK/run.out" \
        || fail "./run.sh did not show the build and start the game: $(cat "$WORK/run.out")"
    step "./run.sh shows the build's progress and starts the game"
fi
# 9. Back in time and breakpoints. Ten steps on and five back show the screen of five steps on
#    from the start, and Home the arena as placed; the counters stand where those cycles put
#    them. A breakpoint set by a press on a slot of the inspector's code pauses the running
#    battle in the cycle the runner's --break reports, with the runner's arena.
SEED=5
stop_game
start_game --seed "$SEED" --run --paused "$SEEKER" "$HUNTER"
shoot back-placed
keys() { # key, count
    for _ in $(seq "$2"); do xdotool key --window "$WID" "$1"; sleep 0.1; done
    sleep 0.4
}
keys Right 5
shoot back-five
keys Right 5
shoot back-ten
! same_box back-five back-ten 737 431 0 0 || fail "ten steps look like five"
keys Left 5
shoot back-ten-less-five
same_box back-five back-ten-less-five 737 431 0 0 \
    || fail "ten steps on and five back do not show the screen of five steps on"
keys Home 1
shoot back-home
same_box back-placed back-home 737 431 0 0 || fail "Home does not show the arena as placed"
keys Right 10
xdotool key --window "$WID" shift+Left
sleep 0.5
shoot back-shift-left
same_box back-placed back-shift-left 737 431 0 0 || fail "Shift+Left does not go back ten cycles"
step "ten steps and five back are five steps; Home and Shift+Left go back to the arena as placed"

SLOT=11 # the seeker's turn at the end of its walk
stop=$("$BATTLE" --json --dump --seed "$SEED" --break "1:$SLOT" "$SEEKER" "$HUNTER" | head -n1)
cycle=$(sed 's/.*"cycles":\([0-9]*\).*/\1/' <<< "$stop")
[[ $(sed 's/.*"result":"\([a-z]*\)".*/\1/' <<< "$stop") == break && $cycle -gt 1 ]] \
    || fail "the runner's --break 1:$SLOT did not stop the round: $stop"
read -r sx sy <<< "$(position 0 1)"
press $(($(cell_left "$sx") + 10)) $(($(cell_left "$sy") + 10))
IID=$(timeout 10 xdotool search --sync --onlyvisible --name '^Машина$' | head -n1) \
    || fail "a press on the seeker did not open the inspector"
sleep 0.5
inspector_clear 1024 768
# At its narrowest the code's view starts at y 235, its first column at the left.
xdotool mousemove --window "$IID" 60 $((235 + 1 + 13 * (SLOT - 1) + 5)) click 1 # the slot's row
sleep 0.3
inspector inspector-breakpoint
press 436 286 # resume
sleep 3
shoot breakpoint-paused
sleep 0.6
shoot breakpoint-still
same_box breakpoint-paused breakpoint-still 237 15 500 315 \
    || fail "the breakpoint on slot $SLOT did not pause the running battle"
inspector inspector-stopped
stop_game
start_game --seed "$SEED" --run --paused "$SEEKER" "$HUNTER"
keys Right "$cycle"
shoot breakpoint-runner
same_box breakpoint-paused breakpoint-runner 402 402 8 8 \
    || fail "the battle did not pause with the arena of cycle $cycle, where the runner's --break stops"
same_box breakpoint-paused breakpoint-runner 200 14 500 315 \
    || fail "the battle did not pause in cycle $cycle, where the runner's --break stops"
step "a breakpoint on slot $SLOT paused the running battle in cycle $cycle, as the runner's --break 1:$SLOT"

# 10. The speed buttons, by the cycles counted in the window: 5 a second at the normal speed,
#     100 at the fast. Two sitters never meet, so the battle runs as long as it is let. The
#     counter is read by going back in time from where a run of a timed length paused: back
#     past its start the counter shows 0 again, as it did at the start, where the next run
#     begins. A run of E seconds
#     between the two presses makes at most one cycle an interval (a coarse timer may fire a
#     few per cent early), and at the fast speed, on a loaded machine too, at least a quarter
#     of that in all but the press's own time.
SITTER="$BIN/sitter.prg"
COUNTER="200 14 500 314" # the cycle counter's row: "Циклы: N"
# Runs the paused battle from a press of the resume button to a press of pause about $1
# seconds later; sets RAN to the seconds between the two presses, in thousandths.
run_for() {
    local begun ended
    begun=$(date +%s%3N)
    xdotool mousemove --window "$WID" 436 286 click 1
    sleep "$1"
    xdotool mousemove --window "$WID" 436 286 click 1
    ended=$(date +%s%3N)
    RAN=$((ended - begun))
    sleep 0.3
}
# Steps back $1 cycles: ten a press of Shift+Left, then one a press of Left.
back() {
    if (($1 >= 10)); then
        xdotool key --window "$WID" --repeat $(($1 / 10)) --delay 40 shift+Left
    fi
    if (($1 % 10 > 0)); then
        xdotool key --window "$WID" --repeat $(($1 % 10)) --delay 40 Left
    fi
    sleep 0.4
}
at_start() { shoot "$1"; same_box speed-start "$1" $COUNTER; }
speed_check() { # speed button x y, cycles a second, name
    press 436 234 # fast, then the speed checked: the battle stays paused
    press "$1" "$2"
    run_for 1
    # The bounds, with a tenth of a second for the game to take the pause press.
    local most=$(((RAN + 100) * $3 * 105 / 100000 + 2))
    local least=$(((RAN - 300) * $3 / 4000))
    ((least > 0)) || least=0
    back "$least"
    ! at_start "speed-$4-least" \
        || fail "at the $4 speed $least cycles or fewer ran in $RAN ms, not $3 a second"
    back $((most - least))
    at_start "speed-$4-most" \
        || fail "at the $4 speed more than $most cycles ran in $RAN ms, not $3 a second"
    step "the $4 speed ran more than $least and at most $most cycles in $RAN ms, as $3 a second does"
}
stop_game
start_game --seed 5 --run --paused "$SITTER" "$SITTER"
shoot speed-start
speed_check 430 180 5 normal # and back at the start
speed_check 436 234 100 fast

# 11. A large screen: the inspector opens beside the main window, covering none of it.
restart_server 1920x1080
start_game --seed "$SEED" --run --paused "$SEEKER" "$HUNTER"
press $(($(cell_left "$sx") + 10)) $(($(cell_left "$sy") + 10))
IID=$(timeout 10 xdotool search --sync --onlyvisible --name '^Машина$' | head -n1) \
    || fail "a press on the seeker did not open the inspector on the large screen"
sleep 0.5
inspector_clear 1920 1080
((IX >= WX + 737 + 2 || IX + IW <= WX - 2)) || fail "the inspector is not beside the main window"
import -window root "$ARTIFACTS/inspector-screen-1920.png"
inspector inspector-1920
step "on a 1920x1080 screen the inspector is beside the main window"

step "PASS (screenshots in $ARTIFACTS)"
