#!/usr/bin/env bash
#SBATCH --job-name=ternox-shards
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
# The two steps of a ternox-battle run spread over a Slurm cluster; submitted by
# scripts/ternox-slurm.sh, which also says how to submit them by hand:
#   ternox-shards.sbatch shard BATTLE DIR N ARGUMENT...   one array task: shard K of N, K being
#                                                         SLURM_ARRAY_TASK_ID, to DIR/shard-K-of-N.jsonl
#   ternox-shards.sbatch merge BATTLE DIR N [--json]      after all N: DIR/result.txt (or .json)
# BATTLE is the ternox-battle to run and DIR a folder every node sees.
set -euo pipefail
step=$1 battle=$2 dir=$3 count=$4
shift 4
case "$step" in
shard)
    k=${SLURM_ARRAY_TASK_ID:?a shard runs as a task of an array job (sbatch --array=1-$count)}
    # Written under another name and renamed when whole, so a failed task leaves no shard.
    out="$dir/shard-$k-of-$count.jsonl"
    "$battle" --jobs "${SLURM_CPUS_PER_TASK:-1}" --shard "$k/$count" "$@" >"$out.part"
    mv "$out.part" "$out"
    ;;
merge)
    result="$dir/result.txt"
    [ "${1:-}" = "--json" ] && result="$dir/result.json"
    shards=()
    for k in $(seq 1 "$count"); do
        shards+=("$dir/shard-$k-of-$count.jsonl")
    done
    "$battle" --merge "$@" "${shards[@]}" >"$result.part"
    mv "$result.part" "$result"
    ;;
*)
    echo "ternox-shards.sbatch: the step is 'shard' or 'merge', not '$step'" >&2
    exit 2
    ;;
esac
