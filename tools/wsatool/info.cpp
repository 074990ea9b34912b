#include "commands.h"

#include <cstdio>

int RunInfo(int, char**)
{
    std::fputs("wsatool: info is not available yet\n", stderr);
    return 2;
}
