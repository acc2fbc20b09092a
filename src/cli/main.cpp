/*
 * Hands the arguments, without the program's name, to Main; its status goes through
 * CloseStandardOutput, which has the last word on the exit code.
 */
#include "asm/messages.h"
#include "game_command.h"
#include "runner.h"
#include "tool/standard_output.h"

#include <vector>

int main(int argc, char** argv)
{
    ternox::messages::FollowLocale(); // the messages in the locale's language, as GCC's
    const int status = ternox::cli::Main(std::vector<std::string>(argv + 1, argv + argc), stdout,
        stderr, ternox::cli::GameCommandOfThisProcess());
    return ternox::tool::CloseStandardOutput("ternox-battle", status);
}
