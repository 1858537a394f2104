#!/bin/sh
# One chain per task of a Slurm job array: task i runs the chain of the
# i-th seed of RUN_FOLDER/run.mat (gibbs_array_task in octave-cli) and
# writes its result file there; gibbs_gather collects them
# (docs/many-chains.md). From the run folder, on a shared file system:
#   sbatch --array=1-N [--cpus-per-task=C] path/to/gibbs_array.sh [RUN_FOLDER]
# RUN_FOLDER defaults to the folder sbatch was called from. The MEX-files
# and M functions must be on OCTAVE_PATH (sbatch passes the environment
# on), else the package mex-functions is loaded; OCTAVE names another
# octave-cli.
#
# A task of a lost node is requeued and continues from its checkpoint;
# its log is appended to, not truncated, so both runs show.
#SBATCH --job-name=gibbs_array
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=gibbs_array-%A_%a.out
set -eu
[ -n "${SLURM_ARRAY_TASK_ID:-}" ] ||
  { echo "$0: not a task of a job array: submit it with sbatch --array=1-N" >&2; exit 2; }
GIBBS_ARRAY_FOLDER=${1:-${SLURM_SUBMIT_DIR:-.}}
echo "gibbs_array.sh: task $SLURM_ARRAY_TASK_ID of job $SLURM_ARRAY_JOB_ID on $(hostname)"
export GIBBS_ARRAY_FOLDER
exec "${OCTAVE:-octave-cli}" --norc --no-history --no-window-system --eval "
  if isempty (which ('gibbs_array_task')), pkg load mex-functions; end
  gibbs_array_task (getenv ('GIBBS_ARRAY_FOLDER'), str2double (getenv ('SLURM_ARRAY_TASK_ID')))"
