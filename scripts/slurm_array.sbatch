#!/bin/bash
#SBATCH --job-name=nldiff
#SBATCH --cpus-per-task=4
#SBATCH --mem=3G
#SBATCH --time=01:00:00
#SBATCH --output=slurm-%A_%a.out
# One image per array task, on the task's CPUs (nldiff takes SLURM_CPUS_PER_TASK threads):
#   sbatch --array=0-$(( $(ls photos/*.png | wc -l) - 1 )) $NLDIFF_SRC/scripts/slurm_array.sbatch [INPUT_DIR [OUTPUT_DIR]]
# Task i smooths the i-th PNG of INPUT_DIR (default photos) into OUTPUT_DIR (default smooth); a
# failed image fails its own task only. To rerun just the failed tasks:
#   sbatch --array=$($NLDIFF_SRC/scripts/slurm_failed_tasks.sh JOBID) $NLDIFF_SRC/scripts/slurm_array.sbatch [INPUT_DIR [OUTPUT_DIR]]
set -euo pipefail
indir=${1:-photos}
outdir=${2:-smooth}
files=("$indir"/*.png)
input=${files[$SLURM_ARRAY_TASK_ID]}
mkdir -p "$outdir"
export NLDIFF_THREADS=${SLURM_CPUS_PER_TASK:-1}
echo "$input: $NLDIFF_THREADS threads"
nldiff 2d isotrop 9.57e-6 4 0.00196 peronamalik 6.5e6 RGBaverageGradient imagefile "$input" "$outdir/$(basename "${input%.*}").png"
