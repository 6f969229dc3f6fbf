#!/bin/bash
#SBATCH --job-name=nldiff
#SBATCH --cpus-per-task=1
#SBATCH --mem=2G
#SBATCH --time=01:00:00
# One image per array task: sbatch --array=0-$(( $(ls photos/*.png | wc -l) - 1 )) $NLDIFF_SRC/scripts/slurm_array.sbatch
set -euo pipefail
files=(photos/*.png)
input=${files[$SLURM_ARRAY_TASK_ID]}
mkdir -p smooth
nldiff 2d isotrop 9.57e-6 4 0.00196 peronamalik 6.5e6 RGBaverageGradient imagefile "$input" "smooth/$(basename "${input%.*}").png"
