#!/usr/bin/env bash
# The viewer in a real window under its own Xvfb: start-up and refused
# command lines (also without a display), the views, keys, drags and the
# export, checked on screenshots and on the program's output.
# Usage: bash tests/viewer_window_test.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: viewer_window_test.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/viewer/gui_lib.sh"
trap gui_cleanup EXIT

FLUXSKEL=$BUILD/viewer/fluxskel
SHAPES=$BUILD/tools/fluxskel-shapes
REFERENCE=$BUILD/viewer/viewer_export_reference
CAMERA=$BUILD/viewer/viewer_gl_check
require_programs "$FLUXSKEL" "$SHAPES" "$REFERENCE" "$CAMERA"
require_tools

TITLE='Ruzir | avededazo'
W=$GUI_TMP/work
mkdir -p "$W"
"$SHAPES" box 40 "$W/box.vtk" >/dev/null || { echo "FAIL: fluxskel-shapes"; exit 1; }
"$SHAPES" torus 36 "$W/torus.fld" >/dev/null || { echo "FAIL: fluxskel-shapes"; exit 1; }
# 'e' must replace a link named out.fld, never write through it.
echo precious >"$W/victim"
ln -s victim "$W/out.fld"

# --- refused command lines: usage / unknown format, with and without display --
USAGE=$(printf '\nUsage: %s threshold method model.vtk\n\twith threshold: negative value to threshold flux (e.g. in range [-1e+3f, -1e-3f])\n\t        method: 0-original H-J or 1-curvature-corrected\n\n' "$FLUXSKEL")
refused() {  # refused DISPLAY_MODE EXPECTED_STATUS EXPECTED_TEXT ARGS...
    local mode=$1 want=$2 text=$3
    shift 3
    local out rc
    if [ "$mode" = none ]; then
        out=$(env -u DISPLAY "$FLUXSKEL" "$@" 2>"$GUI_TMP/refused.err")
    else
        out=$("$FLUXSKEL" "$@" 2>"$GUI_TMP/refused.err")
    fi
    rc=$?
    [ "$rc" = "$want" ] && [ "$out" = "$text" ] && [ ! -s "$GUI_TMP/refused.err" ]
}

start_xvfb 1280x1024
for mode in none display; do
    check "no arguments: usage, status 1 ($mode)" refused $mode 1 "$USAGE"
    check "two arguments: usage, status 1 ($mode)" refused $mode 1 "$USAGE" -1 0
    check "four arguments: usage, status 1 ($mode)" refused $mode 1 "$USAGE" -1 0 "$W/box.vtk" x
    check "unknown format: status 255 ($mode)" refused $mode 255 "Unknown file format." -1 0 "$W/box.raw"
done
# --help is one argument: the usage and status 1 as for any other, then the
# arguments, keys and mouse on standard error.
help_text() {
    local out rc
    out=$(env -u DISPLAY "$FLUXSKEL" --help 2>"$GUI_TMP/help.err")
    rc=$?
    [ "$rc" = 1 ] && [ "$out" = "$USAGE" ] && grep -q "q  quit$" "$GUI_TMP/help.err" &&
        grep -q "^Mouse: drag turns" "$GUI_TMP/help.err" && grep -q "^  threshold  negative" "$GUI_TMP/help.err"
}
check "--help: the usage, status 1, the keys and mouse on stderr" help_text
# No window is created for a refused command line.
check "no window for a refused command line" \
    test -z "$(xdotool search --name "^$TITLE\$" 2>/dev/null)"

# --- the camera in a real GL context ----------------------------------------------
if with_gl "$CAMERA" >"$GUI_TMP/camera.log" 2>&1; then
    pass "camera and scene checks in a GL context"
else
    fail "camera and scene checks in a GL context"
    cat "$GUI_TMP/camera.log"
fi

# --- session 1: a box, skeleton view, drags, importance view, keys, export --------
start_app "$W" -1 0 box.vtk
check "window with the title appears" find_window "$TITLE"
check "loading line" wait_for 30 grep -qxF "readVTKField: loading volume of dimensions: 40 40 40." "$W/out.log"
check "the keys in one line on stderr once the window runs" \
    wait_for 30 grep -qE "^Keys: t skeleton, .* q quit; mouse: drag turns, ctrl-drag zooms, shift-drag pans.$" "$W/err.log"
[ -n "$WIN" ] || { echo "FAIL: no window"; cat "$W/out.log" "$W/err.log"; exit 1; }
# The requested x of 1680 would leave most of the window off this 1280-wide screen.
geom=$(xwininfo -id "$WIN")
check "window moved left to fit the screen" \
    grep -q "Absolute upper-left X:  480" <<<"$geom"
check "window is 800 x 800" grep -q "Width: 800" <<<"$geom"

first_frame() { shot "$GUI_TMP/base.png" && gt "$(stat_of "$GUI_TMP/base.png" blue)" 0.01; }
check "blue cubes are drawn" wait_for 60 first_frame
B=$GUI_TMP/base.png
check "white background" gt "$(stat_of "$B" white)" 0.3
check "lit cubes show several shades of blue" gt "$(stat_of "$B" shades)" 1
check "skeleton view is blue only" gt 0.002 "$(stat_of "$B" other)"

xdotool windowfocus --sync "$WIN" 2>/dev/null || true
close() { gt 0.01 "$(diff_of "$1" "$2")"; }
apart() { gt "$(diff_of "$1" "$2")" 0.01; }

drag 1 300 400 500 400
shot "$GUI_TMP/rot.png"
check "left drag rotates" apart "$B" "$GUI_TMP/rot.png"
drag 1 500 400 300 400
shot "$GUI_TMP/rotback.png"
check "left drag back restores the view" close "$B" "$GUI_TMP/rotback.png"

drag 2 400 300 400 380
shot "$GUI_TMP/zoom.png"
check "middle drag down zooms in" gt "$(stat_of "$GUI_TMP/zoom.png" blue)" "$(stat_of "$B" blue)"
drag 2 400 380 400 300
shot "$GUI_TMP/zoomback.png"
check "middle drag back restores the view" close "$B" "$GUI_TMP/zoomback.png"

drag 1 400 300 400 380 ctrl
shot "$GUI_TMP/ctrl.png"
check "control + left drag zooms like the middle button" close "$GUI_TMP/zoom.png" "$GUI_TMP/ctrl.png"
drag 2 400 380 400 300
shot "$GUI_TMP/ctrlback.png"
check "middle drag undoes the control drag" close "$B" "$GUI_TMP/ctrlback.png"

drag 3 400 400 470 400
shot "$GUI_TMP/pan.png"
check "right drag pans" apart "$B" "$GUI_TMP/pan.png"
drag 3 470 400 400 400
shot "$GUI_TMP/panback.png"
check "right drag back restores the view" close "$B" "$GUI_TMP/panback.png"
drag 1 400 400 470 400 shift
shot "$GUI_TMP/shift.png"
check "shift + left drag pans like the right button" close "$GUI_TMP/pan.png" "$GUI_TMP/shift.png"
drag 3 470 400 400 400
shot "$GUI_TMP/shiftback.png"
check "right drag undoes the shift drag" close "$B" "$GUI_TMP/shiftback.png"

# The surface and the legend start off; each key shows its layer and a
# second press gives back exactly the picture before.
same_picture() { gt 0.00001 "$(diff_of "$1" "$2")"; }
keys s
shot "$GUI_TMP/surface.png"
check "'s' shows the object's surface" apart "$B" "$GUI_TMP/surface.png"
check "the translucent surface covers the background around the cubes" \
    gt "$(stat_of "$B" white)" "$("$PY" -c "print($(stat_of "$GUI_TMP/surface.png" white) + 0.01)")"
check "the cubes show through the surface" gt "$(stat_of "$GUI_TMP/surface.png" blue)" 0.01
keys s
shot "$GUI_TMP/surface_off.png"
check "'s' again gives the picture before" same_picture "$B" "$GUI_TMP/surface_off.png"
keys l
shot "$GUI_TMP/legend_skel.png"
check "'l' draws no legend over the skeleton view" same_picture "$B" "$GUI_TMP/legend_skel.png"
keys l

keys t
shot "$GUI_TMP/imp.png"
check "'t' shows the importance view" apart "$B" "$GUI_TMP/imp.png"
check "importance view has ramp colours" gt "$(stat_of "$GUI_TMP/imp.png" other)" 0.002
keys l
shot "$GUI_TMP/legend.png"
legend_beside_view() {
    # The legend takes a strip at the right edge: there the only colours are
    # the bar's (one narrow band of columns in the top half); the cubes are
    # drawn left of it.
    "$PY" - "$GUI_TMP/imp.png" "$GUI_TMP/legend.png" <<'PYEOF'
import sys
import numpy as np
from PIL import Image
a, b = (np.asarray(Image.open(p).convert("RGB")).astype(int) for p in sys.argv[1:3])
h, w, _ = b.shape
colour = (b.max(axis=2) - b.min(axis=2)) > 40
strip = colour[:, w - 110:]
cols = np.where(strip.any(axis=0))[0]
rows = np.where(strip.any(axis=1))[0]
ok = (np.abs(a - b).max(axis=2) > 24).sum() > 500 and len(cols) > 0 and cols.max() - cols.min() <= 16
ok = ok and rows.max() < h // 2 and colour[:, : w - 110].mean() > 0.002
sys.exit(0 if ok else 1)
PYEOF
}
check "'l' draws the legend in a strip at the right edge, the view beside it" legend_beside_view
keys l
shot "$GUI_TMP/legend_off.png"
check "'l' again gives the picture before" same_picture "$GUI_TMP/imp.png" "$GUI_TMP/legend_off.png"
keys i
shot "$GUI_TMP/empty.png"
check "'i' then leaves an empty white frame" gt "$(stat_of "$GUI_TMP/empty.png" white)" 0.999
keys i

keys plus plus plus minus minus minus minus equal underscore
expected=$("$PY" "$PIXELS" floats 1 1 1 -1 -1 -1 -1 1 -1)
thr_lines() { [ "$(grep '^Importance thr: ' "$W/out.log")" = "$expected" ]; }
check "'+' '-' '=' '_' print the thresholds" wait_for 5 thr_lines

keys e
check "'e' writes out.fld" wait_for 10 eval '[ ! -L "$W/out.fld" ] && [ -s "$W/out.fld" ]'
check "'e' leaves the target of a link named out.fld untouched" test "$(cat "$W/victim")" = precious
check "'e' leaves no temporary file" test -z "$(ls -A "$W" | grep '^\.fluxskel-')"
sleep 0.5
check "'e' prints the export line" grep -qxF "Exporting importance to out.fld" "$W/out.log"
mkdir -p "$GUI_TMP/ref"  # same file name: the header carries it
(cd "$GUI_TMP/ref" && "$REFERENCE" -1 0 "$W/box.vtk" out.fld >/dev/null)
check "out.fld equals the library's export of the same model" cmp -s "$W/out.fld" "$GUI_TMP/ref/out.fld"

keys t  # back to the skeleton view
keys bracketright bracketright bracketright bracketright bracketright bracketright bracketright bracketright \
    bracketright bracketright bracketright bracketright bracketright bracketright bracketright bracketright
shot "$GUI_TMP/pruned.png"
check "']' prunes the skeleton view" apart "$B" "$GUI_TMP/pruned.png"
keys bracketleft bracketleft bracketleft bracketleft bracketleft bracketleft bracketleft bracketleft \
    bracketleft bracketleft bracketleft bracketleft bracketleft bracketleft bracketleft bracketleft bracketleft
shot "$GUI_TMP/unpruned.png"
check "'[' back to level 0 shows the skeleton again" close "$B" "$GUI_TMP/unpruned.png"
# Six significant digits at most (no float noise) and the level reached.
prune_lines() {
    [ "$(grep -cE '^Pruning thr: [0-9.]{1,11}(e-[0-9]+)? \(level [0-9]+ of 20\)$' "$W/out.log")" = 33 ] &&
        [ "$(grep '^Pruning thr: ' "$W/out.log" | sed -n 16p | sed 's/.*(//')" = "level 16 of 20)" ] &&
        [ "$(grep '^Pruning thr: ' "$W/out.log" | tail -2 | sort -u)" = "Pruning thr: 0 (level 0 of 20)" ]
}
check "'[' and ']' print the pruning threshold and level" wait_for 5 prune_lines
# 'f' fits the view to the model: the box's skeleton reaches almost to its
# edges, so its picture spans about 90 % of the window along one side,
# centred, more than at the start; a drag still turns it.
keys f
shot "$GUI_TMP/fit.png"
check "'f' fits the view to the model, centred" fitted "$GUI_TMP/fit.png" "$B" 0.8 0.95 0.04 0.15
drag 1 400 400 470 400
shot "$GUI_TMP/fit_turned.png"
check "a drag turns the fitted view" apart "$GUI_TMP/fit.png" "$GUI_TMP/fit_turned.png"
xdotool windowsize --sync "$WIN" 600 400 2>/dev/null
shot "$GUI_TMP/resized.png"
resized() {
    [ "$(identify -format '%wx%h' "$GUI_TMP/resized.png")" = 600x400 ] &&
        gt "$(stat_of "$GUI_TMP/resized.png" blue)" 0.01
}
check "a resized window is drawn at its new size" resized

keys q
app_ended
check "'q' ends with status 0" test "$APP_RC" = 0

# --- session 2: AVS input, export that cannot write, 'Q' ------------------------------
W2=$GUI_TMP/work2
mkdir -p "$W2/out.fld"   # a directory: out.fld cannot be written
cp "$W/torus.fld" "$W2/"
start_app "$W2" -0.5 1 torus.fld
check "second window appears" find_window "$TITLE"
check "AVS loading line" wait_for 30 grep -qxF "readAVSField: loading volume of dimensions: 36 36 36." "$W2/out.log"
[ -n "$WIN" ] || { echo "FAIL: no window"; cat "$W2/out.log" "$W2/err.log"; exit 1; }
check "torus is drawn" wait_for 60 eval 'shot "$GUI_TMP/torus.png" && gt "$(stat_of "$GUI_TMP/torus.png" blue)" 0.005'
keys e
sleep 0.5
keys plus
check "a failed export is reported on one line and the viewer goes on" \
    wait_for 5 eval '[ "$(sed -n "/^Exporting importance to out.fld\$/,\$p" "$W2/out.log" | wc -l)" = 3 ] && grep -q "^Importance thr: " "$W2/out.log"'
check "the process is still running" kill -0 "$APP_PID"
keys Q
app_ended
check "'Q' ends with status 0" test "$APP_RC" = 0

# --- session 3: no voxel above the object level: an empty scene ----------------------
W3=$GUI_TMP/work3
mkdir -p "$W3"
{
    printf '# vtk DataFile Version 3.0\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 8 8 8\n'
    printf 'ORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA 512\nSCALARS s unsigned_char\nLOOKUP_TABLE default\n'
    head -c 512 /dev/zero | tr '\0' '\1'
} >"$W3/ones.vtk"
start_app "$W3" -1 0 ones.vtk
check "third window appears" find_window "$TITLE"
[ -n "$WIN" ] || { echo "FAIL: no window"; cat "$W3/out.log" "$W3/err.log"; exit 1; }
sleep 1
shot "$GUI_TMP/ones.png"
check "an object-less volume shows an empty white scene" gt "$(stat_of "$GUI_TMP/ones.png" white)" 0.999
check "and the viewer keeps running" kill -0 "$APP_PID"
keys q
app_ended
check "'q' ends with status 0" test "$APP_RC" = 0

echo "$GUI_FAILS failure(s)"
[ "$GUI_FAILS" = 0 ]
