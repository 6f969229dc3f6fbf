#!/usr/bin/env bash
# Times the filter jobs of the README's benchmark table with nldiff_plain and nldiff of one
# build and prints, per job and program: nanoseconds per pixel (per pixel and channel for
# colour) and iteration, that time in image copies, the peak resident memory per pixel, and
# the speed-up of nldiff over nldiff_plain.
#
# The time of an iteration is (time of K iterations - time of 0 iterations) / K, so that reading
# and writing the image do not count; each time is the processor time (user and system) of the
# run, the median of RUNS runs, the two programs alternating. An image copy is one read and one
# write of a double, timed by a copy loop over arrays of twice the size of the last-level cache
# each, in the same run.
#
# Usage: bench/filters.sh BUILD_DIR [RUNS]     (RUNS defaults to 3)
#        bench/filters.sh --quick BUILD_DIR     (small images, one run: checks that it works)
set -euo pipefail

quick=false
if [ "${1:-}" = --quick ]; then
    quick=true
    shift
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 [--quick] BUILD_DIR [RUNS]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
runs=${2:-3}
$quick && runs=1
helper="$build/nldiff_filterbench"
for program in nldiff nldiff_plain nldiff_filterbench; do
    if [ ! -x "$build/$program" ]; then
        echo "$0: no program $build/$program (cmake --build $1 --target $program)" >&2
        exit 2
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/nldiff-filters.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The jobs: name | image sizes | channels | K plain | K fast | arguments before the data type
# (K stands for the iteration count) | data type and optional "presmooth".
if $quick; then
    s2=128 s3=24 sa=64
else
    s2=1024 s3=128 sa=512
fi
jobs=(
    "grey2d|$s2 $s2|1|4|40|2d isotrop 5e-6 K 0.002 peronamalik 1e4|grey"
    "colour2d|$s2 $s2|3|2|20|2d isotrop 5e-6 K 0.002 peronamalik 1e4|RGBnormGradients"
    "grey3d|$s3 $s3 $s3|1|3|30|3d isotrop 5e-5 K 0.01 tukey 1000|grey"
    "aniso2d|$sa $sa|1|4|20|2d anisotrop 2e-5 K 0.004 0.008 peronamalik 1e4 linear|grey"
    "presmooth|$s2 $s2|1|1|1|2d isotrop 5e-6 K 0.002 linear|grey presmooth"
)

# Twice the last-level cache per array, or 128 MiB where its size is unknown.
llc=$(getconf LEVEL3_CACHE_SIZE 2>/dev/null || echo 0)
[ "${llc:-0}" -gt 0 ] 2>/dev/null || llc=$((64 * 1024 * 1024))
copy_mib=$((2 * llc / 1024 / 1024))
$quick && copy_mib=64
copy_ns=$("$helper" copy "$copy_mib")

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# run PROGRAM ARGUMENTS...: one measured run; prints "seconds peak_KiB"; stops on a failure.
run() {
    local result
    rm -f filter.out filterR.out filterG.out filterB.out
    result=$("$helper" measure "$@")
    set -- $result
    if [ "$3" -ne 0 ]; then
        echo "$0: a run ended with status $3" >&2
        exit 1
    fi
    echo "$1 $2"
}

printf 'copy of a double from and to main memory: %s ns (arrays of %d MiB)\n' "$copy_ns" "$copy_mib"
printf '%-10s %-13s %12s %10s %10s %9s\n' job program "ns/px/it" copies "B/px" speed-up
for job in "${jobs[@]}"; do
    IFS='|' read -r name sizes channels k_plain k_fast arguments datatype <<<"$job"
    set -- $sizes
    pixels=1
    for n in "$@"; do
        pixels=$((pixels * n))
    done
    files=()
    for c in $(seq "$channels"); do
        "$helper" image "$name$c.raw" "$c" $sizes
        files+=("$name$c.raw")
    done
    presmooth_only=false
    [[ $datatype == *presmooth ]] && presmooth_only=true
    declare -A seconds0=() secondsK=() peak=()
    for program in nldiff_plain nldiff; do
        seconds0[$program]=""
        secondsK[$program]=""
        peak[$program]=""
    done
    for _ in $(seq "$runs"); do
        for program in nldiff_plain nldiff; do
            k=$k_plain
            [ "$program" = nldiff ] && k=$k_fast
            # The baseline reads and writes the image without filtering it.
            base=(${arguments/ K / 0 } ${datatype% presmooth} binaryfile "${files[@]}" $sizes)
            full=(${arguments/ K / $k } $datatype binaryfile "${files[@]}" $sizes)
            read -r t0 _ < <(run "$build/$program" "${base[@]}")
            read -r tk rss < <(run "$build/$program" "${full[@]}")
            seconds0[$program]+="$t0 "
            secondsK[$program]+="$tk "
            peak[$program]+="$rss "
        done
    done
    declare -A ns=()
    for program in nldiff_plain nldiff; do
        k=$k_plain
        [ "$program" = nldiff ] && k=$k_fast
        $presmooth_only && k=1
        t0=$(tr ' ' '\n' <<<"${seconds0[$program]}" | grep . | median)
        tk=$(tr ' ' '\n' <<<"${secondsK[$program]}" | grep . | median)
        kib=$(tr ' ' '\n' <<<"${peak[$program]}" | grep . | median)
        ns[$program]=$(awk -v a="$t0" -v b="$tk" -v k="$k" -v n="$pixels" -v c="$channels" \
            'BEGIN { printf "%.2f", (b - a) / k / n / c * 1e9 }')
        copies=$(awk -v t="${ns[$program]}" -v c="$copy_ns" 'BEGIN { printf "%.1f", t / c }')
        bytes=$(awk -v r="$kib" -v n="$pixels" 'BEGIN { printf "%.1f", r * 1024 / n }')
        speedup=""
        if [ "$program" = nldiff ]; then
            speedup=$(awk -v p="${ns[nldiff_plain]}" -v f="${ns[nldiff]}" \
                'BEGIN { if (f > 0) printf "%.1f", p / f }')
        fi
        printf '%-10s %-13s %12s %10s %10s %9s\n' "$name" "$program" "${ns[$program]}" \
            "$copies" "$bytes" "$speedup"
    done
    unset seconds0 secondsK peak ns
    rm -f "${files[@]}"
done
echo "($runs runs per figure, median; colour figures per pixel and channel)"
