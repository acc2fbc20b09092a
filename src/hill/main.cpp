#include "commands.h"

#include <vector>

int main(int argc, char** argv)
{
    return ternox::hill::Main(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
