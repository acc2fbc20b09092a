#!/usr/bin/env bash
# Spreads one ternox-battle run (a plain run, a --hill or a --melee, with a --seed) over a Slurm
# cluster: an array job of N tasks fights one shard each, and a merge job that starts when all
# of them have succeeded (afterok) writes what the same run on one machine prints.
#
#   scripts/ternox-slurm.sh [--shards N] [--json] [--wait] [--battle PATH] [--sbatch ARG]...
#       DIR -- ARGUMENT...
#
# ARGUMENT... are ternox-battle's own options and program files; DIR (created if missing), the
# program files and ternox-battle must be on a file system every node sees. The result lands in
# DIR/result.txt (DIR/result.json with --json). Prints the two job ids; with --wait, waits for
# the merge and exits 1 if a shard or the merge failed. --sbatch passes one option to both
# sbatch calls (a partition, an account, a time limit).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
shards=4
json=()
wait=false
battle=$(command -v ternox-battle || true)
extra=()
usage()
{
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
    --shards) shards=${2:?--shards wants a number}; shift 2 ;;
    --json) json=(--json); shift ;;
    --wait) wait=true; shift ;;
    --battle) battle=${2:?--battle wants a path}; shift 2 ;;
    --sbatch) extra+=("${2:?--sbatch wants an option}"); shift 2 ;;
    --help | -h) usage ;;
    --) usage ;;
    -*) echo "ternox-slurm.sh: unknown option $1" >&2; usage ;;
    *) break ;;
    esac
done
[ $# -ge 2 ] && [ "$2" = "--" ] || usage
dir=$1
shift 2
if ! [[ "$shards" =~ ^[1-9][0-9]*$ ]]; then
    echo "ternox-slurm.sh: --shards wants a number from 1, not '$shards'" >&2
    exit 2
fi
if [ -z "$battle" ] || [ ! -x "$battle" ]; then
    echo "ternox-slurm.sh: no ternox-battle to run (give one with --battle PATH)" >&2
    exit 2
fi
battle=$(cd "$(dirname "$battle")" && pwd)/$(basename "$battle")
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
rm -f "$dir"/shard-*-of-"$shards".jsonl "$dir"/result.txt "$dir"/result.json

array=$(sbatch --parsable "${extra[@]}" --array="1-$shards" --job-name=ternox-shard \
    --output="$dir/shard-%a-of-$shards.log" \
    "$here/ternox-shards.sbatch" shard "$battle" "$dir" "$shards" "$@")
array=${array%%;*}
echo "shards: job $array"
waiting=()
$wait && waiting=(--wait)
result=$dir/result.txt
[ ${#json[@]} -gt 0 ] && result=$dir/result.json
merge=$(sbatch --parsable "${extra[@]}" "${waiting[@]}" --dependency="afterok:$array" \
    --kill-on-invalid-dep=yes --job-name=ternox-merge --output="$dir/merge.log" \
    "$here/ternox-shards.sbatch" merge "$battle" "$dir" "$shards" "${json[@]}") || {
    status=$?
    echo "ternox-slurm.sh: the merge did not succeed; see $dir/shard-*.log and $dir/merge.log" >&2
    exit $status
}
merge=${merge%%;*}
# A merge cancelled because a shard failed leaves sbatch --wait content; its result tells.
if $wait && [ ! -f "$result" ]; then
    echo "ternox-slurm.sh: merge job $merge left no result: a shard failed or the merge did;" \
        "see $dir/shard-*.log and $dir/merge.log" >&2
    exit 1
fi
echo "merge: job $merge, result in $result"
