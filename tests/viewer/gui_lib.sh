# Helpers for the real-window tests: an own Xvfb, the app's window, input,
# screenshots. Sourced by tests/viewer_window_test.sh; every wait is bounded.

. "$(dirname "${BASH_SOURCE[0]}")/../xvfb_lib.sh"

GUI_FAILS=0
GUI_TMP=$(mktemp -d)
APP_PID=""
WIN=""
PY=/usr/bin/python3
PIXELS="$(dirname "${BASH_SOURCE[0]}")/pixels.py"

fail() {
    echo "FAIL: $*"
    GUI_FAILS=$((GUI_FAILS + 1))
}
pass() { echo "ok: $*"; }
check() {  # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

# require_programs EXECUTABLE...: a program not built fails the test at once.
require_programs() {
    local exe
    for exe in "$@"; do
        [ -x "$exe" ] || { echo "FAIL: $exe not built"; exit 1; }
    done
}

# Every tool the tests use must be there: a missing one fails the test.
require_tools() {
    local missing=""
    for t in Xvfb xdotool import identify xwininfo "$PY"; do
        command -v "$t" >/dev/null 2>&1 || missing="$missing $t"
    done
    if [ -x "$PY" ] && ! "$PY" -c "import numpy, PIL" 2>/dev/null; then
        missing="$missing python3-numpy/python3-pil"
    fi
    if [ -n "$missing" ]; then
        echo "FAIL: missing tools:$missing (apt-get install xvfb xdotool imagemagick x11-utils python3-numpy python3-pil)"
        exit 1
    fi
}

gui_cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
    xvfb_stop
    rm -rf "$GUI_TMP"
    return 0
}

# start_xvfb WxH: an X server of the test's own, exported as DISPLAY.
start_xvfb() {
    XVFB_SIZE=$1
    xvfb_start "$1" "$GUI_TMP" || { echo "FAIL: Xvfb did not start"; exit 1; }
    export DISPLAY=$XVFB_DISPLAY
}

# wait_for SECONDS COMMAND...: polls every 50 ms.
wait_for() {
    local n=$(($1 * 20))
    shift
    for _ in $(seq "$n"); do "$@" && return 0; sleep 0.05; done
    return 1
}

find_window() {  # find_window TITLE: sets WIN (waits long: a loaded machine maps windows late)
    WIN=""
    local id
    for _ in $(seq 1600); do
        id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
        if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then
            WIN=$id
            return 0
        fi
        if [ -n "$APP_PID" ] && ! kill -0 "$APP_PID" 2>/dev/null; then
            restart_refused_app || return 1
        fi
        sleep 0.05
    done
    return 1
}

# restart_refused_app: when the app ended because its X server refused the
# connection, a new server and the same app again (once per start_app).
restart_refused_app() {
    wait "$APP_PID" 2>/dev/null
    APP_PID=""
    [ -z "$APP_RESTARTED" ] && display_refused "$APP_DIR/err.log" || return 1
    echo "note: the X server refused the app; a new server and the app again:"
    sed 's/^/    /' "$APP_DIR/err.log"
    APP_RESTARTED=1
    xvfb_stop
    start_xvfb "$XVFB_SIZE"
    launch_app
}

# with_gl COMMAND...: runs a program that opens a GL context. In a sanitizer
# build, Mesa's own allocations would count as leaks and turn a clean exit
# into status 1, so leak checking is off for these processes (the unit tests
# keep it for the library code).
gl_asan_options() { echo "${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"; }
with_gl() { env ASAN_OPTIONS="$(gl_asan_options)" "$@"; }

# start_app DIR ARGS...: runs the viewer in DIR with stdout in DIR/out.log.
start_app() {
    APP_DIR=$1
    shift
    APP_ARGS=("$@")
    APP_RESTARTED=""
    launch_app
}
launch_app() {
    (cd "$APP_DIR" && exec env ASAN_OPTIONS="$(gl_asan_options)" "$FLUXSKEL" "${APP_ARGS[@]}" >out.log 2>err.log) &
    APP_PID=$!
}

# app_ended: waits (5 s at most) for the app to end, its status in APP_RC.
app_ended() {
    wait_for 5 eval '! kill -0 "$APP_PID" 2>/dev/null' || kill "$APP_PID"
    wait "$APP_PID"
    APP_RC=$?
    APP_PID=""
}

shot() {  # shot FILE: screenshot of the window, after the frame settles
    [ -n "$WIN" ] || return 1  # import with no window would wait for a click
    sleep 0.4
    import -window "$WIN" "$1"
    [ -z "${VIEWER_SHOTS:-}" ] || cp "$1" "$VIEWER_SHOTS/"
}

stat_of() {  # stat_of FILE KEY: one value of pixels.py stats
    "$PY" "$PIXELS" stats "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"
}

# gt A B: A > B as floating-point numbers.
gt() { "$PY" -c "import sys; sys.exit(0 if float('$1') > float('$2') else 1)"; }

# The non-white part of a picture (pixels.py extent): share_of FILE KEY gives
# one value, long_side FILE the larger share of width and height, off_centre
# FILE how far its centre lies from the picture's (both axes summed).
share_of() { "$PY" "$PIXELS" extent "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
long_side() { "$PY" -c "print(max($(share_of "$1" x), $(share_of "$1" y)))"; }
off_centre() { "$PY" -c "print(abs($(share_of "$1" cx) - 0.5) + abs($(share_of "$1" cy) - 0.5))"; }
# fitted PICTURE BEFORE LOW HIGH OFF GAIN: the model of PICTURE spans LOW to
# HIGH of it along its long side, its centre within OFF of the picture's, and
# GAIN more of it than in BEFORE.
fitted() {
    local long
    long=$(long_side "$1")
    gt "$long" "$3" && gt "$4" "$long" && gt "$5" "$(off_centre "$1")" &&
        gt "$long" "$("$PY" -c "print($(long_side "$2") + $6)")"
}

diff_of() { "$PY" "$PIXELS" diff "$1" "$2"; }

keys() { xdotool key --window "$WIN" "$@" 2>/dev/null || true; }

# drag BUTTON X0 Y0 X1 Y1 [MODIFIER]: one press, one motion, one release.
drag() {
    local b=$1 x0=$2 y0=$3 x1=$4 y1=$5 mod=${6:-}
    xdotool mousemove --window "$WIN" "$x0" "$y0"
    sleep 0.1
    [ -n "$mod" ] && xdotool keydown "$mod"
    xdotool mousedown "$b"
    sleep 0.1
    xdotool mousemove --window "$WIN" "$x1" "$y1"
    sleep 0.1
    xdotool mouseup "$b"
    [ -n "$mod" ] && xdotool keyup "$mod"
    sleep 0.1
}

# lines_in FILE PATTERN: the number of lines of FILE that equal PATTERN.
count_lines() { grep -cxF -- "$2" "$1"; }
