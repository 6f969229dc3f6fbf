#!/usr/bin/env bash
# Runs the README's GNU parallel recipe on three small images of different sizes and checks
# every output against the same job run by hand, one image at a time; then that a broken image
# fails its own job only.
#   usage: batch_check.sh NLDIFF SOURCE_DIR
set -euo pipefail
export NLDIFF=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
raw=(-depth 64 -define quantum:format=floating-point -define quantum:scale=257 -endian LSB)
job=(2d isotrop 2e-3 3 0.02 peronamalik 4e6)

mkdir in
convert rose: in/rose.png
convert granite: in/granite.png
convert netscape: -resize 60x in/netscape.png

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

for type in grey RGBnormGradients; do
    rm -rf out
    "$source/scripts/batch_parallel.sh" -j 3 in out "${job[@]}" "$type" || fail "$type: exit $?"
    [ "$(ls -A out | sort | tr '\n' ' ')" = "granite.png netscape.png rose.png " ] \
        || fail "$type: outputs $(ls -A out)"
    for image in rose granite netscape; do
        # The same job by hand, alone in its directory.
        rm -rf one && mkdir one
        w=$(identify -format %w in/$image.png)
        h=$(identify -format %h in/$image.png)
        if [ $type = grey ]; then
            convert in/$image.png -colorspace gray "${raw[@]}" gray:one/in.raw
            (cd one && "$NLDIFF" "${job[@]}" grey binaryfile in.raw "$w" "$h" >/dev/null)
            convert -size "${w}x$h" "${raw[@]}" gray:one/filter.out -depth 8 one/out.png
        else
            for c in R G B; do
                convert in/$image.png -alpha off -channel $c -separate "${raw[@]}" gray:one/$c.raw
            done
            (cd one && "$NLDIFF" "${job[@]}" $type binaryfile R.raw G.raw B.raw "$w" "$h" \
                >/dev/null)
            convert -size "${w}x$h" "${raw[@]}" gray:one/filterR.out gray:one/filterG.out \
                gray:one/filterB.out -combine -depth 8 one/out.png
        fi
        [ "$(identify -format %wx%h out/$image.png)" = "${w}x$h" ] || fail "$type $image: size"
        differing=$(compare -metric AE out/$image.png one/out.png null: 2>&1 || true)
        [ "$differing" = 0 ] || fail "$type $image: $differing pixels differ from the job alone"
        unchanged=$(compare -metric AE out/$image.png in/$image.png null: 2>&1 || true)
        [ "$unchanged" != 0 ] || fail "$type $image: output equals input"
    done
done

# A file that is no image fails its own job; the others are still written.
printf 'not an image' >in/broken.png
rm -rf out
status=0
"$source/scripts/batch_parallel.sh" in out "${job[@]}" grey 2>err.txt || status=$?
[ $status = 1 ] || fail "broken image: exit $status, expected 1"
grep -q broken err.txt || fail "broken image: not named on standard error"
[ "$(ls -A out | sort | tr '\n' ' ')" = "granite.png netscape.png rose.png " ] \
    || fail "broken image: outputs $(ls -A out)"
# Every job gets its share of the CPUs as threads: the CPUs over JOBS, at least 1.
rm in/broken.png
cat >record.sh <<EOF
#!/bin/sh
echo "\$NLDIFF_THREADS" >>"$work/threads.txt"
exec "$NLDIFF" "\$@"
EOF
chmod +x record.sh
cpus=$(nproc)
for jobs in 1 3; do
    rm -f threads.txt
    NLDIFF=$work/record.sh "$source/scripts/batch_parallel.sh" -j $jobs in out "${job[@]}" grey \
        || fail "threads with -j $jobs: exit $?"
    share=$((cpus / jobs))
    [ $share -ge 1 ] || share=1
    [ "$(sort -u threads.txt)" = $share ] || fail "-j $jobs: threads $(sort -u threads.txt | tr '\n' ' ')"
done
echo "batch recipe: every output matches its job alone"
