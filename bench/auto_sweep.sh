#!/usr/bin/env bash
# Makes the clean pictures (scikit-image's sample data, ImageMagick's built-in pictures) and runs
# nldiff_autosweep over them: the automatic contrast and time against the best of a sweep and
# the best Gaussian blur, for Gaussian noise of 5, 10, 20 and 30 grey levels. Prints the
# Markdown of docs/defaults-table.md: the table and, per filter, the mean loss and cost.
#
# Usage: bench/auto_sweep.sh BUILD_DIR [grey|colour|anisotropic|stack]...
#        (all four parts when none is named; Debian's python3 with scikit-image, ImageMagick)
# Build the program first: cmake --build BUILD_DIR --target nldiff_autosweep
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [grey|colour|anisotropic|stack]..." >&2
    exit 2
fi
sweep="$(cd "$1" && pwd)/nldiff_autosweep"
shift
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(grey colour anisotropic stack)
if [ ! -x "$sweep" ]; then
    echo "$0: no program $sweep (cmake --build BUILD_DIR --target nldiff_autosweep)" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/nldiff-autosweep.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 - <<'EOF'
import skimage.data
import skimage.io
for name in ["camera", "moon", "brick", "astronaut", "coffee", "chelsea"]:
    skimage.io.imsave(name + ".png", getattr(skimage.data, name)(), check_contrast=False)
EOF
# wizard: is a 256-colour drawing whose dithering is noise of about 4 grey levels of its own;
# at half size it is 1.7.
convert wizard: -resize 50% -type truecolor wizard.png
convert wizard: -resize 50% -colorspace gray wizard-grey.png
convert rose: -type truecolor rose.png
convert logo: -colorspace gray logo-grey.png
convert camera.png -resize 256x camera-256.png

noise=(5 10 20 30)
table="| picture | filter | noise | σ_n / noise | PSNR noisy | best sweep PSNR (K/σ_n, T) | auto PSNR (K/σ_n, T) | loss dB | Gaussian blur PSNR (σ px) | cost (runs) | time (runs) |
|---|---|---|---|---|---|---|---|---|---|---|"
rows=()
for part in "${parts[@]}"; do
    case $part in
    grey) jobs=("grey camera camera.png" "grey moon moon.png" "grey brick brick.png"
                "grey wizard wizard-grey.png" "grey logo logo-grey.png") ;;
    colour) jobs=("colour astronaut astronaut.png" "colour coffee coffee.png"
                  "colour chelsea chelsea.png" "colour wizard wizard.png"
                  "colour rose rose.png") ;;
    anisotropic) jobs=("anisotropic camera camera.png" "anisotropic wizard wizard-grey.png") ;;
    stack) jobs=("stack camera-256x16 camera-256.png") ;;
    *) echo "$0: unknown part $part" >&2; exit 2 ;;
    esac
    for job in "${jobs[@]}"; do
        # shellcheck disable=SC2086
        while IFS= read -r row; do
            rows+=("$row")
            echo "$row" >&2
        done < <("$sweep" $job "${noise[@]}")
    done
done

echo "$table"
printf '%s\n' "${rows[@]}"
echo
echo "| filter | rows | mean loss dB | largest loss dB | mean auto PSNR | mean cost (runs) | mean time (runs) |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}" | awk -F'|' '
    { f = $3; gsub(/^ +| +$/, "", f); split($8, a, " "); loss = $9 + 0
      n[f]++; sum[f] += loss; psnr[f] += a[1]; cost[f] += $11; time[f] += $12
      if (!(f in most) || loss > most[f]) most[f] = loss
      if (!(f in order)) { order[f] = ++count; name[count] = f } }
    END { for (i = 1; i <= count; i++) { f = name[i]
          printf "| %s | %d | %.2f | %.2f | %.2f | %.1f | %.1f |\n", f, n[f], sum[f] / n[f],
                 most[f], psnr[f] / n[f], cost[f] / n[f], time[f] / n[f] } }'
