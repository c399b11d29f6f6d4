#!/usr/bin/env bash
# fluxskel-batch under faults: killed (SIGKILL, SIGTERM) while it writes each
# of its files, a full file system and a file-size limit, links under every
# output name (--dump, --collapse, --json, --snapshot, --graph, --labels), two
# runs into one folder, an address-space limit too small for
# the model, and the inputs it must refuse in one line. Whatever happens, a
# file under a final name is complete (byte for byte the file of an
# undisturbed run) or absent.
# Usage: bash tests/robust_outputs_test.sh BUILD_DIR
set -u
BUILD=$(cd "${1:?usage: robust_outputs_test.sh BUILD_DIR}" && pwd)
BATCH=$BUILD/tools/fluxskel-batch
SHAPES=$BUILD/tools/fluxskel-shapes
. "$(dirname "${BASH_SOURCE[0]}")/cli_lib.sh"
test_folder fluxskel-robust-test
MOUNTED=""
cleanup() {
    local status=$?
    [ -n "$MOUNTED" ] && umount "$MOUNTED" 2>/dev/null
    test_folder_end "$status"
}
trap cleanup EXIT

require_built "$BATCH" "$SHAPES"
command -v python3 >/dev/null || { echo "FAIL: python3 is needed"; exit 1; }
cd "$T" || exit 1
"$SHAPES" torus 40 t40.vtk >/dev/null && "$SHAPES" torus 128 t128.vtk >/dev/null ||
    { echo "FAIL: fluxskel-shapes"; exit 1; }

DUMP="importance.fld skeleton.nrrd importance.nrrd distance.nrrd flux.nrrd logdensity.nrrd velocity.nrrd feature.nrrd"
# Every file of $DUMP present in $1 equals the one in the reference folder $2.
complete_or_absent() {
    local f
    for f in $DUMP; do
        [ -e "$1/$f" ] || continue
        cmp -s "$1/$f" "$2/$f" || { echo "     partial or wrong: $1/$f"; return 1; }
    done
}
all_complete() {
    local f
    for f in $DUMP; do cmp -s "$1/$f" "$2/$f" || { echo "     missing or wrong: $1/$f"; return 1; }; done
}
no_temporaries() { [ -z "$(ls -A "$1" | grep '^\.fluxskel-batch-')" ]; }
no_lock_file() { [ ! -e "$1/.fluxskel-batch.lock" ]; }
stderr_has() { grep -qF -- "$1" run.err; }

run -q --threads 2 --dump -5 0 t40.vtk -o ref40
check "reference run (torus 40, --dump): status 0" test "$RC" = 0
run -q --threads 2 --dump -5 0 t128.vtk -o ref128
check "reference run (torus 128, --dump): status 0" test "$RC" = 0
check "a finished run leaves no temporary and no lock file" eval 'no_temporaries ref128 && no_lock_file ref128'

# --- killed while writing each file ---------------------------------------------------
# The run is killed as soon as one output's temporary file or the output
# itself appears, so every output is hit in turn (a writer that wrote in
# place would be caught with a partial file; the smallest temporaries may
# already be renamed).
HITS=0
kill_while_writing() {  # SIGNAL OUTPUT FOLDER: status in $KRC
    "$BATCH" -q --threads 2 --dump -5 0 t128.vtk -o "$3" >/dev/null 2>"$3.err" &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        if compgen -G "$3/.fluxskel-batch-??????.$2" >/dev/null; then
            HITS=$((HITS + 1))
            break
        fi
        [ -e "$3/$2" ] && break
        sleep 0.002
    done
    kill -"$1" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    KRC=$?
}
for sig in TERM KILL; do
    for name in $DUMP; do
        dir=k_${sig}_$name
        kill_while_writing "$sig" "$name" "$dir"
        check "SIG$sig while writing $name: no partial file under a final name" complete_or_absent "$dir" ref128
        if [ "$sig" = TERM ]; then
            check "SIGTERM while writing $name: the temporaries and the lock file are removed" \
                eval "no_temporaries $dir && no_lock_file $dir"
            check "SIGTERM while writing $name: the run ends by the signal" eval '[ "$KRC" = 143 ] || [ "$KRC" = 0 ]'
        else
            run -q --threads 2 --dump -5 0 t128.vtk -o "$dir"
            check "after SIGKILL while writing $name: the next run succeeds and sweeps the temporaries" \
                eval "[ $RC = 0 ] && no_temporaries $dir && all_complete $dir ref128"
        fi
    done
done
echo "     (${HITS} of 16 kills came while an output's temporary file existed)"

# --- a full file system, a file-size limit ------------------------------------------
full_disk_checks() {  # LABEL FOLDER REASON
    check "$1: status 3" test "$RC" = 3
    check "$1: the reason on stderr, also with -q" stderr_has "$3"
    check "$1: no partial file, no temporary" eval "complete_or_absent $2 ref40 && no_temporaries $2"
}
# One thread writes the files in turn (their flushes on a flusher's thread),
# more write them at once.
for t in 1 2; do
    mkdir -p small
    if mount -t tmpfs -o size=1m tmpfs small 2>/dev/null; then
        MOUNTED=$T/small
        run -q --threads $t --dump -5 0 t40.vtk -o small/out
        full_disk_checks "$t thread(s), a full 1 MiB file system" small/out "No space left on device"
        umount small && MOUNTED=""
    else
        echo "     (no tmpfs can be mounted here: the full file system is the file-size limit below)"
    fi
    (ulimit -f 600 && "$BATCH" -q --threads $t --dump -5 0 t40.vtk -o fsize$t >run.out 2>run.err)
    RC=$?
    full_disk_checks "$t thread(s), files limited to 600 KiB (velocity.nrrd is larger)" fsize$t "File too large"
    (ulimit -f 100 && "$BATCH" -q --threads $t -5 0 t40.vtk -o fsize1_$t >run.out 2>run.err)
    RC=$?
    full_disk_checks "$t thread(s), importance.fld larger than the limit" fsize1_$t "cannot write fsize1_$t/importance.fld"
    check "$t thread(s), importance.fld larger than the limit: nothing written" test -z "$(ls fsize1_$t)"
done

# --- links under every output name ------------------------------------------------------
links_replaced() {  # FOLDER NAME...: each NAME was a link to ../victim_NAME
    local dir=$1 ok=0 n
    shift
    for n in "$@"; do
        [ "$(cat "victim_$n")" = precious ] || { echo "     written through: $dir/$n"; ok=1; }
        [ -f "$dir/$n" ] && [ ! -L "$dir/$n" ] || { echo "     not replaced: $dir/$n"; ok=1; }
    done
    return $ok
}
plant_links() {  # FOLDER NAME...
    local dir=$1 n
    shift
    mkdir -p "$dir"
    for n in "$@"; do
        echo precious >"victim_$n"
        ln -sf "../victim_$n" "$dir/$n"
    done
}
plant_links lnk $DUMP summary.json
run -q --threads 2 --dump -5 0 t40.vtk -o lnk --json lnk/summary.json
check "links under every --dump output and the JSON file: status 0" test "$RC" = 0
check "links under every --dump output and the JSON file: replaced, the targets untouched" \
    links_replaced lnk $DUMP summary.json
check "the outputs written in place of the links are the reference's" all_complete lnk ref40
plant_links lnkc density.nrrd
run -q --threads 2 --collapse 1 -5 0 t40.vtk -o lnkc
check "--collapse: a link named density.nrrd is replaced, its target untouched" \
    eval '[ "$RC" = 0 ] && links_replaced lnkc density.nrrd'
if "$BATCH" --help | grep -q -- --snapshot && "$BATCH" -q -5 0 t40.vtk -o snapprobe --snapshot snapprobe/p.png \
    >/dev/null 2>&1; then
    plant_links lnks snap.png
    run -q --threads 2 -5 0 t40.vtk -o lnks --snapshot lnks/snap.png
    check "--snapshot: a link named like the picture is replaced, its target untouched" \
        eval '[ "$RC" = 0 ] && links_replaced lnks snap.png'
fi
plant_links lnkg g.swc g.vtp g.json g.csv
run -q --threads 2 -5 0 t40.vtk -o lnkg --graph lnkg/g.swc --graph lnkg/g.vtp --graph lnkg/g.json --graph lnkg/g.csv
check "--graph: links named like the graph files are replaced, their targets untouched" \
    eval '[ "$RC" = 0 ] && links_replaced lnkg g.swc g.vtp g.json g.csv'
"$SHAPES" labels 32 lab.nrrd --count 3 --seed 1 >/dev/null
plant_links lnkb skeleton.nrrd importance.nrrd labels.tsv branches.csv
run -q --labels -5 0 lab.nrrd -o lnkb --graph lnkb/branches.csv
check "--labels: links under its outputs are replaced, their targets untouched" \
    eval '[ "$RC" = 0 ] && links_replaced lnkb skeleton.nrrd importance.nrrd labels.tsv branches.csv'
plant_links lnkl .fluxskel-batch.lock
run -q -5 0 t40.vtk -o lnkl
check "a link named like the lock file: refused (status 3) with a message, its target untouched" \
    eval '[ "$RC" = 3 ] && stderr_has "cannot open the lock file" && [ "$(cat victim_.fluxskel-batch.lock)" = precious ]'

# --- two runs into one folder -------------------------------------------------------------
"$BATCH" -q --threads 2 --dump -5 0 t128.vtk -o both >both.out 2>both.err &
FIRST=$!
while kill -0 "$FIRST" 2>/dev/null && [ ! -e both/.fluxskel-batch.lock ]; do sleep 0.002; done
run -q -5 0 t40.vtk -o both
kill -0 "$FIRST" 2>/dev/null
FIRST_ALIVE=$?
wait "$FIRST"
FIRST_RC=$?
check "a second run into a folder in use: status 3" test "$RC" = 3
check "a second run into a folder in use: says so" stderr_has "another run is writing into the output folder both"
check "a second run into a folder in use: refused while the first still runs" test "$FIRST_ALIVE" = 0
check "the first run is undisturbed" eval '[ "$FIRST_RC" = 0 ] && all_complete both ref128'
run -q --threads 2 --dump -5 0 t128.vtk -o both
check "once the first run has ended the folder is free again" test "$RC" = 0

# --- too little memory ---------------------------------------------------------------------
# AddressSanitizer reserves terabytes of address space: no limit can apply.
if ldd "$BATCH" | grep -q libasan; then
    echo "     (sanitizer build: the address-space limit is not tested)"
else
    "$SHAPES" ball 512 b512.vtk >/dev/null
    start=$(date +%s.%N)
    (ulimit -v 2000000 && "$BATCH" -q -5 0 b512.vtk -o mem >run.out 2>run.err)
    RC=$?
    end=$(date +%s.%N)
    echo "     (512^3 under a 2 GB address-space limit refused after $(python3 -c "print(f'{$end - $start:.3f}')") s)"
    check "512^3 under ulimit -v 2000000: status 5" test "$RC" = 5
    check "512^3 under ulimit -v 2000000: one line with the estimate and the limit" eval \
        '[ "$(wc -l <run.err)" = 1 ] && stderr_has "not enough memory: skeletonizing 516 x 516 x 516 voxels" &&
         stderr_has "needs about 2.0 GiB" && stderr_has "address-space limit (ulimit -v) is 1.9 GiB"'
    check "512^3 under ulimit -v 2000000: no output" test -z "$(ls mem)"
    rm -f b512.vtk
fi

# --- inputs refused in one line --------------------------------------------------------------
refused() {  # DESCRIPTION STATUS TEXT ARGS...: TEXT on stderr (or stdout), also with -q
    local what=$1 want=$2 text=$3
    shift 3
    run -q "$@"
    if [ "$RC" = "$want" ] && grep -qF -- "$text" run.err run.out; then pass "$what"; else
        fail "$what"
        echo "     status $RC, stdout: $(head -c 300 run.out), stderr: $(head -c 300 run.err)"
    fi
}
mkdir folder.vtk
refused "a folder as the model" 2 "folder.vtk is a folder, not a model file" -5 0 folder.vtk -o in1
mkfifo pipe.nrrd
refused "a named pipe as the model (never waits for a writer)" 2 "pipe.nrrd is a named pipe, not a model file" \
    -5 0 pipe.nrrd -o in2
ln -s /dev/zero zero.vtk
refused "a device as the model" 2 "zero.vtk is a device, not a model file" -5 0 zero.vtk -o in3

avs() {  # TYPE: a 4 x 4 x 4 AVS field of that type word
    printf '# AVS\nndim=3\ndim1=4\ndim2=4\ndim3=4\nnspace=3\nveclen=1\ndata=%s\nfield=uniform\n\n\n' "$1"
    head -c 256 /dev/zero | tr '\0' '\377'
}
avs float >float.fld
refused "an AVS field of floats" 2 "float.fld holds AVS field data=float samples; only byte samples can be read" \
    -5 0 float.fld -o in4
avs $'fl\033[2Joat' >esc.fld
refused "an AVS type word with control characters is printed escaped" 2 'data=fl\x1b[2Joat samples' -5 0 esc.fld -o in5
check "... and no raw escape character reaches the terminal" eval '! grep -q $'"'"'\033'"'"' run.err run.out'
{
    printf '# vtk DataFile Version 3.0\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 4 4 4\n'
    printf 'ORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA 64\nSCALARS s float 1\nLOOKUP_TABLE default\n'
    head -c 256 /dev/zero
} >float.vtk
refused "a VTK file of float scalars" 2 "float.vtk holds VTK scalars of type float" -5 0 float.vtk -o in6

python3 - <<'EOF'
import struct
# A binary field whose depth is 2^32 + 21: its low 32 bits alone read as 21.
with open("deep.dat", "wb") as f:
    f.write(b"\0" + struct.pack("<qqq", 2**32 + 21, 4, 4) + b"\1" * (21 * 16))
EOF
refused "a binary field depth of 2^32 + 21" 2 "the binary field's depth 4294967317 does not fit 32 bits" \
    -5 0 deep.dat -o in7
"$SHAPES" ball 16 seeds.dat --seeds 2 >/dev/null
python3 - <<'EOF'
import struct
# The last seed's vector (the file's last 12 bytes): finite, but its flux overflows.
data = bytearray(open("seeds.dat", "rb").read())
data[-12:] = struct.pack("<fff", 3e38, 0.0, 0.0)
open("seeds.dat", "wb").write(bytes(data))
EOF
refused "a seed vector of 3e38" 2 "seed 1 has the vector (z, y, x) = (3e+38, 0, 0)" -5 0 seeds.dat -o in8
{
    printf 'NRRD0004\ntype: uint8\ndimension: 3\nsizes: 8 8 8\nspace: RAS\n'
    printf 'space directions: (1,0,0) (0,1,0)\nencoding: raw\n\n'
    head -c 512 /dev/zero
} >geom.nrrd
refused "NRRD space directions that do not parse" 2 "readNRRD: bad space directions '(1,0,0) (0,1,0)'" \
    -5 0 geom.nrrd -o in9
refused "a missing model named with control characters is printed escaped" 2 \
    'No volume could be loaded from evil\x1b]0;owned\x07.vtk.' -5 0 $'evil\033]0;owned\007.vtk' -o in10
check "... and no raw escape character reaches the terminal" eval '! grep -q $'"'"'\033'"'"' run.err run.out'

# Sizes beyond int: read as int they would load as a width of 1.
printf 'ndim=3\ndim1=4294967297\ndim2=1\ndim3=1\nnspace=3\nveclen=1\ndata=byte\nfield=uniform\n\f\f\001' >wide.fld
refused "an AVS dim1 of 2^32 + 1" 2 "wide.fld: the AVS field's dim1 4294967297 does not fit 32 bits" -5 0 wide.fld -o in11
{
    printf '# vtk DataFile Version 3.0\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 1 4294967297 1\n'
    printf 'ORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA 1\nSCALARS s unsigned_char\nLOOKUP_TABLE default\n\001'
} >wide.vtk
refused "a '#'-titled VTK width of 2^32 + 1" 2 "wide.vtk: the VTK file's DIMENSIONS width 4294967297 does not fit 32 bits" \
    -5 0 wide.vtk -o in12
ln -s nowhere.nhdr dangling.nhdr
refused "a link whose target is missing" 2 "dangling.nhdr is a link to nowhere.nhdr, which does not exist" \
    -5 0 dangling.nhdr -o in13
python3 - <<'EOF'
import struct, zlib
# gzip data holding every sample, with a wrong CRC-32, and without their trailer.
head = b"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 8 8 8\nencoding: gzip\n\n"
z = zlib.compressobj(6, zlib.DEFLATED, 31)
data = z.compress(b"\1" * 512) + z.flush()
open("crc.nrrd", "wb").write(head + data[:-8] + bytes([data[-8] ^ 1]) + data[-7:])
open("trailer.nrrd", "wb").write(head + data[:-8])
# An 8-bit TIFF stack of 4 pages of 4 x 4 whose third page's directory is cut.
pages, body, offsets = 4, b"", []
for p in range(pages):
    offsets.append(8 + len(body))
    body += bytes([255 if p else 0]) * 16
out = bytearray(b"II*\0" + struct.pack("<I", 8 + len(body)) + body)
for p in range(pages):
    tags = [(256, 3, 4), (257, 3, 4), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, offsets[p]),
            (277, 3, 1), (278, 3, 4), (279, 4, 16)]
    ifd = len(out)
    if p == 2:
        cut = ifd + 6
    out += struct.pack("<H", len(tags))
    for tag, kind, value in tags:
        out += struct.pack("<HHII", tag, kind, 1, value)
    out += struct.pack("<I", ifd + 2 + 12 * len(tags) + 4 if p + 1 < pages else 0)
open("cut.tif", "wb").write(bytes(out[:cut]))
EOF
refused "gzip data with a wrong checksum" 2 "readNRRD: the gzip data fail their checksum" -5 0 crc.nrrd -o in14
refused "gzip data without their checksum" 2 "readNRRD: the gzip data end before their checksum" -5 0 trailer.nrrd -o in15
refused "a TIFF stack whose chain of pages is cut" 2 "readTIFFStack: page 3 cannot be read (the chain of pages is cut" \
    -5 0 cut.tif -o in16
# The reader follows the file's own name, not its folder's.
mkdir proj.fld.d && "$SHAPES" ball 12 proj.fld.d/scan.vtk >/dev/null
run -5 0 proj.fld.d/scan.vtk -o in17
check "a folder named .fld holds a VTK file: read as VTK" \
    grep -q "^readVTKField: loading volume of dimensions: 12 12 12.$" run.out

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" = 0 ]
