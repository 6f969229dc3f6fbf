#!/usr/bin/env bash
# Runs clang-tidy 14 with the repository's .clang-tidy over every source of the tool, its tests,
# benchmarks and fuzz targets that the build's compile_commands.json lists (every preset writes
# one), two at a time, and fails on any finding. The findings are listed once more at the end.
#   usage: scripts/tidy.sh BUILD_DIR        TIDY_JOBS=n runs n at a time
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
if [ ! -f "$build/compile_commands.json" ]; then
    echo "$build/compile_commands.json is missing: configure with a preset" \
        "(or -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2
    exit 2
fi

# The sources below these folders of the tree; the build tree and system files are not ours.
pattern="^$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')/(src|algebra|tests|fuzz|bench)/"
count=$(python3 - "$build/compile_commands.json" "$pattern" <<'EOF'
import json, re, sys
entries = json.load(open(sys.argv[1]))
print(len({e["file"] for e in entries if re.search(sys.argv[2], e["file"])}))
EOF
)
if [ "$count" -eq 0 ]; then
    echo "no source of $root in $build/compile_commands.json" >&2
    exit 2
fi
echo "clang-tidy over $count sources of $build/compile_commands.json"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# run-clang-tidy prints each file's findings together and fails if any file has one (the
# configuration makes every finding an error). Colour only on a terminal.
if [ -t 1 ]; then
    run-clang-tidy-14 -p "$build" -j "${TIDY_JOBS:-2}" -quiet "$pattern" | tee "$log" || status=$?
else
    run-clang-tidy-14 -p "$build" -j "${TIDY_JOBS:-2}" -quiet "$pattern" \
        | sed 's/\x1b\[[0-9;]*m//g' | tee "$log" || status=$?
fi

# A header's findings appear once for every source that includes it: the list holds each once.
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" \
    | grep -E '^/[^ ]+:[0-9]+:[0-9]+: (warning|error): ' | sed "s|^$root/||" | sort -u || true)
if [ -n "$findings" ]; then
    echo
    echo "$(printf '%s\n' "$findings" | wc -l) findings:"
    printf '%s\n' "$findings"
    exit 1
fi
if [ "$status" -ne 0 ]; then
    echo "clang-tidy failed (exit $status) without a finding; see above" >&2
    exit 1
fi
echo "clang-tidy: no findings"
