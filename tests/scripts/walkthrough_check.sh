#!/usr/bin/env bash
# Runs the README's walkthrough commands of one kind, in order, as a user would type them in
# an empty directory, with the installation and build steps left out (the program is built),
# and checks what they leave behind. Each kind also runs the manual pages' examples of its kind,
# and "raw" compares the README's Slurm script with the one in scripts/.
#   usage: walkthrough_check.sh NLDIFF SOURCE_DIR raw|imagefile|frontend
set -euo pipefail
nldiff=$(realpath "$1")
source=$(realpath "$2")
kind=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The program as the commands call it: nldiff on the PATH, or build/nldiff in the tree; the
# source tree's scripts through NLDIFF_SRC.
mkdir bin build
ln -s "$nldiff" bin/nldiff
ln -s "$nldiff" build/nldiff
export PATH=$work/bin:$PATH
export NLDIFF_SRC=$source

# Fenced sh blocks preceded by <!-- check: ... KIND ... -->, in their order.
awk -v kind="$kind" '
    /^<!-- check:/ { n = split($0, w, /[ :]+/); want = 0
                     for (i = 1; i <= n; ++i) if (w[i] == kind) want = 1; next }
    want && /^```sh/ { inside = 1; next }
    inside && /^```/ { inside = 0; want = 0; print ""; next }
    inside { print }
    { if (!inside) want = want && /^$/ }
' "$source/README.md" >walkthrough.sh
[ -s walkthrough.sh ] || fail "no $kind commands found in the README"

# man_example PAGE SECTION N: the Nth example of the manual page's examples section, as typed.
man_example() {
    awk -v title="$2" -v which="$3" '
        /^\.SH / { section = ($2 == title) }
        section && /^\.nf/ { ++block; inside = 1; next }
        section && /^\.fi/ { inside = 0; next }
        inside && block == which && !/^\.R[SE]/ { gsub(/\\-/, "-"); gsub(/\\e/, "\\"); print }
    ' "$source/$1"
}
# The pages' examples: the first uses raw doubles, the second image files, the third (English
# page only) the front end.
case "$kind" in
raw) example=1 ;;
imagefile) example=2 ;;
frontend) example=3 ;;
*) fail "unknown kind $kind" ;;
esac
man_example nldiff.de.1.in BEISPIELE $example >>walkthrough.sh
man_example nldiff.1.in EXAMPLES $example >>walkthrough.sh

# The set-up and build steps have been done by the build that made the program.
stubs='apt-get() { :; }; sudo() { "$@"; }; cmake() { :; }'
echo "---- running ----"
cat walkthrough.sh
bash -c "set -euo pipefail; $stubs; source walkthrough.sh" || fail "a $kind command failed"

# size FILE EXPECTED: the image's width x height (per page) as ImageMagick reads it.
size() {
    local got
    got=$(identify -format '%wx%h\n' "$1" | sort -u | tr '\n' ' ')
    [ "$got" = "$2 " ] || fail "$1 is $got, expected $2"
}
pages() {
    [ "$(identify "$1" | wc -l)" = "$2" ] || fail "$1 has not $2 pages"
}
changed() {
    local differing
    differing=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
    [ "$differing" != 0 ] || fail "$2 equals its input $1"
}

same() {
    local differing
    differing=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
    [ "$differing" = 0 ] || fail "$2 differs from $1 in $differing pixels"
}

if [ "$kind" = frontend ]; then
    size smooth.png 512x683
    changed photo.png smooth.png
    for name in grey-smooth grey-k5 grey-enhanced; do
        size $name.png 512x683
        changed grey.png $name.png
    done
    for name in photo-norm photo-blurred; do
        size $name.png 512x683
        changed photo.png $name.png
    done
    size stack-smooth.tif 256x168
    pages stack-smooth.tif 8
    changed "stack.tif[3]" "stack-smooth.tif[3]"
    # The printed positional job gives the front end's pixels.
    same grey-smooth.png grey-positional.png
    for name in a b c; do
        size smooth-auto/$name.png "$(identify -format '%wx%h' photos/$name.png)"
        changed photos/$name.png smooth-auto/$name.png
    done
    for name in image-smooth image-k5 image-enhanced; do
        size $name.png 512x683
        changed image.png $name.png
    done
elif [ "$kind" = raw ]; then
    size grey-smooth-raw.png 512x683
    changed grey.png grey-smooth-raw.png
    size photo-smooth-raw.png 512x683
    changed photo.png photo-smooth-raw.png
    size stack-smooth-raw.tif 256x168
    pages stack-smooth-raw.tif 8
    changed "stack.tif[3]" "stack-smooth-raw.tif[3]" # a page: for two stacks compare says 0
    for name in a b c; do
        size smooth-raw/$name.png 512x683
        changed photos/$name.png smooth-raw/$name.png
    done
    size glatt.png 512x683
    size smoothed-raw.png 512x683
    # The Slurm script shown in the README is the one in scripts/.
    awk '/^```sh/ { inside = 1; block = ""; next }
         inside && /^```/ { inside = 0; if (block ~ /^#!\/bin\/bash\n#SBATCH/) printf "%s", block; next }
         inside { block = block $0 "\n" }' "$source/README.md" >slurm-in-readme
    cmp -s slurm-in-readme "$source/scripts/slurm_array.sbatch" ||
        fail "the README's Slurm script differs from scripts/slurm_array.sbatch"
else
    size wizard-smooth.png 512x683
    size grey-smooth.png 512x683
    changed grey.png grey-smooth.png
    size photo-smooth.png 512x683
    changed photo.png photo-smooth.png
    size stack-smooth.tif 256x168
    pages stack-smooth.tif 8
    changed "stack.tif[3]" "stack-smooth.tif[3]"
    for name in a b c; do
        size smooth/$name.png 512x683
        changed photos/$name.png smooth/$name.png
    done
    size glatt.png 512x683
    size smoothed.png 512x683
    # Every task of the Slurm array, run here one after the other.
    mkdir slurm && cp -r photos slurm/ && cd slurm
    for task in 0 1 2; do
        SLURM_ARRAY_TASK_ID=$task bash "$source/scripts/slurm_array.sbatch" || fail "slurm task $task"
    done
    for name in a b c; do
        differing=$(compare -metric AE smooth/$name.png ../smooth/$name.png null: 2>&1 || true)
        [ "$differing" = 0 ] || fail "slurm task for $name: $differing pixels differ"
    done
fi
echo "walkthrough ($kind): every command ran and left what it should"
