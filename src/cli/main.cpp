#include "runner.h"

#include <vector>

int main(int argc, char** argv)
{
    return ternox::cli::Main(std::vector<std::string>(argv + 1, argv + argc), stdout, stderr);
}
