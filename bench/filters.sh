#!/usr/bin/env bash
# Times the filter jobs of the README's benchmark table with nldiff_plain, and with nldiff on one
# thread and on every CPU, all of one build, and prints per job: nanoseconds per pixel (per pixel
# and channel for colour) and iteration of each, the speed-up of all threads over one and its
# efficiency (speed-up over threads), the processor time of all threads over that of one (the
# work the threads add; it holds on a busy machine, where the wall-clock speed-up does not), the
# one-thread time in memcpy copies, and the peak resident memory per pixel on one thread and on
# all.
#
# The time of an iteration is (time of K iterations - time of 0 iterations) / K, so that reading
# and writing the image do not count; each time is the median of RUNS runs, the programs
# alternating. The speed-up and the times of the threads compare wall-clock times; the copies
# compare processor times (user and system) of one thread, which other work on a shared machine
# disturbs less. An image copy is one read and one write of a double by memcpy between arrays of
# twice the size of the last-level cache each, timed right before each job's runs.
#
# Usage: bench/filters.sh BUILD_DIR [RUNS]     (RUNS defaults to 3)
#        bench/filters.sh --quick BUILD_DIR     (small images, one run: checks that it works)
# THREADS sets the count of "all threads" (default: nproc).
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
threads=${THREADS:-$(nproc)}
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
    s2=128 sc=96 s3=24 sa=64
else
    s2=2048 sc=1536 s3=160 sa=1024
fi
jobs=(
    "grey2d|$s2 $s2|1|2|20|2d isotrop 5e-6 K 0.002 peronamalik 1e4|grey"
    "colour2d|$sc $sc|3|1|10|2d isotrop 5e-6 K 0.002 peronamalik 1e4|RGBnormGradients"
    "grey3d|$s3 $s3 $s3|1|2|15|3d isotrop 5e-5 K 0.01 tukey 1000|grey"
    "aniso2d|$sa $sa|1|2|10|2d anisotrop 2e-5 K 0.004 0.008 peronamalik 1e4 linear|grey"
    "presmooth|$s2 $s2|1|1|1|2d isotrop 5e-6 K 0.002 linear|grey presmooth"
)

# Twice the last-level cache per array, or 128 MiB where its size is unknown.
llc=$(getconf LEVEL3_CACHE_SIZE 2>/dev/null || echo 0)
[ "${llc:-0}" -gt 0 ] 2>/dev/null || llc=$((64 * 1024 * 1024))
copy_mib=$((2 * llc / 1024 / 1024))
$quick && copy_mib=64
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# run THREADS PROGRAM ARGUMENTS...: one measured run; prints "processor_s wall_s peak_KiB";
# stops on a failure.
run() {
    local result
    local count=$1
    shift
    rm -f filter.out filterR.out filterG.out filterB.out
    result=$(NLDIFF_THREADS=$count "$helper" measure "$@")
    set -- $result
    if [ "$4" -ne 0 ]; then
        echo "$0: a run ended with status $4" >&2
        exit 1
    fi
    echo "$1 $2 $3"
}

# per_iteration T0 TK K PIXELS CHANNELS: nanoseconds per pixel (and channel) and iteration.
per_iteration() {
    awk -v a="$1" -v b="$2" -v k="$3" -v n="$4" -v c="$5" \
        'BEGIN { printf "%.2f", (b - a) / k / n / c * 1e9 }'
}

printf 'memcpy: one read and one write of a double, arrays of %d MiB\n' "$copy_mib"
printf '%-10s %9s %9s %9s %8s %6s %5s %7s %7s %7s %7s\n' job "plain" "1 thread" "$threads thr" \
    speed-up effic. work memcpy copies "B/px 1" "B/px $threads"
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
    copy_ns=$("$helper" copy "$copy_mib")
    # The variants: the plain program, and nldiff on one thread and on all.
    variants=("plain nldiff_plain 1 $k_plain" "one nldiff 1 $k_fast" "all nldiff $threads $k_fast")
    declare -A cpu0=() cpuK=() wall0=() wallK=() peak=()
    for _ in $(seq "$runs"); do
        for variant in "${variants[@]}"; do
            read -r label program count k <<<"$variant"
            # The baseline reads and writes the image without filtering it.
            base=(${arguments/ K / 0 } ${datatype% presmooth} binaryfile "${files[@]}" $sizes)
            full=(${arguments/ K / $k } $datatype binaryfile "${files[@]}" $sizes)
            read -r c0 w0 _ < <(run "$count" "$build/$program" "${base[@]}")
            read -r ck wk rss < <(run "$count" "$build/$program" "${full[@]}")
            cpu0[$label]+="$c0 "
            cpuK[$label]+="$ck "
            wall0[$label]+="$w0 "
            wallK[$label]+="$wk "
            peak[$label]+="$rss "
        done
    done
    declare -A wall=() cpu=() bytes=()
    for variant in "${variants[@]}"; do
        read -r label program count k <<<"$variant"
        $presmooth_only && k=1
        m() { tr ' ' '\n' <<<"$1" | grep . | median; }
        wall[$label]=$(per_iteration "$(m "${wall0[$label]}")" "$(m "${wallK[$label]}")" "$k" \
            "$pixels" "$channels")
        cpu[$label]=$(per_iteration "$(m "${cpu0[$label]}")" "$(m "${cpuK[$label]}")" "$k" \
            "$pixels" "$channels")
        bytes[$label]=$(awk -v r="$(m "${peak[$label]}")" -v n="$pixels" \
            'BEGIN { printf "%.1f", r * 1024 / n }')
    done
    speedup=$(awk -v a="${wall[one]}" -v b="${wall[all]}" 'BEGIN { if (b > 0) printf "%.2f", a / b }')
    efficiency=$(awk -v s="$speedup" -v t="$threads" 'BEGIN { printf "%.0f%%", 100 * s / t }')
    work=$(awk -v a="${cpu[one]}" -v b="${cpu[all]}" 'BEGIN { if (a > 0) printf "%.2f", b / a }')
    copies=$(awk -v t="${cpu[one]}" -v c="$copy_ns" 'BEGIN { printf "%.1f", t / c }')
    printf '%-10s %9s %9s %9s %8s %6s %5s %7s %7s %7s %7s\n' "$name" "${cpu[plain]}" \
        "${wall[one]}" "${wall[all]}" "$speedup" "$efficiency" "$work" "$copy_ns" "$copies" \
        "${bytes[one]}" "${bytes[all]}"
    unset cpu0 cpuK wall0 wallK peak wall cpu bytes
    rm -f "${files[@]}"
done
echo "(ns per pixel and iteration, per channel for colour; plain in processor time, the threads"
echo " in wall-clock time; work: processor time of all threads over one's; copies: one-thread"
echo " processor time over memcpy's; $runs runs per figure,"
echo " median; load average before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg))"
