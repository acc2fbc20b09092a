# The game in a private X server, for the end-to-end scripts: sourced after they set NAME (the
# prefix of their messages) and GAME (the executable). Gives fail, step, start_game (which
# sets WID, WX and WY), press and load, and stops the game and the server on exit.
# Needs: Xvfb, xdotool, ImageMagick (import, convert).
# Gives stop_game too, for a script that starts the game again with other arguments, and
# restart_server for one that goes on with another screen size.

[[ -x "$GAME" ]] || { echo "$NAME: no game at $GAME" >&2; exit 2; }
for tool in Xvfb xdotool import convert; do
    command -v "$tool" > /dev/null || { echo "$NAME: $tool is not installed" >&2; exit 2; }
done

WORK=$(mktemp -d)
XVFB_PID=""
GAME_PID=""
cleanup() {
    set +e
    for pid in $GAME_PID $XVFB_PID; do
        kill "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap "exit 130" INT TERM

fail() {
    echo "$NAME: FAIL: $*" >&2
    [[ -f "$WORK/game.log" ]] && sed "s/^/$NAME: game: /" "$WORK/game.log" >&2
    exit 1
}
step() { echo "$NAME: $*"; }

# A private X server on a free display, with a screen of the given size (1024x768 at first):
# Xvfb picks the number and writes it to fd 3.
start_server() {
    rm -f "$WORK/display"
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3> "$WORK/display" > "$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do
        [[ -s "$WORK/display" ]] && break
        sleep 0.1
    done
    [[ -s "$WORK/display" ]] || fail "Xvfb did not start: $(cat "$WORK/xvfb.log")"
    DISPLAY=":$(head -n1 "$WORK/display")"
    export DISPLAY
    step "X server on $DISPLAY, $1"
}
# Stops the game and the server, and starts a server with a screen of another size.
restart_server() {
    stop_game
    kill "$XVFB_PID" 2> /dev/null || true
    wait "$XVFB_PID" 2> /dev/null || true
    start_server "$1"
}
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
start_server 1024x768

WID=""
WX=0
WY=0
# Starts the game with the given arguments and finds its window, which must have the fixed
# client area.
start_game() {
    "$GAME" "$@" > "$WORK/game.log" 2>&1 &
    GAME_PID=$!
    WID=$(timeout 20 xdotool search --sync --onlyvisible --name '^Тернокс$' | head -n1) \
        || fail "the window did not appear"
    sleep 0.5 # the first paint
    local geometry
    geometry=$(xdotool getwindowgeometry --shell "$WID")
    WX=$(sed -n 's/^X=//p' <<< "$geometry")
    WY=$(sed -n 's/^Y=//p' <<< "$geometry")
    local w h
    w=$(sed -n 's/^WIDTH=//p' <<< "$geometry")
    h=$(sed -n 's/^HEIGHT=//p' <<< "$geometry")
    [[ "$w" == 737 && "$h" == 431 ]] || fail "the client area is ${w}x${h}, not 737x431"
    step "window $WID at $WX,$WY"
}

stop_game() {
    kill "$GAME_PID" 2> /dev/null || true
    wait "$GAME_PID" 2> /dev/null || true
    GAME_PID=""
}

# A press at client coordinates.
press() {
    xdotool mousemove --window "$WID" "$1" "$2" click 1
    sleep 0.3
}

# Opens a program through the file dialog: press the open button, type the path, Enter.
load() {
    press 436 24
    local dialog
    dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^(Open|Открыть)$' | head -n1) \
        || fail "the open dialog did not appear for $1"
    sleep 0.5 # the dialog lists its folder
    xdotool type --delay 10 "$1"
    sleep 0.2
    xdotool key Return
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name '^(Open|Открыть)$' > /dev/null || break
        sleep 0.1
    done
    ! xdotool search --onlyvisible --name '^(Open|Открыть)$' > /dev/null \
        || fail "the dialog stayed open for $1"
    sleep 0.2
    step "loaded $1 (dialog $dialog)"
}
