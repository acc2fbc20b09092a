/*
 * Sends a command line whose first word is serve to the server, and any other, an empty one
 * included, to the hill's own commands, then closes standard output.
 */
#include "asm/messages.h"
#include "commands.h"
#include "server/serve.h"
#include "tool/standard_output.h"

#include <vector>

int main(int argc, char** argv)
{
    ternox::messages::FollowLocale(); // the messages in the locale's language, as GCC's
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int status = !arguments.empty() && arguments[0] == "serve"
        ? ternox::server::Main(arguments, stdout, stderr)
        : ternox::hill::Main(arguments, stdout, stderr);
    return ternox::tool::CloseStandardOutput("ternox-hill", status);
}
