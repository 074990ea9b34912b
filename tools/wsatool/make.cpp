#include "commands.h"

#include <cstdio>

int RunMake(int, char**)
{
    std::fputs("wsatool: make is not available yet\n", stderr);
    return 2;
}
