// wsatool: inspect, check, export and create WSA animations.
#include "commands.h"
#include "output.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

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

// The command's exit status.
int Run(const char* command, int argc, char** argv)
{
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
    std::fprintf(stderr, "wsatool: unknown command '%s'\n%s", vorn::Printable(command).c_str(),
                 kUsage);
    return 2;
}

// A standard stream the run was started without is held by a socket that is connected to
// nothing, so that no file the run opens takes its number (what goes to standard error would
// land in an output): reading and writing it still fail as on a closed one, /dev/stdin and
// the like do not open, and as outputs they are refused as sockets.
void HoldClosedStandardStreams()
{
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd > 2)
            close(fd);
        if (fd < 0 || fd > 2)
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    HoldClosedStandardStreams();
    // Past a file size limit (ulimit -f) a write fails with EFBIG, which the writers report and
    // clean up after, instead of the run being killed half done.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* command = argv[1];
    int status;
    // Each command fails the file that needs more memory than there is and goes on; this is
    // the last resort for what no command expects, so that wsatool never aborts.
    try {
        status = Run(command, argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "wsatool: %s: out of memory\n", vorn::Printable(command).c_str());
        status = 1;
    }
    // Whatever reached standard output must have arrived: a full disk is no success.
    if (!wsatool::FinishStandardOutput() && status == 0)
        status = 1;
    return status;
}
