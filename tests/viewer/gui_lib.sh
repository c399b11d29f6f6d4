# Helpers for the real-window tests: an own Xvfb, the app's window, input,
# screenshots. Sourced by tests/viewer_window_test.sh; every wait is bounded.

GUI_FAILS=0
GUI_TMP=$(mktemp -d)
XVFB_PID=""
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
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    rm -rf "$GUI_TMP"
    return 0
}

# start_xvfb WxH: an X server on a display number it picks itself.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$GUI_TMP/display" 2>"$GUI_TMP/xvfb.log" &
    XVFB_PID=$!
    for _ in $(seq 200); do [ -s "$GUI_TMP/display" ] && break; sleep 0.05; done
    if [ ! -s "$GUI_TMP/display" ]; then
        echo "FAIL: Xvfb did not start"; cat "$GUI_TMP/xvfb.log"; exit 1
    fi
    export DISPLAY=":$(cat "$GUI_TMP/display")"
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
        sleep 0.05
    done
    return 1
}

# with_gl COMMAND...: runs a program that opens a GL context. In a sanitizer
# build, Mesa's own allocations would count as leaks and turn a clean exit
# into status 1, so leak checking is off for these processes (the unit tests
# keep it for the library code).
gl_asan_options() { echo "${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"; }
with_gl() { env ASAN_OPTIONS="$(gl_asan_options)" "$@"; }

# start_app DIR ARGS...: runs the viewer in DIR with stdout in DIR/out.log.
start_app() {
    local dir=$1
    shift
    (cd "$dir" && exec env ASAN_OPTIONS="$(gl_asan_options)" "$FLUXSKEL" "$@" >out.log 2>err.log) &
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
