// wsatool: inspect, check, export and create WSA animations.
#include "commands.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Usage: wsatool COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Commands:\n"
    "  info FILE...            describe and check WSA files (--json for scripts)\n"
    "  export FILE... -o OUT   write the frames as GIF, PNG files or a sprite sheet\n"
    "  make -o OUT.wsa IMAGE...  create a WSA file from indexed PNG or GIF images\n"
    "  list ARCHIVE...         list the members of game archives (--json for scripts)\n"
    "  extract ARCHIVE [MEMBER...] -o FOLDER  write archive members as files\n"
    "\n"
    "'wsatool COMMAND --help' describes a command's options.\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* command = argv[1];
    if (!std::strcmp(command, "-h") || !std::strcmp(command, "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!std::strcmp(command, "info"))
        return wsatool::RunInfo(argc - 2, argv + 2);
    if (!std::strcmp(command, "export"))
        return wsatool::RunExport(argc - 2, argv + 2);
    if (!std::strcmp(command, "make"))
        return wsatool::RunMake(argc - 2, argv + 2);
    if (!std::strcmp(command, "list"))
        return wsatool::RunList(argc - 2, argv + 2);
    if (!std::strcmp(command, "extract"))
        return wsatool::RunExtract(argc - 2, argv + 2);
    std::fprintf(stderr, "wsatool: unknown command '%s'\n%s", command, kUsage);
    return 2;
}
