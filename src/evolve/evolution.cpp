/*
 * Breeds one generation of programs and scores it against fixed opponents. NextGeneration draws
 * the members, from the previous generation or from the starting files, then fights only those
 * whose code that generation did not hold. The code text without a name line is a program's
 * identity throughout: it finds duplicates while breeding and looks up old scores. One random
 * source runs through the breeding, and its position travels in the generation so that the next
 * one takes up from there.
 */
#include "evolution.h"

#include "hill/runner_link.h"
#include "hill/slurm.h"

#include <algorithm>
#include <map>
#include <set>

namespace ternox::evolve {

namespace {

// Of a hundred new programs, how many are a parent changed, two parents crossed, and fresh
// random code; the best eighth of the last generation is kept as it was.
constexpr uint32_t CrossedPerCent = 30;
// BredMembers tests one draw below 100 against running sums: 0 to 4 is random, 5 to 34 crossed,
// and the other 65 values mutated.
constexpr uint32_t RandomPerCent = 5;
// A new program that equals one already in its generation is changed again, at most this
// often, so that a generation holds as many different programs as it can.
constexpr int Retries = 20;

// The name is left out so that equal programs have equal text whatever they are called; the sets
// and the map below compare this text alone.
std::string CodeText(const TCode& code)
{
    const std::string file = ProgramFile("", code);
    return file.substr(1); // without the empty name line
}

// First and Second are parent places counted from 1, so 0 means that there is no such parent.
TMember NewMember(const TCode& code, const char* origin, int64_t first = 0, int64_t second = 0)
{
    TMember member;
    member.Code = CodeText(code);
    member.Slots = code.size();
    member.Origin = origin;
    member.First = first;
    member.Second = second;
    return member;
}

// Generation 0: the starting files, then changed copies of them, or random programs.
std::vector<TMember> FirstMembers(
    const TRunSettings& settings, const std::vector<TKeptFile>& starters, TRandom& random)
{
    std::vector<TMember> members;
    std::vector<TCode> codes;
    // Starters beyond the population are left out, also as parents for the changed copies.
    // Starters that equal each other all stay, since nothing is checked against the taken set
    // here.
    for (size_t i = 0; i < starters.size() && members.size() < settings.Population; ++i) {
        codes.push_back(CodeOf(hill::ParseText(starters[i].Text)));
        members.push_back(NewMember(codes.back(), "from", int64_t(i + 1)));
    }
    std::set<std::string> taken;
    for (const TMember& member : members)
        taken.insert(member.Code);
    while (members.size() < settings.Population) {
        TMember member;
        // The bound is inclusive, so there are up to 21 tries. The last one is taken even if it is
        // a duplicate, which keeps the outer loop from running for ever when few different
        // programs can be reached.
        for (int attempt = 0; attempt <= Retries; ++attempt) {
            if (codes.empty()) {
                member = NewMember(RandomCode(random), "random");
            } else {
                const size_t parent = random.Below(uint32_t(codes.size()));
                member = NewMember(Mutated(codes[parent], random), "mutated", int64_t(parent + 1));
            }
            if (!taken.count(member.Code))
                break;
        }
        taken.insert(member.Code);
        members.push_back(member);
    }
    return members;
}

// Three members drawn at random; the best of them.
size_t Tournament(const std::vector<size_t>& rankOf, TRandom& random)
{
    // Draws are made with replacement, so one member can be drawn more than once. A lower rank is
    // better, and on equal ranks the earlier draw stays.
    size_t best = random.Below(uint32_t(rankOf.size()));
    for (int i = 0; i < 2; ++i) {
        const size_t other = random.Below(uint32_t(rankOf.size()));
        if (rankOf[other] < rankOf[best])
            best = other;
    }
    return best;
}

// Needs at least one parent, because the first place in the ranking is always read.
std::vector<TMember> BredMembers(
    const TRunSettings& settings, const TGeneration& previous, TRandom& random)
{
    const std::vector<TMember>& parents = previous.Members;
    const std::vector<size_t> order = RankMembers(parents);
    // Turns the ranking round, from place to member into member to place, for Tournament to
    // compare. An order of 2, 0, 1 gives member 2 rank 0, member 0 rank 1 and member 1 rank 2.
    std::vector<size_t> rankOf(order.size());
    for (size_t place = 0; place < order.size(); ++place)
        rankOf[order[place]] = place;
    std::vector<TCode> codes;
    for (const TMember& parent : parents)
        codes.push_back(MemberCode(parent));

    std::vector<TMember> members;
    std::set<std::string> taken;
    // 1. The best eighth, kept as they were, scores and all.
    const size_t kept = std::max<size_t>(1, parents.size() / 8);
    // With 20 parents two are kept, and with 7 still one. Their code goes into the taken set, so
    // that a bred copy of a kept member is tried again.
    for (size_t place = 0; place < kept; ++place) {
        TMember member = parents[order[place]];
        member.Origin = "kept";
        member.First = int64_t(order[place] + 1);
        member.Second = 0;
        taken.insert(member.Code);
        members.push_back(member);
    }
    // 2. The rest bred from parents chosen by tournaments of three.
    while (members.size() < settings.Population) {
        TMember member;
        for (int attempt = 0; attempt <= Retries; ++attempt) {
            const uint32_t kind = random.Below(100);
            // Drawn even when the kind turns out random and the parent goes unused. Moving this
            // draw into the branches would shift all later draws and so change the course of a
            // run.
            const size_t first = Tournament(rankOf, random);
            if (kind < RandomPerCent) {
                member = NewMember(RandomCode(random), "random");
            } else if (kind < RandomPerCent + CrossedPerCent) {
                // Can pick the same member as the first tournament; the program is then crossed
                // with itself.
                const size_t second = Tournament(rankOf, random);
                TCode code = Crossed(codes[first], codes[second], random);
                if (random.Chance(50))
                    code = Mutated(code, random);
                member = NewMember(code, "crossed", int64_t(first + 1), int64_t(second + 1));
            } else {
                TCode code = Mutated(codes[first], random);
                // Adds zero, one or two further changes, so a mutated member is one to three steps
                // from its parent.
                for (uint32_t more = random.Below(3); more > 0; --more)
                    code = Mutated(code, random);
                member = NewMember(code, "mutated", int64_t(first + 1));
            }
            if (!taken.count(member.Code))
                break;
        }
        taken.insert(member.Code);
        members.push_back(member);
    }
    return members;
}

} // namespace

std::string MemberName(int64_t generation, int64_t slot)
{
    std::string name = "G";
    name += std::to_string(generation);
    name += '.';
    name += std::to_string(slot);
    return name;
}

// The leading newline puts back the empty name line that CodeText cut off; without it the first
// instruction would be read as the name.
TCode MemberCode(const TMember& member)
{
    return CodeOf(hill::ParseText("\n" + member.Code));
}

std::vector<size_t> RankMembers(const std::vector<TMember>& members)
{
    std::vector<size_t> order(members.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The stable sort leaves members with equal score and equal slots in slot order, so the
    // ranking is fully determined.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (members[a].Score() != members[b].Score())
            return members[a].Score() > members[b].Score();
        return members[a].Slots < members[b].Slots;
    });
    return order;
}

TGeneration NextGeneration(const TRunSettings& settings, const std::vector<TKeptFile>& opponents,
    const std::vector<TKeptFile>& starters, const TGeneration* previous,
    const hill::TFightPlace& place, std::FILE* progress)
{
    // 1. Breed, every draw on this thread.
    TGeneration generation;
    generation.Number = previous ? previous->Number + 1 : 0;
    TRandom random(previous ? previous->RandomState : settings.Seed);
    generation.Members = previous ? BredMembers(settings, *previous, random)
                                  : FirstMembers(settings, starters, random);
    // Saved after the last breeding draw. The battles take the run's seed instead of this source,
    // so where they are fought does not move it.
    generation.RandomState = random.Position();

    // 2. A member whose code the last generation had keeps its score; every other fights each
    // opponent, the member in slot 1, rounds from the run's seed.
    std::map<std::string, const TMember*> known;
    // Holds pointers into the previous generation, which must stay unchanged during this call. If
    // two members there share their code, the first one's entry stands.
    if (previous)
        for (const TMember& member : previous->Members)
            known.emplace(member.Code, &member);
    // Both lists have the same order, opponents first and then the fighting members, because a
    // plan names its programs by index and either list may be the one used.
    std::vector<engine::TProgramText> texts;
    std::vector<std::string> files;
    for (const TKeptFile& opponent : opponents) {
        texts.push_back(hill::ParseText(opponent.Text));
        files.push_back(opponent.Text);
    }
    std::vector<hill::TPairingPlan> plans;
    std::vector<size_t> fought;
    for (size_t i = 0; i < generation.Members.size(); ++i) {
        TMember& member = generation.Members[i];
        // Copying the old score is right only while opponents, seed, rounds and cycle limit are
        // those of the previous generation. Bred members that happen to repeat an old program gain
        // from this as well as the kept ones.
        if (const auto found = known.find(member.Code); found != known.end()) {
            member.Wins = found->second->Wins;
            member.Draws = found->second->Draws;
            member.Losses = found->second->Losses;
            continue;
        }
        const std::string file
            = ProgramFile(MemberName(generation.Number, int64_t(i + 1)), MemberCode(member));
        texts.push_back(hill::ParseText(file));
        files.push_back(file);
        fought.push_back(i);
        // With three opponents the first fighting member is text 3, and its plans pair 3 with 0, 1
        // and 2. The member comes first in the pair, so FirstWins are its wins below.
        for (size_t o = 0; o < opponents.size(); ++o)
            plans.push_back({ texts.size() - 1, o, settings.Seed });
    }
    const std::vector<hill::TPairingScore> scores = place.SlurmShards
        ? hill::FightPairingsOnSlurm(files, plans, settings.Rounds, settings.MaxCycles,
            place.SlurmShards, place.HillPath, progress, "the generation was not recorded")
        : hill::FightPairings(
            texts, plans, settings.Rounds, settings.MaxCycles, place.Jobs, progress);
    // Relies on the scores coming back in the order of the plans, one block of opponents for each
    // fighting member. With three opponents, member f = 1 against o = 2 is score 1 * 3 + 2 = 5.
    for (size_t f = 0; f < fought.size(); ++f) {
        TMember& member = generation.Members[fought[f]];
        member.Wins = member.Draws = member.Losses = 0;
        for (size_t o = 0; o < opponents.size(); ++o) {
            const hill::TPairingScore& score = scores[f * opponents.size() + o];
            member.Wins += score.FirstWins;
            member.Draws += score.Draws;
            member.Losses += score.SecondWins;
        }
    }
    // Counts only battles fought now; members with a copied score add nothing.
    generation.Battles = plans.size() * settings.Rounds;
    return generation;
}

} // namespace ternox::evolve
