#!/usr/bin/env bash
# A hill spread over a real Slurm cluster: six programs fought as four array tasks and merged
# after them prints exactly what the same hill prints when one process fights it, as text and
# as JSON with its profile; a shard that fails leaves no result and the merge never runs; a standing hill's adds
# and an evolver's generations fought on the cluster record what they record fought here.
#   tests/slurm/slurm_test.sh BUILD_DIR
# Starts its own single-node cluster (munged, slurmctld, slurmd) and stops it by process id.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: slurm_test.sh BUILD_DIR}" && pwd)
battle=$build/bin/ternox-battle
[ -x "$battle" ] || { echo "slurm_test: no $battle; build ternox-battle first" >&2; exit 1; }
source "$root/tests/slurm/cluster.sh"

work=$(mktemp -d /tmp/ternox-slurm-test.XXXXXX)
Finish()
{
    StopCluster
    rm -rf "$work"
}
trap Finish EXIT

Fail()
{
    echo "slurm_test: FAILED: $*" >&2
    local log
    for log in "$work"/*/*.log; do
        [ -f "$log" ] && { echo "---- $log" >&2; cat "$log" >&2; }
    done
    ClusterLogs
    exit 1
}

started=$SECONDS
StartCluster || { echo "slurm_test: FAILED: the cluster did not start" >&2; exit 1; }
echo "slurm_test: a single-node cluster is up after $((SECONDS - started)) s ($SLURM_CONF)"

programs=()
for name in bomber replicator seeker swarm hunter plague; do
    programs+=("$root/programs/$name.prg")
done
hill=(--hill --seed 7 --rounds 4 --max-cycles 3000 "${programs[@]}")
"$battle" --jobs 1 "${hill[@]}" >"$work/whole.txt"
"$battle" --jobs 1 --json --profile "${hill[@]}" >"$work/whole.json"

# 1. The hill as four array tasks and a merge after them, as text, and as JSON with the
# profile each shard carries added up.
for format in text json; do
    options=()
    profile=()
    [ "$format" = json ] && options=(--json) profile=(--profile)
    out=$work/$format
    "$root/scripts/ternox-slurm.sh" --shards 4 --wait "${options[@]}" --battle "$battle" \
        "$out" -- "${profile[@]}" "${hill[@]}" >"$work/$format.submit" 2>&1 \
        || Fail "the $format run did not succeed: $(cat "$work/$format.submit")"
    array=$(sed -n 's/^shards: job \([0-9]*\)$/\1/p' "$work/$format.submit")
    [ -n "$array" ] || Fail "no array job id in: $(cat "$work/$format.submit")"
    # Four tasks of one array job, each its own shard, all completed.
    tasks=$(scontrol show job "$array" | grep -c "ArrayJobId=$array ArrayTaskId=" || true)
    [ "$tasks" = 4 ] || Fail "array job $array has $tasks tasks, not 4"
    completed=$(scontrol show job "$array" | grep -c "JobState=COMPLETED" || true)
    [ "$completed" = 4 ] || Fail "$completed of the 4 tasks of job $array completed"
    for k in 1 2 3 4; do
        head -n 1 "$out/shard-$k-of-4.jsonl" | grep -q "\"shard\":$k,\"shards\":4," \
            || Fail "$out/shard-$k-of-4.jsonl is not shard $k of 4"
    done
    result=$out/result.txt
    whole=$work/whole.txt
    [ "$format" = json ] && result=$out/result.json whole=$work/whole.json
    cmp "$whole" "$result" || {
        diff "$whole" "$result" | head -n 20 >&2
        Fail "the merged $format hill differs from the hill fought by one process"
    }
    [ "$format" = text ] || grep -q '^{"profile":true,' "$result" || Fail "$result has no profile"
    echo "slurm_test: the $format hill${profile[*]:+ with its profile} from 4 array tasks" \
        "(job $array) equals the one process's"
done

# 2. A shard that fails: the merge that waits for it never runs, and no result is left.
if "$root/scripts/ternox-slurm.sh" --shards 2 --wait --battle "$battle" "$work/broken" -- \
    --hill --seed 1 "${programs[0]}" "$work/no-such-program.prg" >"$work/broken.submit" 2>&1; then
    Fail "a run whose shards fail reported success: $(cat "$work/broken.submit")"
fi
[ ! -e "$work/broken/result.txt" ] || Fail "a failed run left a result"
grep -q "no-such-program.prg" "$work"/broken/shard-1-of-2.log \
    || Fail "the failed shard's log does not name the missing file"
WaitForQueue 60 || Fail "jobs left in the queue"
echo "slurm_test: a failing shard stops the merge"

# 3. A standing hill whose adds are fought on Slurm records what adds fought here record.
hill=$build/bin/ternox-hill
[ -x "$hill" ] || Fail "no $hill; build ternox-hill first"
{
    for db in here slurm; do
        "$hill" init "$work/$db.db" --size 4 --rounds 6 --max-cycles 2000 --seed 11 >/dev/null \
            || Fail "ternox-hill init $db"
    done
    "$hill" add "$work/here.db" "${programs[@]:0:5}" >"$work/here.add" 2>&1 \
        || Fail "the add fought here failed: $(cat "$work/here.add")"
    "$hill" add "$work/slurm.db" --shards 3 --slurm "${programs[@]:0:5}" >"$work/slurm.add" 2>&1 \
        || Fail "the add on Slurm failed: $(cat "$work/slurm.add")"
    grep -q "array job" "$work/slurm.add" || Fail "the add did not go through Slurm: $(cat "$work/slurm.add")"
    # The same standings, pairings and history, but for the times of arrival.
    for view in show history; do
        "$hill" "$view" "$work/here.db" --json | sed 's/"added":"[^"]*"//g' >"$work/here.$view"
        "$hill" "$view" "$work/slurm.db" --json | sed 's/"added":"[^"]*"//g' >"$work/slurm.$view"
        cmp "$work/here.$view" "$work/slurm.$view" || {
            diff "$work/here.$view" "$work/slurm.$view" | head -n 20 >&2
            Fail "ternox-hill $view differs between adds fought here and on Slurm"
        }
    done
    "$hill" verify "$work/slurm.db" >"$work/slurm.verify" 2>&1 \
        || Fail "the hill added on Slurm does not verify: $(cat "$work/slurm.verify")"
    ls -d "$work"/slurm.db.slurm-* >/dev/null 2>&1 && Fail "an add on Slurm left its work folder"
    grep -q '"rank":4' "$work/here.show" || Fail "the hill fought here holds no 4 residents"
    echo "slurm_test: 5 adds on Slurm in 3 shards each record the same hill as adds fought here"
}
WaitForQueue 60 || Fail "jobs left in the queue"

# 4. An evolver run fought on Slurm breeds the generations the same run fought here breeds.
evolve=$build/bin/ternox-evolve
[ -x "$evolve" ] || Fail "no $evolve; build ternox-evolve first"
{
    for db in here slurm; do
        "$evolve" init "$work/evolve-$db.db" --population 4 --rounds 2 --max-cycles 2000 \
            --seed 3 --against "${programs[1]}" "${programs[4]}" "${programs[5]}" >/dev/null \
            || Fail "ternox-evolve init $db"
    done
    "$evolve" run "$work/evolve-here.db" --generations 2 --quiet >/dev/null \
        || Fail "the evolver run fought here failed"
    "$evolve" run "$work/evolve-slurm.db" --generations 2 --slurm --shards 2 --quiet \
        >"$work/evolve-slurm.out" 2>&1 || Fail "the evolver run on Slurm failed: $(cat "$work/evolve-slurm.out")"
    for db in here slurm; do
        { "$evolve" show "$work/evolve-$db.db" --json && "$evolve" best "$work/evolve-$db.db" -n 8; } \
            >"$work/evolve-$db.txt"
    done
    cmp "$work/evolve-here.txt" "$work/evolve-slurm.txt" || {
        diff "$work/evolve-here.txt" "$work/evolve-slurm.txt" | head -n 20 >&2
        Fail "the evolver's generations differ between Slurm and here"
    }
    [ "$(grep -c '"generation"' "$work/evolve-slurm.txt")" = 2 ] \
        || Fail "the evolver run on Slurm holds no 2 generations: $(cat "$work/evolve-slurm.txt")"
    ls -d "$work"/evolve-slurm.db.slurm-* >/dev/null 2>&1 && Fail "the evolver left its work folder"
    echo "slurm_test: 2 generations bred on Slurm in 2 shards each equal the ones bred here"
}
WaitForQueue 60 || Fail "jobs left in the queue"
echo "slurm_test: all done in $((SECONDS - started)) s"
