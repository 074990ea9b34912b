#include "commands.h"

#include <cstdio>

int RunExport(int, char**)
{
    std::fputs("wsatool: export is not available yet\n", stderr);
    return 2;
}
