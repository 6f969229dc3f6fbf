#!/usr/bin/env bash
# Prints the array indices of the tasks of a Slurm job array that did not complete (failed,
# cancelled, timed out, out of memory, node failure ...) as a list for sbatch --array, e.g.
# "2,5"; nothing when every task completed. Reads the job accounting with sacct.
#   usage: scripts/slurm_failed_tasks.sh JOBID
#   rerun: sbatch --array=$(scripts/slurm_failed_tasks.sh JOBID) scripts/slurm_array.sbatch ...
set -euo pipefail
if [ $# -ne 1 ]; then
    sed -n '2,6s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
# One line per task (-X: no job steps): "JOBID_INDEX|STATE". A task still pending or running is
# neither completed nor failed; the caller waits for the array to end first.
lines=$(sacct -j "$1" -X -n -P -o JobID,State)
awk -F'|' '
    $1 ~ /_[0-9]+$/ && $2 !~ /^(COMPLETED|PENDING|RUNNING|REQUEUED|RESIZING|SUSPENDED)/ {
        sub(/.*_/, "", $1)
        failed = failed (failed == "" ? "" : ",") $1
    }
    END { if (failed != "") print failed }
' <<<"$lines"
