/*
 * Fights pairings on a Slurm cluster through files in a fresh folder beside the hill.
 * FightPairingsOnSlurm writes the programs, a plan and two shell scripts there, submits an array
 * job that fights a share of every pairing in each task, then submits a merge that depends on it
 * and waits for that. The merged totals are read back in the order of the plans. Failures are
 * thrown as THillError and leave the folder in place for its logs; it is removed only after every
 * total has been read.
 */
#include "slurm.h"

#include "cli/json_value.h"
#include "store.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace ternox::hill {

namespace {

// A word for the shell, in single quotes.
std::string Quoted(const std::string& word)
{
    // Inside single quotes the shell treats every character literally except the quote itself, so
    // that one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void WriteWhole(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // Closed before the check because buffered bytes may fail only when flushed; a failed open or
    // write also leaves the stream in the failed state tested here.
    file.close();
    if (!file)
        throw THillError(path + ": cannot be written");
}

// ternox-battle beside this executable, as installed and as built.
std::string BattleExecutable()
{
    char self[PATH_MAX];
    // readlink adds no closing zero, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        throw THillError("cannot find this executable's folder to run ternox-battle from");
    const std::filesystem::path battle
        = std::filesystem::path(std::string(self, size_t(length))).parent_path() / "ternox-battle";
    // Checked before anything is submitted, so a missing executable is reported at once and not by
    // every task.
    if (::access(battle.c_str(), X_OK) != 0)
        throw THillError(battle.string() + ": " + std::strerror(errno));
    return battle.string();
}

// Runs an sbatch command line and returns the job id it prints (--parsable).
std::string Submit(const std::string& command, const std::string& folder, const std::string& undone)
{
    // The error output goes to a file in the folder, which must exist by now, so that the pipe
    // carries only the job id and the reason can be quoted on failure.
    std::FILE* pipe = ::popen((command + " 2>" + Quoted(folder + "/sbatch.err")).c_str(), "r");
    if (!pipe)
        throw THillError("cannot run sbatch: " + std::string(std::strerror(errno)));
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = ::pclose(pipe);
    // With --parsable a cluster name may follow the id after a semicolon: 4711;alpha gives 4711.
    // Only digits are accepted, as the id is later put into a command line unquoted.
    const std::string id = output.substr(0, output.find_first_of(";\n"));
    const bool taken = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos;
    if (taken && status != 0) // a job waited for (--wait) that did not succeed
        throw THillError("Slurm job " + id + " failed; " + undone + " (logs in " + folder + ")");
    if (!taken || status != 0) {
        std::ifstream errors(folder + "/sbatch.err");
        std::string why((std::istreambuf_iterator<char>(errors)), {});
        // Trailing newlines are dropped so that the note about the work files continues the same
        // line.
        while (!why.empty() && why.back() == '\n')
            why.pop_back();
        throw THillError("sbatch did not take the job" + (why.empty() ? "" : ": " + why)
            + " (work files in " + folder + ")");
    }
    return id;
}

} // namespace

// programFiles holds the programs' bytes, not their paths, and the plans index into it. The text
// in undone is added to the errors for failed jobs and unusable totals, to tell the user what did
// not happen.
std::vector<TPairingScore> FightPairingsOnSlurm(const std::vector<std::string>& programFiles,
    const std::vector<TPairingPlan>& plans, uint64_t rounds, int32_t maxCycles, uint64_t shards,
    const std::string& hillPath, std::FILE* progress, const std::string& undone)
{
    if (plans.empty())
        return {};
    // 1. A folder beside the hill with the programs, the plan and the two steps' scripts.
    const std::filesystem::path beside = std::filesystem::absolute(hillPath).parent_path()
        / (std::filesystem::path(hillPath).filename().string() + ".slurm-XXXXXX");
    // mkdtemp replaces the X's in this string in place, so the folder's name can be taken from it
    // only after the call. The path is absolute because it is used for the jobs' working directory
    // and logs.
    std::string pattern = beside.string();
    if (!::mkdtemp(pattern.data()))
        throw THillError(pattern + ": " + std::strerror(errno));
    const std::string folder = pattern;
    const std::string battle = BattleExecutable();
    for (size_t i = 0; i < programFiles.size(); ++i)
        WriteWhole(folder + "/program-" + std::to_string(i) + ".prg", programFiles[i]);
    // Pairings are numbered from 1 and programs from 0, as in the file names above: the line "1 81
    // 0 3" is pairing 1, from seed 81, with program-0.prg in slot 1 and program-3.prg in slot 2.
    std::string plan;
    for (size_t p = 0; p < plans.size(); ++p)
        plan += std::to_string(p + 1) + " " + std::to_string(plans[p].Seed) + " "
            + std::to_string(plans[p].First) + " " + std::to_string(plans[p].Second) + "\n";
    WriteWhole(folder + "/plan.txt", plan);
    // The same count sets the array's range, each task's share and the list of files to merge; if
    // these disagreed, the merge would miss shards or look for ones never written.
    const std::string count = std::to_string(shards);
    // Each pairing is a plain run of its two programs from its seed, split into shards.
    WriteWhole(folder + "/shard.sh",
        "#!/bin/sh\n"
        "# Array task K: share K of every pairing in plan.txt (number, seed, slot 1, slot 2).\n"
        "set -e\n"
        "k=$SLURM_ARRAY_TASK_ID\n"
        "while read -r pairing seed first second; do\n"
        "    out=pairing-$pairing-shard-$k.jsonl\n"
        "    "
            + Quoted(battle) + " --jobs 1 --shard \"$k/" + count + "\" --seed \"$seed\" --rounds "
            + std::to_string(rounds) + " --max-cycles " + std::to_string(maxCycles)
            + " \"program-$first.prg\" \"program-$second.prg\" >\"$out.part\"\n"
              "    mv \"$out.part\" \"$out\"\n"
              "done <plan.txt\n");
    // Output goes to a .part name and is renamed when complete; set -e stops the script before the
    // rename if the run fails. The file merged is created last, so it exists only when every
    // pairing has its totals. $shards is left unquoted so that it splits into separate file names.
    WriteWhole(folder + "/merge.sh",
        "#!/bin/sh\n"
        "# After every task: each pairing's shards merged into its totals.\n"
        "set -e\n"
        "while read -r pairing seed first second; do\n"
        "    shards=$(seq -f \"pairing-$pairing-shard-%g.jsonl\" 1 "
            + count + ")\n    " + Quoted(battle)
            + " --merge --json $shards >\"pairing-$pairing.json.part\"\n"
              "    mv \"pairing-$pairing.json.part\" \"pairing-$pairing.json\"\n"
              "done <plan.txt\n"
              "touch merged\n");

    // 2. The array job, then the merge after it; the merge is waited for.
    const std::string common = "sbatch --parsable --chdir=" + Quoted(folder) + " --ntasks=1 ";
    const std::string array = Submit(common + "--job-name=ternox-hill-shard --array=1-" + count
            + " --output=" + Quoted(folder + "/shard-%a.log") + " " + Quoted(folder + "/shard.sh"),
        folder, undone);
    // Written directly, so progress must not be null here, unlike in FightPairings. The flush
    // makes the line appear before the long wait.
    std::fprintf(progress, "%zu pairings in %s shards: array job %s, merge after it\n",
        plans.size(), count.c_str(), array.c_str());
    std::fflush(progress);
    // afterok starts the merge only if all array tasks succeeded, and --wait blocks until it has
    // ended. Without --kill-on-invalid-dep a failed task could leave the merge pending for ever,
    // and this call with it.
    Submit(common + "--wait --job-name=ternox-hill-merge --dependency=afterok:" + array
            + " --kill-on-invalid-dep=yes --output=" + Quoted(folder + "/merge.log") + " "
            + Quoted(folder + "/merge.sh"),
        folder, undone);
    if (!std::filesystem::exists(folder + "/merged"))
        throw THillError(
            "the shards or their merge failed on Slurm; " + undone + " (logs in " + folder + ")");

    // 3. Each pairing's totals: the merged run's summary, slot 1 then slot 2.
    std::vector<TPairingScore> scores;
    for (size_t p = 0; p < plans.size(); ++p) {
        const std::string path = folder + "/pairing-" + std::to_string(p + 1) + ".json";
        std::ifstream file(path, std::ios::binary);
        // The summary is taken from the last line, whatever the run wrote before it.
        std::string line, last;
        while (std::getline(file, line))
            last = line;
        try {
            const cli::TJsonValue summary = cli::ParseJson(last);
            const auto number
                = [](const cli::TJsonValue& value) { return value.is_number_unsigned(); };
            // Each test guards the next, so a field is looked at only once it is known to exist
            // with the right type. The rounds must equal those asked for, or a total with shards
            // left out could pass as complete.
            const bool whole = summary.is_object() && summary.contains("wins")
                && summary["wins"].is_array() && summary["wins"].size() == 2
                && number(summary["wins"][0]) && number(summary["wins"][1])
                && summary.contains("draws") && number(summary["draws"])
                && summary.contains("rounds") && number(summary["rounds"])
                && summary["rounds"].get<uint64_t>() == rounds;
            if (!whole)
                throw cli::TJsonError("not the summary of the pairing");
            scores.push_back({ summary["wins"][0].get<uint64_t>(),
                summary["wins"][1].get<uint64_t>(), summary["draws"].get<uint64_t>() });
        } catch (const cli::TJsonError& error) {
            throw THillError(path + ": " + error.what() + "; " + undone);
        }
    }
    // The scores are already in hand, so a folder that cannot be removed is not treated as a
    // failure.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return scores;
}

} // namespace ternox::hill
