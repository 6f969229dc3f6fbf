#!/usr/bin/env bash
# Runs every fuzz target for a while on a copy of its seed corpus; fails on the first crash,
# leak, hang, memory excess or sanitizer report. Nothing is written into the source tree: the
# corpus grows in a temporary directory, and each target works in one of its own.
#   usage: fuzz/run.sh BUILD_DIR/fuzz SECONDS_PER_TARGET
set -euo pipefail
bin=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# The job target writes its image files many thousand times a minute: in memory where possible.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
trap 'rm -rf "$work"' EXIT

status=0
for corpus in "$here"/corpus/*/; do
    target=$(basename "$corpus")
    mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
    echo "--- $target"
    set +e
    (cd "$work/$target" && "$bin/$target" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" \
        "$work/$target/corpus" "$corpus") >"$work/$target/log" 2>&1
    rc=$?
    set -e
    # The run's figures: executions, and the coverage (cov) and features (ft) reached.
    grep -E '^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units' "$work/$target/log" || true
    if [ $rc -ne 0 ]; then
        echo "$target failed with exit $rc:" >&2
        tail -n 60 "$work/$target/log" >&2
        for artifact in "$work/$target"/artifacts/*; do
            [ -f "$artifact" ] || continue
            echo "input $(basename "$artifact") (base64):" >&2
            base64 "$artifact" | head -c 4000 >&2
            echo >&2
        done
        status=1
    fi
done
exit $status
