// wsatool under fault, run as a program: outputs that must not be replaced, standard output that
// cannot be written, names that need care, signals in the middle of a batch and memory limits.
#include "anim/wsa_fixtures.h"
#include "anim/wsa_writer.h"
#include "codec/generated_animations.h"
#include "image_write.h"
#include "support/named_case.h"
#include "support/scratch_dir.h"
#include "tools/run_wsatool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vorn::fixtures::Animation;
using vorn::fixtures::Bytes;
using vorn::fixtures::XorFrame;
using wsatool::testing::Wsatool;
using wsatool::testing::WsatoolWritingTo;

// 8 x 4 pixels, two frames and a palette.
Bytes SmallAnimation()
{
    return Animation(14, 8, 4, {XorFrame(0, 32, 5), XorFrame(3, 2, 7)}, nullptr, true).Build();
}

// A 4 x 2 indexed PNG.
Bytes SmallPng()
{
    const Bytes pixels = {0, 1, 2, 3, 3, 2, 1, 0};
    Bytes png;
    std::string problem;
    EXPECT_TRUE(wsatool::WritePng(&png, 4, 2, pixels.data(),
                                  std::vector<vorn::Rgb>(256, vorn::Rgb{8, 16, 32}), -1, &problem))
        << problem;
    return png;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::vector<std::string> Listing(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Names of wsatool's temporary files anywhere under `folder`.
std::vector<std::string> Temporaries(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().rfind(".wsatool-", 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

// wsatool started in the background, so that a test can signal it while it works; its standard
// output and error go to files. With `memoryLimit` its address space is limited (setrlimit, in
// the child before exec).
class Background
{
public:
    Background(std::vector<std::string> args, const ScratchDir& dir, rlim_t memoryLimit = 0)
        : outPath(dir.Path("stdout.txt")), errPath(dir.Path("stderr.txt"))
    {
        args.insert(args.begin(), wsatool::testing::kWsatool);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
                dup2(err, 2) < 0)
                _exit(126);
            if (memoryLimit) {
                const rlimit limit{memoryLimit, memoryLimit};
                if (setrlimit(RLIMIT_AS, &limit) != 0)
                    _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        EXPECT_GT(pid, 0) << "cannot fork";
    }
    ~Background()
    {
        if (pid > 0 && !waited) {
            kill(pid, SIGKILL);
            Wait();
        }
    }

    void Signal(int signal) const { kill(pid, signal); }
    bool Running() const { return waitpid(pid, nullptr, WNOHANG) == 0; }

    ProgramResult Wait()
    {
        ProgramResult r;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        waited = true;
        r.started = true;
        r.exited = WIFEXITED(status);
        r.exitStatus = r.exited ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        const Bytes out = ScratchDir::Read(outPath), err = ScratchDir::Read(errPath);
        r.out.assign(out.begin(), out.end());
        r.err.assign(err.begin(), err.end());
        return r;
    }

private:
    std::string outPath, errPath;
    pid_t pid = -1;
    bool waited = false;
};

// Waits (without a deadline of its own: ctest's timeout ends a hung test) until `ready`.
template <typename Ready> void WaitUntil(Ready ready)
{
    while (!ready())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// ---- info's verdicts ----

struct EmptyCase
{
    const char* name;
    Bytes file;
    const char* reason;
};

TEST(WsatoolInfoEmpty, AnAnimationWithoutFramesOrPixelsIsEmptyAndExitsOne)
{
    // A looping file of width 0: 14 bytes of header, three entries, two frames that each skip
    // one pixel and fill five.
    Bytes zeroWidth = {1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 1, 0, 0};
    for (const Bytes& part :
         {Bytes{0x1a, 0, 0, 0, 0x22, 0, 0, 0, 0x2a, 0, 0, 0},
          Bytes{0x86, 0, 1, 5, 0x80, 0, 0, 0x80}, Bytes{0x86, 0, 1, 5, 0x80, 0, 0, 0x80}})
        zeroWidth.insert(zeroWidth.end(), part.begin(), part.end());
    const EmptyCase cases[] = {
        {"zeros.wsa", Bytes(20, 0), "it has no frames"},
        {"no-frames.wsa", Animation(14, 8, 4, {}).Build(), "it has no frames"},
        {"zero-width.wsa", zeroWidth, "its frames have no pixels"},
        {"zero-height.wsa", Animation(10, 8, 0, {XorFrame(0, 1, 1)}).Build(),
         "its frames have no pixels"},
    };
    ScratchDir dir;
    for (const EmptyCase& c : cases) {
        const std::string path = dir.Write(c.name, c.file);
        const ProgramResult text = Wsatool({"info", path});
        EXPECT_EQ(text.exitStatus, 1) << c.name << "\n" << text.out << text.err;
        EXPECT_EQ(text.out.rfind(path + ": empty\n  empty      " + c.reason + "\n", 0), 0u)
            << c.name << "\n"
            << text.out;
        const ProgramResult json = Wsatool({"info", "--json", path});
        EXPECT_EQ(json.exitStatus, 1) << c.name;
        EXPECT_TRUE(Contains(json.out, "\"verdict\": \"empty\"")) << c.name << "\n" << json.out;
    }
}

// ---- standard output ----

TEST(WsatoolStandardOutput, AWriteThatFailsIsAnErrorWithAMessage)
{
    ScratchDir dir;
    const std::string wsa = dir.Write("small.wsa", SmallAnimation());
    const std::string png = dir.Write("frame.png", SmallPng());
    const std::vector<std::vector<std::string>> commands = {
        {"info", wsa},
        {"info", "--json", wsa},
        {"export", wsa, "-o", dir.Path("folder/")},
        {"make", "--verbose", "-o", dir.Path("made.wsa"), png},
        {"info", "--help"},
    };
    for (const std::vector<std::string>& command : commands) {
        const ProgramResult r = WsatoolWritingTo("/dev/full", command);
        ASSERT_TRUE(r.exited) << command[0];
        EXPECT_EQ(r.exitStatus, 1) << command[0] << " " << command[1] << "\n" << r.err;
        EXPECT_TRUE(Contains(r.err, "wsatool: cannot write to standard output: "))
            << command[0] << " " << command[1] << "\n"
            << r.err;
        // The same command to a file that takes it succeeds.
        auto clean = [&] {
            std::filesystem::remove(dir.Path("made.wsa"));
            std::filesystem::remove_all(dir.Path("folder"));
        };
        clean();
        const ProgramResult ok = WsatoolWritingTo(dir.Path("out.txt"), command);
        EXPECT_EQ(ok.exitStatus, 0) << command[0] << " " << command[1] << "\n" << ok.err;
        clean();
    }
}

// ---- outputs that must not be replaced ----

// What a test puts at an output's name.
enum class Thing
{
    Folder,
    Fifo,
    Socket,
    Device,
    LinkToFolder,
    LinkToDevice,
    PrivateFile,
};

struct HostileCase
{
    const char* name;
    Thing thing;
    bool force;
    int status;          // wsatool's exit status
    const char* message; // in its standard error
    bool replaced;       // a regular file holds the output afterwards
};
VORN_PRINT_CASE_BY_NAME(HostileCase)

const HostileCase kHostileCases[] = {
    {"Folder", Thing::Folder, false, 1, "it is a folder, which is never replaced", false},
    {"FolderForced", Thing::Folder, true, 1, "it is a folder, which is never replaced", false},
    {"Fifo", Thing::Fifo, false, 1, "it is a fifo, which is never replaced", false},
    {"FifoForced", Thing::Fifo, true, 1, "it is a fifo, which is never replaced", false},
    {"Socket", Thing::Socket, false, 1, "it is a socket, which is never replaced", false},
    {"SocketForced", Thing::Socket, true, 1, "it is a socket, which is never replaced", false},
    {"Device", Thing::Device, false, 1, "it is a device, which is never replaced", false},
    {"DeviceForced", Thing::Device, true, 1, "it is a device, which is never replaced", false},
    {"LinkToFolder", Thing::LinkToFolder, false, 1, "it exists already (--force replaces it)",
     false},
    {"LinkToFolderForced", Thing::LinkToFolder, true, 0, "", true},
    {"LinkToDevice", Thing::LinkToDevice, false, 1, "it exists already (--force replaces it)",
     false},
    {"LinkToDeviceForced", Thing::LinkToDevice, true, 0, "", true},
    {"PrivateFile", Thing::PrivateFile, false, 1, "it exists already (--force replaces it)", false},
    {"PrivateFileForced", Thing::PrivateFile, true, 0, "", true},
};

// Puts `thing` at `path`; false when this machine does not allow it (a device needs root).
bool Place(Thing thing, const std::string& path, const ScratchDir& dir)
{
    switch (thing) {
    case Thing::Folder:
        return mkdir(path.c_str(), 0755) == 0;
    case Thing::Fifo:
        return mkfifo(path.c_str(), 0644) == 0;
    case Thing::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return false;
        std::strcpy(address.sun_path, path.c_str());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound =
            fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            close(fd);
        return bound;
    }
    case Thing::Device:
        return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; // like /dev/null
    case Thing::LinkToFolder:
        return mkdir(dir.Path("target").c_str(), 0755) == 0 &&
               symlink(dir.Path("target").c_str(), path.c_str()) == 0;
    case Thing::LinkToDevice:
        return symlink("/dev/full", path.c_str()) == 0;
    case Thing::PrivateFile:
        dir.Write(path.substr(dir.Path().size() + 1), Bytes{1, 2, 3});
        return chmod(path.c_str(), 0600) == 0;
    }
    return false;
}

class HostileOutput : public testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileOutput, OnlyARegularFileOrALinkIsReplacedAndOnlyWithForce)
{
    const HostileCase& c = GetParam();
    // The same name as each command's output: a GIF in a batch folder, a frame of a PNG
    // sequence, and a WSA file made.
    struct Command
    {
        const char* what;
        std::vector<std::string> args; // "IN", "PNG" and "DIR" stand for paths
        const char* output;            // in DIR
    };
    const Command commands[] = {
        {"export to a folder", {"export", "IN", "-o", "DIR/"}, "small.gif"},
        {"export a sequence", {"export", "IN", "-o", "DIR/f%d.png"}, "f1.png"},
        {"make", {"make", "PNG", "-o", "DIR/made.wsa"}, "made.wsa"},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.what);
        ScratchDir dir;
        const std::string input = dir.Write("small.wsa", SmallAnimation());
        const std::string png = dir.Write("frame.png", SmallPng());
        const std::string output = dir.Path(command.output);
        if (!Place(c.thing, output, dir))
            GTEST_SKIP() << "this machine cannot make " << c.name << ": " << std::strerror(errno);
        struct stat before;
        ASSERT_EQ(lstat(output.c_str(), &before), 0);

        std::vector<std::string> args;
        for (const std::string& a : command.args)
            args.push_back(a == "IN"                ? input
                           : a == "PNG"             ? png
                           : a.rfind("DIR", 0) == 0 ? dir.Path() + a.substr(3)
                                                    : a);
        if (c.force)
            args.push_back("--force");
        const ProgramResult r = Wsatool(args);
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        if (*c.message)
            EXPECT_TRUE(Contains(r.err, "wsatool: " + output + ": " + c.message)) << r.err;
        else
            EXPECT_EQ(r.err, "");

        struct stat after;
        ASSERT_EQ(lstat(output.c_str(), &after), 0);
        if (c.replaced) {
            EXPECT_TRUE(S_ISREG(after.st_mode)) << "not replaced by a file";
            // A replaced file keeps its permissions; a link's target is never written.
            EXPECT_EQ(
                after.st_mode & 07777, c.thing == Thing::PrivateFile ? 0600u : 0666u & ~[] {
                    const mode_t m = umask(0);
                    umask(m);
                    return m;
                }());
            if (c.thing == Thing::LinkToFolder) {
                EXPECT_TRUE(Listing(dir.Path("target")).empty());
            }
        } else {
            EXPECT_EQ(after.st_mode, before.st_mode) << "replaced";
            EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
        }
        // Nothing else of the output's is left: no temporary, and no frame of a refused
        // sequence.
        EXPECT_TRUE(Temporaries(dir.Path()).empty());
        if (std::string(command.output) == "f1.png") {
            EXPECT_EQ(std::filesystem::exists(dir.Path("f0.png")), c.replaced);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileOutput, testing::ValuesIn(kHostileCases), CaseName());

} // namespace
