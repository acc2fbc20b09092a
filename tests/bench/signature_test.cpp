#include "signature.h"

#include <gtest/gtest.h>
#include <memory>

namespace ternox::bench {
namespace {

// The signature's battles, pinned: a change to the game's behaviour, or to how the engine
// stores machines that alters any observable effect, changes these figures. A deliberate
// change of the rules updates them and says so in its commit.
TEST(SignatureTest, theFixedBattlesEndExactlyAsBefore)
{
    const TSignature signature = RunSignature();
    EXPECT_EQ(signature.Battles, 78u);
    EXPECT_EQ(signature.Cycles, 161834u);
    EXPECT_EQ(signature.Instructions, 10441042u);
    EXPECT_EQ(signature.Digest, 0x9af1174fe812cdaeull);
}

// A reset battle is the fresh start a copy of the loaded one would be.
TEST(SignatureTest, aResetBattleFightsAsAFreshCopyDoes)
{
    auto loaded = std::make_unique<game::TBattle>();
    for (const std::string& text : SignaturePrograms(3, 15)) {
        engine::TMemorySource source(text);
        engine::LoadProgram(*loaded, source);
    }
    auto copied = std::make_unique<game::TBattle>(*loaded);
    auto reused = std::make_unique<game::TBattle>(*loaded);
    game::StartTournament(*reused, 1);
    game::FightTournament(*reused, 500); // leaves stale records everywhere
    game::ResetBattle(*reused, *loaded);
    for (auto* battle : { copied.get(), reused.get() }) {
        game::StartTournament(*battle, 9);
        game::FightTournament(*battle, 2000);
    }
    EXPECT_EQ(DigestBattle(*copied), DigestBattle(*reused));
    EXPECT_EQ(copied->Executed, reused->Executed);
}

} // namespace
} // namespace ternox::bench
