#!/usr/bin/env bash
# Makes the README's before/after pictures in docs/ from ImageMagick's built-in wizard: image,
# scaled to 512 pixels wide with Gaussian noise (RMS about 13 grey levels in grey, 16 in
# colour), through raw doubles.
#   usage: scripts/make_pictures.sh [path/to/nldiff] [output directory]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
nldiff=$(realpath "${1:-$here/build/release/nldiff}")
out=$(mkdir -p "${2:-$here/docs}" && cd "${2:-$here/docs}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Raw doubles with the values of the 8-bit file, 0..255 (Debian's ImageMagick keeps 16 bits
# per sample: 65535 / 257 = 255).
raw="-depth 64 -define quantum:format=floating-point -define quantum:scale=257 -endian LSB"
w=512
# h = 1/(w - 1): a step of t pixel^2 is t*h^2, a scale of s pixels is s*h, and a contrast of
# K grey levels per pixel is a squared gradient of (K/h)^2.
h2=$(awk -v w=$w 'BEGIN { printf "%.6g", 1 / ((w - 1) * (w - 1)) }')
step() { awk -v t="$1" -v h2="$h2" 'BEGIN { printf "%.3g", t * h2 }'; }
scale() { awk -v s="$1" -v w=$w 'BEGIN { printf "%.3g", s / (w - 1) }'; }
contrast() { awk -v k="$1" -v w=$w 'BEGIN { printf "%.3g", (k * (w - 1)) ^ 2 }'; }

convert wizard: -resize ${w}x -depth 8 clean-colour.png
convert clean-colour.png -seed 7 -attenuate 1 +noise Gaussian -depth 8 noisy-colour.png
convert clean-colour.png -colorspace gray -depth 8 clean-grey.png
convert clean-grey.png -seed 7 -attenuate 1 +noise Gaussian -colorspace gray -depth 8 noisy-grey.png
height=$(identify -format %h noisy-grey.png)
convert noisy-grey.png $raw gray:grey.raw
convert noisy-colour.png $raw -separate +adjoin gray:channel%d.raw

# grey NAME ARGUMENTS...: filters grey.raw, writes NAME.png
grey() {
    local name=$1
    shift
    echo "nldiff $* grey binaryfile grey.raw $w $height"
    "$nldiff" "$@" grey binaryfile grey.raw $w "$height"
    convert -size ${w}x"$height" $raw gray:filter.out -depth 8 "$name.png"
}
# colour NAME TYPE ARGUMENTS...: filters the three channels, writes NAME.png
colour() {
    local name=$1 type=$2
    shift 2
    echo "nldiff $* $type binaryfile channel0.raw channel1.raw channel2.raw $w $height"
    "$nldiff" "$@" "$type" binaryfile channel0.raw channel1.raw channel2.raw $w "$height"
    convert -size ${w}x"$height" $raw gray:filterR.out gray:filterG.out gray:filterB.out \
        -combine -depth 8 "$name.png"
}

sigma=$(scale 1)
grey pm 2d isotrop "$(step 2.5)" 4 "$sigma" peronamalik "$(contrast 5)"
grey aniso 2d anisotrop "$(step 0.05)" 100 "$sigma" "$(scale 2)" peronamalik "$(contrast 5)" linear
colour independent RGBindependent 2d isotrop "$(step 2.5)" 4 "$sigma" peronamalik "$(contrast 6)"
colour average RGBaverageGradient 2d isotrop "$(step 2.5)" 4 "$sigma" peronamalik "$(contrast 5)"
colour norm RGBnormGradients 2d isotrop "$(step 2.5)" 4 "$sigma" peronamalik "$(contrast 10)"
colour norm-small RGBnormGradients 2d isotrop "$(step 2.5)" 4 "$sigma" peronamalik "$(contrast 5)"

# Side by side: the same piece of each picture (SIZE x SIZE pixels), 6 pixels apart.
side() {
    local target=$1 size=$2
    shift 2
    convert "$@" -crop ${size}x${size}+170+320 +repage -bordercolor white -border 3 +append \
        -strip -define png:compression-level=9 "$out/$target"
    echo "wrote $out/$target"
}
side isotropic-grey.png 240 noisy-grey.png pm.png
side anisotropic.png 240 noisy-grey.png pm.png aniso.png
side colour-couplings.png 180 noisy-colour.png independent.png average.png norm.png
side colour-one-lambda.png 180 average.png norm-small.png
