# An X server of a test's own, for the real-window tests. Sourced by
# tests/viewer/gui_lib.sh and tests/fluxskel_batch_test.sh.

XVFB_PID=""
XVFB_DISPLAY=""

# xvfb_start WxH DIR: a server on a display it picks itself (-displayfd);
# sets XVFB_PID and XVFB_DISPLAY (":N"), its files in DIR. A server that
# dies before it reports its display is replaced once.
xvfb_start() {
    local size=$1 dir=$2 try
    for try in 1 2; do
        rm -f "$dir/xvfb.display"
        Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$dir/xvfb.display" 2>"$dir/xvfb.log" &
        XVFB_PID=$!
        for _ in $(seq 200); do
            [ -s "$dir/xvfb.display" ] && break
            kill -0 "$XVFB_PID" 2>/dev/null || break
            sleep 0.05
        done
        if [ -s "$dir/xvfb.display" ]; then
            XVFB_DISPLAY=:$(head -1 "$dir/xvfb.display")
            return 0
        fi
        echo "note: Xvfb did not start (try $try):"
        sed 's/^/    /' "$dir/xvfb.log"
        xvfb_stop
    done
    return 1
}

xvfb_stop() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
    return 0
}

# display_refused ERRLOG: the program could not connect to its display
# (freeglut's message), which is the X server's fault, not the program's.
display_refused() { grep -q "failed to open display" "$1" 2>/dev/null; }
