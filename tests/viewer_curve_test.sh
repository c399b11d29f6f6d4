#!/usr/bin/env bash
# The viewer's curve road and graph view in a real window under its own
# Xvfb, as a person uses them: --curve and --strength, ']' and '[' moving the
# branch strength (fewer skeleton pixels when stronger, all back at 0), 'g'
# drawing the graph in the legend's colours where the skeleton is, and the
# snapshots of --view graph and graph-radius, which must be the window's
# pictures.
# Usage: bash tests/viewer_curve_test.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: viewer_curve_test.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/viewer/gui_lib.sh"
trap gui_cleanup EXIT

FLUXSKEL=$BUILD/viewer/fluxskel
BATCH=$BUILD/tools/fluxskel-batch
SHAPES=$BUILD/tools/fluxskel-shapes
require_programs "$FLUXSKEL" "$BATCH" "$SHAPES"
require_tools
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

TITLE='Ruzir | avededazo'
W=$GUI_TMP/work
S=$GUI_TMP/snap
mkdir -p "$W" "$S"
# Blobs: balls and tubes whose curve skeleton has many spurs (109 branches
# unpruned at 64^3, 20 at strength 2).
"$SHAPES" blobs 64 "$W/blobs.vtk" >/dev/null || { echo "FAIL: fluxskel-shapes"; exit 1; }

graph_stat() { "$PY" "$PIXELS" graph "$@" | tr ' ' '\n'; }
gstat() {  # gstat KEY IMG [SKEL]
    local key=$1
    shift
    graph_stat "$@" | sed -n "s/^$key=//p"
}
differ_of() { "$PY" "$HERE/snapshot/compare.py" "$1" "$2" | tr ' ' '\n' | sed -n 's/^differ=//p'; }
same() { gt 0.001 "$(differ_of "$1" "$2")"; }
close() { gt 0.01 "$(diff_of "$1" "$2")"; }
apart() { gt "$(diff_of "$1" "$2")" 0.01; }

# --- refused options, before any display ---------------------------------------------
refused() {  # refused EXPECTED_STDERR ARGS...
    local want=$1 out rc
    shift
    out=$(env -u DISPLAY "$FLUXSKEL" "$@" 2>"$GUI_TMP/refused.err")
    rc=$?
    [ "$rc" = 1 ] && [ -z "$out" ] && [ "$(cat "$GUI_TMP/refused.err")" = "$want" ]
}
check "--strength without --curve: one line, status 1" \
    refused "fluxskel: --strength needs --curve (see --help)." -1 0 "$W/blobs.vtk" --strength 1
check "--strength not a number of 0 or more: one line, status 1" \
    refused "fluxskel: --strength needs a number of 0 or more, not '-2'." --curve --strength -2 -1 0 "$W/blobs.vtk"
help_names_them() {
    env -u DISPLAY "$FLUXSKEL" --help >/dev/null 2>"$GUI_TMP/help.err"
    grep -q "^  --curve  " "$GUI_TMP/help.err" && grep -q "^  --strength S  " "$GUI_TMP/help.err" &&
        grep -q "^  g  the skeleton's graph" "$GUI_TMP/help.err"
}
check "--help names --curve, --strength and the graph key" help_names_them

# --- the snapshots of the same runs -------------------------------------------------------
snap() {  # snap NAME STRENGTH ARGS...: a snapshot of the curve road without a display
    local name=$1 strength=$2
    shift 2
    (cd "$W" && env -u DISPLAY "$BATCH" -q -1 0 blobs.vtk --curve --strength "$strength" -o "$S/out_$name" \
        --snapshot "$S/$name.png" "$@")
}
snap skel0 0 || fail "snapshot of the unpruned curves"
snap skel2 2 || fail "snapshot of the curves at strength 2"
snap graph0 0 --view graph || fail "snapshot with --view graph"
snap graph0_legend 0 --view graph --legend || fail "snapshot with --view graph --legend"
snap radius0_legend 0 --view graph-radius --legend || fail "snapshot with --view graph-radius --legend"
(cd "$W" && env -u DISPLAY "$BATCH" -q -1 0 blobs.vtk --curve --strength 0 -o "$S/out_json" --graph "$S/g0.json") ||
    fail "the graph of the unpruned curves"
branches0=$("$PY" -c "import json; print(json.load(open('$S/g0.json'))['totals']['branches'])")
check "--view graph: branch lines on the skeleton's pixels, ends and junctions" \
    eval 'gt "$(gstat lines "$S/graph0.png")" 0.005 && gt "$(gstat ends "$S/graph0.png")" 0.001 &&
          gt "$(gstat junctions "$S/graph0.png")" 0.0005 && gt "$(gstat onskel "$S/graph0.png" "$S/skel0.png")" 0.97'
check "--view graph: the lines span the ramp" test "$("$PY" "$PIXELS" hues "$S/graph0.png")" -ge 4
check "--view graph --legend: the lines in the legend bar's colours" \
    gt "$(gstat inbar "$S/graph0_legend.png")" 0.97
check "graph-radius colours the branches otherwise" apart "$S/graph0_legend.png" "$S/radius0_legend.png"
snap sheet_run 2 --views "$S/sheet.png" --view graph --size 200 200 || fail "contact sheet with --view graph"
# Four tiles of 200 x 200 under the caption band, 4 pixels apart: each
# view of the graph has branch lines and ends.
sheet_tiles_drawn() {
    "$PY" - "$S/sheet.png" <<'PYEOF'
import sys
import numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)
top = a.shape[0] - 404
ok = True
for y0 in (top, top + 204):
    for x0 in (0, 204):
        t = a[y0 + 20 : y0 + 200, x0 : x0 + 200]
        r, g, b = t[..., 0], t[..., 1], t[..., 2]
        ends = ((r > 200) & (b > 200) & (g < 80)).mean()
        lines = ((t.max(axis=2) - t.min(axis=2)) > 100).mean() - ends
        ok = ok and ends > 0.0005 and lines > 0.002
sys.exit(0 if ok else 1)
PYEOF
}
check "--views with --view graph: every tile shows the graph" sheet_tiles_drawn

# --- the window: strength keys ---------------------------------------------------------------
start_xvfb 1280x1024
start_app "$W" --curve --strength 0 -1 0 blobs.vtk
check "window appears" find_window "$TITLE"
[ -n "$WIN" ] || { echo "FAIL: no window"; cat "$W/out.log" "$W/err.log"; exit 1; }
xdotool windowfocus --sync "$WIN" 2>/dev/null || true
check "the start strength on stdout" wait_for 30 grep -qxF "Branch strength: 0 (0 voxels pruned)" "$W/out.log"
check "the key summary names the strength keys and the graph" \
    wait_for 30 grep -qE "^Keys: .*g graph .*\] \[ branch strength up or down.* q quit; mouse: .*$" "$W/err.log"

# shown NAME: polls the window (10 s at most) until it shows the snapshot NAME.
shown() {
    for _ in $(seq 25); do
        shot "$GUI_TMP/win_$1.png" && same "$S/$1.png" "$GUI_TMP/win_$1.png" && return 0
    done
    return 1
}
check "the unpruned curves are the snapshot's" shown skel0
strength_lines() { grep -c '^Branch strength: ' "$W/out.log"; }
keys bracketright bracketright bracketright bracketright bracketright bracketright bracketright bracketright
check "']' eight times: strength 2, the library's --curve default, as the snapshot draws it" shown skel2
check "stronger: fewer skeleton pixels" \
    gt "$(stat_of "$GUI_TMP/win_skel0.png" blue)" "$("$PY" -c "print(1.2 * $(stat_of "$GUI_TMP/win_skel2.png" blue))")"
steps() {
    [ "$(strength_lines)" = 9 ] &&
        [ "$(grep '^Branch strength: ' "$W/out.log" | sed 's/^Branch strength: \([^ ]*\) (.*/\1/' | tr '\n' ' ')" = \
            "0 0.25 0.5 0.75 1 1.25 1.5 1.75 2 " ]
}
check "each step prints its strength without float noise" wait_for 5 steps
keys bracketleft bracketleft bracketleft bracketleft bracketleft bracketleft bracketleft bracketleft bracketleft
check "'[' back to 0 (and not below): every branch again" shown skel0
check "0 is the floor" wait_for 5 eval '[ "$(grep "^Branch strength: " "$W/out.log" | tail -2 | sort -u)" = \
    "Branch strength: 0 (0 voxels pruned)" ]'

# --- the window: the graph key -----------------------------------------------------------------
keys g
check "'g' is the graph view of the snapshots" shown graph0
check "'g' prints the graph's counts, those of its file" \
    wait_for 5 grep -qE "^Graph: branches by length, $branches0 branches, [0-9]+ ends, [0-9]+ junctions$" "$W/out.log"
keys l
check "'g' with 'l': the legend of the branch lengths, the lines in its colours" shown graph0_legend
keys g
check "'g' again: by mean radius" shown radius0_legend
keys l
keys bracketright bracketright bracketright bracketright bracketright bracketright bracketright bracketright
fewer_branches() {
    local last
    last=$(grep '^Graph: branches by mean radius' "$W/out.log" | tail -1 | sed 's/.*radius, \([0-9]*\) branches.*/\1/')
    [ "$(grep -c '^Graph: ' "$W/out.log")" = 10 ] && [ "$last" -lt "$branches0" ]
}
check "the graph is built again at each strength, with fewer branches at 2" wait_for 5 fewer_branches
shot "$GUI_TMP/graph2.png"
check "a graph of fewer branches draws fewer line pixels" \
    gt "$(gstat lines "$GUI_TMP/win_graph0.png")" "$(gstat lines "$GUI_TMP/graph2.png")"
keys g
check "'g' a third time: the graph off, the skeleton at strength 2" shown skel2
check "'Graph: off' on stdout" wait_for 5 grep -qxF "Graph: off" "$W/out.log"
keys s g
shot "$GUI_TMP/graph_surface.png"
check "the graph inside the translucent surface" eval \
    'gt "$(stat_of "$GUI_TMP/graph2.png" white)" "$("$PY" -c "print($(stat_of "$GUI_TMP/graph_surface.png" white) + 0.02)")" &&
     gt "$(gstat lines "$GUI_TMP/graph_surface.png")" 0.003'
keys q
app_ended
check "'q' ends with status 0" test "$APP_RC" = 0

# --- the default window: its stdout as without the keys' new road, the graph of sheets ------
start_app "$W" -1 0 blobs.vtk
check "default window appears" find_window "$TITLE"
[ -n "$WIN" ] || { echo "FAIL: no window"; cat "$W/out.log" "$W/err.log"; exit 1; }
check "the medial surface is drawn" wait_for 60 eval 'shot "$GUI_TMP/medial.png" && gt "$(stat_of "$GUI_TMP/medial.png" blue)" 0.01'
keys g
sheets_drawn() { shot "$GUI_TMP/medial_graph.png" && gt "$(gstat sheets "$GUI_TMP/medial_graph.png")" 0.01; }
check "'g' on a medial surface draws its sheets as grey points" wait_for 10 sheets_drawn
keys bracketright
check "']' prunes by level, not by strength" wait_for 5 grep -qE "^Pruning thr: .* \(level 1 of 20\)$" "$W/out.log"
check "no strength line without --curve" test "$(grep -c '^Branch strength' "$W/out.log")" = 0
keys q
app_ended

[ -z "${VIEWER_SHOTS:-}" ] || cp "$S"/*.png "$GUI_TMP"/*.png "$VIEWER_SHOTS/" 2>/dev/null
echo "$GUI_FAILS failure(s)"
[ "$GUI_FAILS" = 0 ]
