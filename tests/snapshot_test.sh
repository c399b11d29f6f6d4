#!/usr/bin/env bash
# fluxskel-batch --snapshot: pictures without a display, checked against
# screenshots of the viewer's real window (under its own Xvfb) for the same
# model, view and camera.
# Usage: bash tests/snapshot_test.sh BUILD_DIR
#
# Tolerance: a pixel differs when a channel differs by more than 16; two
# pictures match when at most 0.1% of their pixels differ. OSMesa and the
# window's llvmpipe were measured to give identical pictures at the start
# camera and at most a few pixels one level apart after turns; a camera turned
# one degree off already differs on about 1% of the pixels, a wrong view on
# every drawn pixel.
set -u
BUILD=$(cd "${1:?usage: snapshot_test.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/viewer/gui_lib.sh"
trap gui_cleanup EXIT

FLUXSKEL=$BUILD/viewer/fluxskel
BATCH=$BUILD/tools/fluxskel-batch
SHAPES=$BUILD/tools/fluxskel-shapes
require_programs "$FLUXSKEL" "$BATCH" "$SHAPES"
require_tools
# Mesa keeps its buffers until exit; only a sanitizer build reads this.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

W=$GUI_TMP/work
S=$GUI_TMP/snap
mkdir -p "$W" "$S"
"$SHAPES" torus 48 "$W/torus.vtk" >/dev/null || { echo "FAIL: fluxskel-shapes"; exit 1; }
# Not symmetric top to bottom: a flipped picture shows.
"$SHAPES" tjunction 48 "$W/tjunction.vtk" >/dev/null || { echo "FAIL: fluxskel-shapes"; exit 1; }

# snap METHOD NAME ARGS...: a snapshot of the T junction without a display.
snap() {
    local method=$1 name=$2
    shift 2
    (cd "$W" && env -u DISPLAY "$BATCH" -q -5 "$method" tjunction.vtk -o "$S/out_$name" --snapshot "$S/$name.png" "$@")
}
differ_of() { "$PY" "$HERE/snapshot/compare.py" "$1" "$2" | tr ' ' '\n' | sed -n 's/^differ=//p'; }
same() { gt 0.001 "$(differ_of "$1" "$2")"; }
unlike() { gt "$(differ_of "$1" "$2")" 0.005; }

# --- without a display ------------------------------------------------------------
out=$(cd "$W" && env -u DISPLAY "$BATCH" -5 0 torus.vtk -o "$S/torus_out" --snapshot "$S/torus.png" 2>"$S/torus.err")
rc=$?
check "a snapshot with DISPLAY unset: status 0, nothing on stderr" test "$rc" = 0 -a ! -s "$S/torus.err"
check "the summary names the picture" grep -qxF "  wrote $S/torus.png" <<<"$out"
check "the picture is 800 x 800" test "$("$PY" -c "from PIL import Image; print(Image.open('$S/torus.png').size)")" = "(800, 800)"
T=$S/torus.png
check "blue cubes" gt "$(stat_of "$T" blue)" 0.02
check "on white" gt "$(stat_of "$T" white)" 0.5
check "lit: several shades of blue" gt "$(stat_of "$T" shades)" 1
check "skeleton view: blue only" gt 0.002 "$(stat_of "$T" other)"
(cd "$W" && env -u DISPLAY "$BATCH" -q -5 0 torus.vtk -o "$S/torus_out" --snapshot "$S/small.png" --size 200 120)
check "--size W H" test "$("$PY" -c "from PIL import Image; print(Image.open('$S/small.png').size)")" = "(200, 120)"
(cd "$W" && env -u DISPLAY "$BATCH" -q -5 0 torus.vtk -o "$S/torus_out" --snapshot "$S/no/such/dir/x.png" 2>"$S/bad.err")
rc=$?
check "an unwritable picture: status 3 and a message" test "$rc" = 3 -a -s "$S/bad.err"

# --- the contact sheet ------------------------------------------------------------
out=$(cd "$W" && env -u DISPLAY "$BATCH" -5 0 torus.vtk -o "$S/torus_out" --views "$S/sheet.png" --size 200 150 \
    --surface --snapshot "$S/side.png" --turn 0 90 2>"$S/sheet.err")
rc=$?
check "a contact sheet with DISPLAY unset: status 0, nothing on stderr" test "$rc" = 0 -a ! -s "$S/sheet.err"
check "the summary names the sheet and the snapshot" \
    eval 'grep -qxF "  wrote $S/sheet.png" <<<"$out" && grep -qxF "  wrote $S/side.png" <<<"$out"'
# Four views of 200 x 150 in two rows and columns, 4 pixels apart, under a
# caption band of lines of 17 pixels and margins of 6: the model and the
# view, then the run (scheme, method, threshold, kind, spacing, survivors)
# broken into lines of the sheet's width, three of them here.
check "the sheet is 2 x 2 views under the caption" \
    test "$("$PY" -c "from PIL import Image; print(Image.open('$S/sheet.png').size)")" = "(404, $((304 + 4 * 17 + 12)))"
BAND=$((4 * 17 + 12))
# The side view of the sheet (top right) is the snapshot turned 90 degrees,
# but for its label in the top-left corner.
sheet_side_is_snapshot() {
    "$PY" - "$S/sheet.png" "$S/side.png" "$BAND" <<'PYEOF'
import sys
import numpy as np
from PIL import Image
sheet = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)
side = np.asarray(Image.open(sys.argv[2]).convert("RGB")).astype(int)
band = int(sys.argv[3])
tile = sheet[band:band + 150, 204:404]
d = np.abs(tile - side).max(axis=2) > 16
d[:24, :80] = False  # the label
sys.exit(0 if not d.any() and (side < 200).any() else 1)
PYEOF
}
check "a view of the sheet is the snapshot with the same turn" sheet_side_is_snapshot
check "the caption is written on the sheet" \
    "$PY" -c "import sys,numpy as np;from PIL import Image;a=np.asarray(Image.open('$S/sheet.png').convert('L'));sys.exit(0 if (a[:$BAND]<128).sum()>200 else 1)"
(cd "$W" && env -u DISPLAY "$BATCH" -q -5 0 torus.vtk -o "$S/torus_out" --surface 2>"$S/extras.err")
rc=$?
check "--surface without a picture: status 1 and a message" test "$rc" = 1 -a -s "$S/extras.err"
(cd "$W" && env -u DISPLAY "$BATCH" -q -5 0 torus.vtk -o "$S/torus_out" --views "$S/no/such/dir/s.png" 2>"$S/bad.err")
rc=$?
check "an unwritable sheet: status 3 and a message" test "$rc" = 3 -a -s "$S/bad.err"

# --- the run's skeleton, the fitted camera, the legend's range ------------------------
# A collapse run pruned to curves: its importance is non-zero almost
# everywhere, so the window's importance view paints the object solid; the
# run's own threshold shows the pruned skeleton only, in several colours.
collapse() {
    local name=$1
    shift
    (cd "$W" && env -u DISPLAY "$BATCH" -q -5 0 tjunction.vtk -o "$S/out_collapse" --collapse 1 --prune 0.03 --curve \
        --snapshot "$S/$name.png" --size 300 300 "$@")
}
collapse collapse_imp --view importance || fail "snapshot of a collapse run"
collapse collapse_run --view importance --imp-thr run --fit --surface || fail "snapshot with --imp-thr run"
collapse collapse_radius --view radius --fit || fail "snapshot with --view radius"
check "the collapse's importance at the start threshold covers the object" gt "$(stat_of "$S/collapse_imp.png" blue)" 0.05
check "--imp-thr run draws the skeleton only" \
    gt 0.02 "$("$PY" -c "print($(stat_of "$S/collapse_run.png" blue) + $(stat_of "$S/collapse_run.png" other))")"
check "--imp-thr run colours the skeleton over the whole ramp" test "$("$PY" "$PIXELS" hues "$S/collapse_run.png")" -ge 4
check "--view radius draws the skeleton in several colours, shaded" \
    eval 'test "$("$PY" "$PIXELS" hues "$S/collapse_radius.png")" -ge 3 && gt "$(stat_of "$S/collapse_radius.png" other)" 0.005'
# --fit: the surface spans about 90 % of the picture along one side, centred.
for turn in "0 0" "30 25"; do
    (cd "$W" && env -u DISPLAY "$BATCH" -q -5 0 torus.vtk -o "$S/torus_out" --surface --size 300 200 --turn $turn \
        --snapshot "$S/start.png") &&
        (cd "$W" && env -u DISPLAY "$BATCH" -q -5 0 torus.vtk -o "$S/torus_out" --surface --size 300 200 --turn $turn \
            --snapshot "$S/fit.png" --fit) || fail "snapshots with and without --fit"
    check "--fit fills the picture with the model, centred (turn $turn)" \
        fitted "$S/fit.png" "$S/start.png" 0.86 0.96 0.03 0.2
done
# The legend states the range drawn: above the ramp's top (0.01) every cube
# is red and so is the whole bar; at the start threshold the bar starts at
# the least importance the thinning left (about 0.005 here, green).
snap 0 legend_high --view importance --imp-thr 0.012 --legend --size 400 400 || fail "snapshot with a legend"
snap 0 legend_low --view importance --legend --size 400 400 || fail "snapshot with a legend"
legend_bar() {  # legend_bar FILE: "<reddest share of the bar> <bluest>" of the strip's colours
    "$PY" - "$1" <<'PYEOF'
import sys
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)
h, w, _ = a.shape
strip = a[: h // 2, w - 110:]
colour = (strip.max(axis=2) - strip.min(axis=2)) > 60
r, b = strip[..., 0], strip[..., 2]
red = (colour & (r > b + 60)).sum() / max(1, colour.sum())
blue = (colour & (b > r + 60)).sum() / max(1, colour.sum())
print("%.3f %.3f" % (red, blue))
PYEOF
}
check "a threshold above the ramp: the bar is red only" eval '[ "$(legend_bar "$S/legend_high.png")" = "1.000 0.000" ]'
check "the start threshold: the bar runs from the least value drawn to red" \
    eval 'read -r red blue <<<"$(legend_bar "$S/legend_low.png")"; gt "$red" 0.05 && gt 0.9 "$red"'

# The drags below turn the window's camera: 200 pixels right is
# 200 / 801 * 180 degrees about the screen's vertical axis, then 100 pixels
# down 100 / 801 * 180 degrees about its horizontal axis.
TURN_Y=44.943820
TURN_X=22.471910
# The plain flux leaves the density buffer empty: the density and velocity
# views are compared on the curvature-corrected flux (method 1).
for v in skeleton importance; do
    snap 0 "$v" --view "$v" || fail "snapshot of the $v view"
done
for v in density velocity; do
    snap 1 "$v" --view "$v" || fail "snapshot of the $v view"
done
snap 0 turned --view importance --turn "$TURN_X" "$TURN_Y" || fail "turned snapshot"
snap 0 turned_off --view importance --turn "$TURN_X" "$(echo "$TURN_Y + 1" | bc -l)" || fail "turned snapshot, 1 degree off"
snap 0 high --view importance --imp-thr 0.01 || fail "snapshot with a high --imp-thr"
snap 0 surface --surface || fail "snapshot with the surface"
snap 0 surface_opaque --surface --opacity 1 || fail "snapshot with an opaque surface"
snap 0 extras --view importance --surface --legend || fail "snapshot with the surface and the legend"
snap 0 extras_turned --view importance --surface --legend --turn "$TURN_X" "$TURN_Y" ||
    fail "turned snapshot with the surface and the legend"

# shown NAME: polls the window (10 s at most) until it shows the snapshot NAME.
shown() {
    for _ in $(seq 25); do
        shot "$S/win_$1.png" && same "$S/$1.png" "$S/win_$1.png" && return 0
    done
    return 1
}
thr_lines() { grep -c '^Importance thr: ' "$W/out.log"; }
thr_at_least() { [ "$(thr_lines)" -ge "$1" ]; }

# --- the same pictures in the real window -------------------------------------------
start_xvfb 1280x1024
start_app "$W" -5 0 tjunction.vtk
check "window appears" find_window 'Ruzir | avededazo'
[ -n "$WIN" ] || { echo "FAIL: no window"; cat "$W/out.log" "$W/err.log"; exit 1; }
xdotool windowfocus --sync "$WIN" 2>/dev/null || true
check "the skeleton snapshot is the window's picture" shown skeleton
keys s
check "the surface snapshot is the window's picture with 's'" shown surface
keys s t
check "the importance snapshot is the window's picture" shown importance
keys s l
check "the snapshot with surface and legend is the window's picture with 's' and 'l'" shown extras
keys s l
# 600 steps of 1e-5 hide the least important cubes (all are above 0.005);
# the snapshot takes the threshold the window printed.
xdotool key --window "$WIN" --repeat 600 --delay 1 plus 2>/dev/null || true
wait_for 60 thr_at_least 600 || fail "600 threshold lines"
thr=$(grep '^Importance thr: ' "$W/out.log" | tail -1 | sed 's/^Importance thr: //')
snap 0 thr --view importance --imp-thr "$thr" || fail "snapshot with --imp-thr $thr"
check "the snapshot at the window's threshold $thr is the window's picture" shown thr
check "--imp-thr hides the cubes below it" \
    gt "$(stat_of "$S/thr.png" white)" "$(stat_of "$S/importance.png" white)"
# Back to the start threshold: it never falls below one step, 1e-5 in
# single precision.
xdotool key --window "$WIN" --repeat 700 --delay 1 minus 2>/dev/null || true
wait_for 60 thr_at_least 1300 || fail "700 more threshold lines"
last_thr=$(grep "^Importance thr: " "$W/out.log" | tail -1)
check "the threshold is back at its start value ($last_thr)" \
    test "$last_thr" = "Importance thr: 9.9999997e-06"
drag 1 300 400 500 400
drag 1 400 300 400 400
check "the turned snapshot is the window's picture after the drags" shown turned
keys s l
check "the turned snapshot with surface and legend is the window's picture" shown extras_turned
keys s l
keys q
app_ended

start_app "$W" -5 1 tjunction.vtk
check "window appears (method 1)" find_window 'Ruzir | avededazo'
[ -n "$WIN" ] || { echo "FAIL: no window"; cat "$W/out.log" "$W/err.log"; exit 1; }
xdotool windowfocus --sync "$WIN" 2>/dev/null || true
keys t i d
check "the density snapshot is the window's picture" shown density
keys d v
check "the velocity snapshot is the window's picture" shown velocity
keys q
app_ended

check "the views differ from each other" unlike "$S/skeleton.png" "$S/win_importance.png"
check "the tolerance catches a camera one degree off" unlike "$S/turned_off.png" "$S/win_turned.png"
check "the turned picture differs from the start camera's" unlike "$S/turned.png" "$S/win_importance.png"
check "the density view draws something" gt 0.999 "$(stat_of "$S/density.png" white)"
check "the velocity view draws something" gt 0.999 "$(stat_of "$S/velocity.png" white)"
check "a high --imp-thr hides more" gt "$(stat_of "$S/high.png" white)" "$(stat_of "$S/thr.png" white)"
check "the surface changes the picture" unlike "$S/skeleton.png" "$S/surface.png"
check "an opaque surface hides the skeleton" \
    gt "$(stat_of "$S/surface.png" blue)" "$(echo "$(stat_of "$S/surface_opaque.png" blue) + 0.01" | bc -l)"

[ -z "${SNAPSHOT_SHOTS:-}" ] || cp "$S"/*.png "$SNAPSHOT_SHOTS/"
if [ "$GUI_FAILS" -ne 0 ]; then
    echo "$GUI_FAILS check(s) failed"
    exit 1
fi
echo "all snapshot checks passed"
