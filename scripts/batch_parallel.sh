#!/usr/bin/env bash
# Smooths every image of a folder with GNU parallel, one nldiff process per image. The raw
# outputs have fixed names (filter.out, filterR.out ...), so every job runs in a working
# directory of its own; ImageMagick converts to raw doubles (values as in the 8-bit file,
# 0..255) and back to PNG.
#   usage: scripts/batch_parallel.sh [-j JOBS] INPUT_DIR OUTPUT_DIR FILTER_ARGUMENTS...
# FILTER_ARGUMENTS are nldiff's arguments up to and including the data type, for example
#   2d isotrop 9.57e-6 4 0.00196 peronamalik 6.5e6 grey
# Step and scales are in units of h = 1/(width - 1): use images of one width, or see README.
# The exit status is the number of images that failed (at most 101), 0 when all went well.
# NLDIFF names the program (default: nldiff on the PATH, else build/release/nldiff).
# Each job runs on the CPUs divided by JOBS threads (one per job without -j: parallel runs a job
# per CPU); NLDIFF_THREADS, if set, gives the count instead.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
raw=(-depth 64 -define quantum:format=floating-point -define quantum:scale=257 -endian LSB)

# One image: smooth_one INPUT_FILE OUTPUT_DIR FILTER_ARGUMENTS...
smooth_one() {
    local input=$1 outdir=$2
    shift 2
    local type=${!#} name width height
    name=$(basename "${input%.*}")
    work=$(mktemp -d "$outdir/.work-$name.XXXXXX")
    trap 'rm -rf "$work"' EXIT # each image is a process of its own
    width=$(identify -format '%w' "${input}[0]")
    height=$(identify -format '%h' "${input}[0]")
    if [ "$type" = grey ]; then
        convert "${input}[0]" -colorspace gray "${raw[@]}" "gray:$work/in.raw"
        (cd "$work" && "$NLDIFF" "$@" binaryfile in.raw "$width" "$height" >nldiff.log) || {
            cat "$work/nldiff.log" >&2
            echo "$input: nldiff failed" >&2
            return 1
        }
        convert -size "${width}x$height" "${raw[@]}" "gray:$work/filter.out" -depth 8 \
            "$outdir/$name.png"
    else
        convert "${input}[0]" -colorspace sRGB -alpha off "${raw[@]}" -separate +adjoin \
            "gray:$work/in%d.raw"
        (cd "$work" && "$NLDIFF" "$@" binaryfile in0.raw in1.raw in2.raw "$width" "$height" \
            >nldiff.log) || {
            cat "$work/nldiff.log" >&2
            echo "$input: nldiff failed" >&2
            return 1
        }
        convert -size "${width}x$height" "${raw[@]}" "gray:$work/filterR.out" \
            "gray:$work/filterG.out" "gray:$work/filterB.out" -combine -depth 8 \
            "$outdir/$name.png"
    fi
}

if [ "${1:-}" = --one ]; then
    shift
    smooth_one "$@"
    exit
fi

jobs=()
per_job=1
if [ "${1:-}" = -j ]; then
    jobs=(-j "$2")
    # The CPUs this process may use, shared among the jobs.
    if [[ $2 =~ ^[1-9][0-9]*$ ]]; then
        per_job=$(($(nproc) / $2))
        [ "$per_job" -ge 1 ] || per_job=1
    fi
    shift 2
fi
export NLDIFF_THREADS=${NLDIFF_THREADS:-$per_job}
if [ $# -lt 3 ]; then
    sed -n '2,13s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
indir=$1
outdir=$2
shift 2
if [ -z "${NLDIFF:-}" ]; then
    NLDIFF=$(command -v nldiff || echo "$here/build/release/nldiff")
fi
if [ ! -x "$NLDIFF" ]; then
    echo "$NLDIFF: no program; put nldiff on the PATH or name it in NLDIFF" >&2
    exit 2
fi
NLDIFF=$(realpath "$NLDIFF")
export NLDIFF
mkdir -p "$outdir"
outdir=$(cd "$outdir" && pwd)

shopt -s nullglob nocaseglob
inputs=("$indir"/*.{png,jpg,jpeg,tif,tiff,pgm,ppm,pnm})
if [ ${#inputs[@]} -eq 0 ]; then
    echo "no images in $indir" >&2
    exit 1
fi
parallel "${jobs[@]}" --will-cite "$0" --one {} "$outdir" "$@" ::: "${inputs[@]}"
