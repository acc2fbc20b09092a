#include "game_command.h"
#include "runner.h"
#include "standard_output.h"

#include <vector>

int main(int argc, char** argv)
{
    const int status = ternox::cli::Main(std::vector<std::string>(argv + 1, argv + argc), stdout,
        stderr, ternox::cli::GameCommandOfThisProcess());
    return ternox::cli::CloseStandardOutput("ternox-battle", status);
}
