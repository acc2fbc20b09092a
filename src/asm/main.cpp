#include "asm/messages.h"
#include "tool.h"
#include "tool/standard_output.h"

#include <vector>

int main(int argc, char** argv)
{
    ternox::messages::FollowLocale(); // the messages in the locale's language, as GCC's
    const int status = ternox::assembler::ToolMain(
        std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
    return ternox::tool::CloseStandardOutput("ternox-asm", status);
}
