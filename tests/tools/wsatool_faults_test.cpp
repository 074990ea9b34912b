// wsatool under fault, run as a program: outputs that must not be replaced, standard output that
// cannot be written, names that need care, signals in the middle of a batch and memory limits.
#include "anim/wsa_fixtures.h"
#include "anim/wsa_writer.h"
#include "codec/generated_animations.h"
#include "image/image_read.h"
#include "image/image_write.h"
#include "support/cps_fixture.h"
#include "support/named_case.h"
#include "support/pak_fixture.h"
#include "support/sanitizer.h"
#include "support/scratch_dir.h"
#include "tools/run_wsatool.h"

#include <fcntl.h>
#include <gif_lib.h>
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
    EXPECT_TRUE(vorn::WritePng(&png, 4, 2, pixels.data(),
                               std::vector<vorn::Rgb>(256, vorn::Rgb{8, 16, 32}), {}, &problem))
        << problem;
    return png;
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
// output and error go to files. With `memoryLimit` its address space is limited, with
// `cpuSeconds` its processor time (setrlimit, in the child before exec).
class Background
{
public:
    Background(std::vector<std::string> args, const ScratchDir& dir, rlim_t memoryLimit = 0,
               rlim_t cpuSeconds = 0, bool inDir = false)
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
            if (inDir && chdir(dir.Path().c_str()) != 0)
                _exit(126);
            if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
                dup2(err, 2) < 0)
                _exit(126);
            const rlimit memory{memoryLimit, memoryLimit}, cpu{cpuSeconds, cpuSeconds};
            if ((memoryLimit && setrlimit(RLIMIT_AS, &memory) != 0) ||
                (cpuSeconds && setrlimit(RLIMIT_CPU, &cpu) != 0))
                _exit(126);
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
    // Not ended yet (asked without reaping it, so Wait still gets its status).
    bool Running() const
    {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    // `signal` is pending for the program or any of its threads (not yet taken).
    bool Pending(int signal) const
    {
        const unsigned long long bit = 1ull << (signal - 1);
        auto pending = [&](const std::filesystem::path& status, const std::string& field) {
            std::ifstream in(status);
            for (std::string line; std::getline(in, line);)
                if (line.rfind(field + ":", 0) == 0)
                    return (std::stoull(line.substr(field.size() + 1), nullptr, 16) & bit) != 0;
            return false;
        };
        const std::string proc = "/proc/" + std::to_string(pid);
        if (pending(proc + "/status", "ShdPnd"))
            return true;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error))
            if (pending(task.path() / "status", "SigPnd"))
                return true;
        return false;
    }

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
    const std::string pak = dir.Write("archive.pak", Pak({{"member.wsa", SmallAnimation()}}));
    const std::vector<std::vector<std::string>> commands = {
        {"info", wsa},
        {"info", "--json", wsa},
        {"export", wsa, "-o", dir.Path("folder/")},
        {"make", "--verbose", "-o", dir.Path("made.wsa"), png},
        {"list", pak},
        {"list", "--json", pak},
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

// With the standard streams closed, no file the run opens may take their numbers: what goes to
// standard error would land in an output, and standard input would read one.
TEST(WsatoolStandardOutput, ClosedStandardStreamsReachNoFileOfTheRun)
{
    ScratchDir dir;
    // wsatool with `args`, run by sh -c SCRIPT ARG0 ARG1 ... with the streams `closing` closes.
    auto closed = [](const std::string& closing, const std::vector<std::string>& args) {
        std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + closing,
                                            wsatool::testing::kWsatool};
        command.insert(command.end(), args.begin(), args.end());
        return RunProgram(command, {}, 60);
    };
    // Without palettes, each file gives a warning on standard error while others are written.
    const Bytes plain = Animation(12, 8, 4, {XorFrame(0, 32, 5)}).Build();
    std::vector<std::string> args = {"export", "-j", "8", "/dev/stdin"};
    for (int i = 0; i < 12; i++)
        args.push_back(dir.Write("a" + std::to_string(i) + ".wsa", plain));
    args.insert(args.end(), {"-o", dir.Path("out/")});
    const ProgramResult r = closed("<&- >&- 2>&-", args);
    ASSERT_TRUE(r.exited) << (r.timedOut ? "hung" : "ended by a signal");
    EXPECT_EQ(r.exitStatus, 1); // /dev/stdin cannot be read, nor standard output written
    const ProgramResult alone = Wsatool({"export", dir.Path("a0.wsa"), "-o", dir.Path("a.gif")});
    ASSERT_EQ(alone.exitStatus, 0) << alone.err;
    const Bytes gif = ScratchDir::Read(dir.Path("a.gif"));
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(ScratchDir::Read(dir.Path("out/a" + std::to_string(i) + ".gif")), gif) << i;

    // A standard input never given cannot be read: not as an animation, nor as a palette map.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"info", "/dev/stdin"},
          {"export", dir.Path("a0.wsa"), "-o", dir.Path("b.gif"), "--palette-map", "/dev/stdin"}}) {
        const ProgramResult c = closed("<&-", command);
        EXPECT_EQ(c.exitStatus, 1) << command[0];
        EXPECT_TRUE(Contains(c.out + c.err, "/dev/stdin: ")) << c.out << c.err;
        EXPECT_TRUE(Contains(c.out + c.err, "cannot be read: ")) << c.out << c.err;
    }
    // Nor is it a folder to write into.
    const ProgramResult into =
        closed("<&-", {"export", dir.Path("a0.wsa"), "-o", "/dev/stdin/closed-input-%d.png"});
    EXPECT_EQ(into.exitStatus, 1) << into.err;
    EXPECT_TRUE(Contains(into.err, "/dev/stdin is in the way of a folder")) << into.err;
    EXPECT_FALSE(std::filesystem::exists("/closed-input-0.png"));
}

// ---- inputs that can be read only once ----

TEST(WsatoolStreams, AFifoIsReadOnceAsTheFileItNames)
{
    const std::vector<std::vector<std::string>> commands = {
        {"info", "FIFO"},
        {"export", "FIFO", "-o", "DIR/out.gif"},
        {"export", "FIFO", "-o", "DIR/folder/"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0] + " " + command.back());
        ScratchDir dir;
        const std::string fifo = dir.Path("pipe.wsa");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        std::vector<std::string> args;
        for (const std::string& a : command)
            args.push_back(a == "FIFO"               ? fifo
                           : a.rfind("DIR/", 0) == 0 ? dir.Path(a.substr(4))
                                                     : a);
        Background run(args, dir);
        // Opening blocks until the program opens its end; should it never, ctest's timeout
        // ends the test.
        const int fd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const Bytes file = SmallAnimation();
        EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
        close(fd);
        const ProgramResult r = run.Wait();
        ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
        EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
        if (command[0] == "info") {
            EXPECT_EQ(r.out.rfind(fifo + ": ok\n", 0), 0u) << r.out;
        }
    }
}

// An archive is looked into only when it is a file: through a pipe its members are taken when
// named, and the pipe as a whole is not read as a broken animation. Named both ways, the pipe
// is read once and each name gets what it names.
TEST(WsatoolStreams, AnArchiveThroughAPipeGivesTheMembersItIsNamedWith)
{
    ScratchDir dir;
    dir.Write("game.pak", Pak({{"A.WSA", SmallAnimation()}}));
    auto piped = [&](std::vector<std::string> names) {
        // sh -c SCRIPT ARG0 ARG1 NAMES...: wsatool is $0, the archive $1, the names to read after.
        std::vector<std::string> args = {"/bin/sh", "-c",
                                         "w=$0; a=$1; shift; cat \"$a\" | \"$w\" info \"$@\"",
                                         wsatool::testing::kWsatool, dir.Path("game.pak")};
        args.insert(args.end(), names.begin(), names.end());
        return RunProgram(args, {}, 120);
    };
    const std::string whole =
        "/dev/stdin: invalid\n  problem    it reads as a PAK archive, 1 member, whose "
        "animations are taken from a pipe only when named (/dev/stdin:MEMBER)\n";
    ProgramResult r = piped({"/dev/stdin"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, whole);
    r = piped({"/dev/stdin:A.WSA"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.rfind("/dev/stdin:A.WSA: ok\n", 0), 0u) << r.out;
    for (const auto& names : {std::vector<std::string>{"/dev/stdin:A.WSA", "/dev/stdin"},
                              std::vector<std::string>{"/dev/stdin", "/dev/stdin:A.WSA"}}) {
        SCOPED_TRACE(names[0]);
        r = piped(names);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_TRUE(Contains(r.out, whole)) << r.out;
        EXPECT_TRUE(Contains(r.out, "/dev/stdin:A.WSA: ok\n")) << r.out;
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
        {"export a CPS picture", {"export", "CPS", "-o", "DIR/"}, "picture.png"},
        {"extract", {"extract", "PAK", "-o", "DIR"}, "member.wsa"},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.what);
        ScratchDir dir;
        const std::string input = dir.Write("small.wsa", SmallAnimation());
        const std::string png = dir.Write("frame.png", SmallPng());
        const std::string cps =
            dir.Write("picture.cps", Cps(0, CpsTestPicture(), CpsTestPalette()));
        const std::string pak = dir.Write("archive.pak", Pak({{"member.wsa", SmallAnimation()}}));
        const std::string output = dir.Path(command.output);
        if (!Place(c.thing, output, dir))
            GTEST_SKIP() << "this machine cannot make " << c.name << ": " << std::strerror(errno);
        struct stat before;
        ASSERT_EQ(lstat(output.c_str(), &before), 0);

        std::vector<std::string> args;
        for (const std::string& a : command.args)
            args.push_back(a == "IN"                ? input
                           : a == "PNG"             ? png
                           : a == "CPS"             ? cps
                           : a == "PAK"             ? pak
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
                EXPECT_TRUE(ScratchDir::Names(dir.Path("target")).empty());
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

// ---- signals ----

struct SignalCase
{
    const char* name;
    int signal;
    int status;
};
VORN_PRINT_CASE_BY_NAME(SignalCase)

class Interrupted : public testing::TestWithParam<SignalCase>
{
};

// Eight inputs are fifos, so the eight workers of -j 8 wait in them until the test has sent the
// signal; two more files wait for a worker. None of the ten may be converted.
TEST_P(Interrupted, ABatchStopsStartsNothingMoreAndLeavesNothingHalfDone)
{
    const SignalCase& c = GetParam();
    ScratchDir dir;
    std::vector<std::string> args = {"export",        "-j", "8", "--format", "png", "-o",
                                     dir.Path("out/")};
    std::vector<std::string> fifos;
    for (int i = 0; i < 8; i++) {
        fifos.push_back(dir.Path("pipe" + std::to_string(i) + ".wsa"));
        ASSERT_EQ(mkfifo(fifos.back().c_str(), 0644), 0);
        args.push_back(fifos.back());
    }
    for (const char* name : {"later1.wsa", "later2.wsa"})
        args.push_back(dir.Write(name, SmallAnimation()));
    Background run(args, dir);
    // Should the run end early, writing to its fifos fails instead of ending the test.
    signal(SIGPIPE, SIG_IGN);

    // A fifo opens for writing without blocking once its reader is there.
    std::vector<int> writers;
    for (const std::string& fifo : fifos) {
        int fd = -1;
        WaitUntil([&] { return (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
        writers.push_back(fd);
    }
    // The signal must be taken before any worker gets its file: the files are sent once no
    // thread of the run has it pending any more, and the thread that took it sets the flag
    // before it runs anything else.
    run.Signal(c.signal);
    WaitUntil([&] { return !run.Pending(c.signal); });
    const Bytes file = SmallAnimation();
    for (int fd : writers) {
        fcntl(fd, F_SETFL, 0);
        EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
        close(fd);
    }
    const ProgramResult r = run.Wait();
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    EXPECT_EQ(r.out, "0 converted, 0 damaged, 0 refused, 10 not done\n");
    EXPECT_TRUE(Contains(r.err, "wsatool: interrupted by ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "10 of 10 files not done")) << r.err;
    // Not even the folder the run made for its outputs is left.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out")));
}

INSTANTIATE_TEST_SUITE_P(Table, Interrupted,
                         testing::Values(SignalCase{"Sigint", SIGINT, 130},
                                         SignalCase{"Sigterm", SIGTERM, 143},
                                         SignalCase{"Sighup", SIGHUP, 129}),
                         CaseName());

// make waits in its second input, a fifo, while it checks the headers; the signal comes then,
// and nothing is decoded or written after it.
TEST(Interrupted, ExtractStopsBetweenMembers)
{
    ScratchDir dir;
    const std::string pak = dir.Write(
        "archive.pak", Pak({{"one.wsa", SmallAnimation()}, {"two.wsa", SmallAnimation()}}));
    // The list of names comes through a fifo, so the signal is taken before any member is
    // written.
    const std::string names = dir.Path("names");
    ASSERT_EQ(mkfifo(names.c_str(), 0644), 0);
    Background run({"extract", pak, "--names", names, "-o", dir.Path("out")}, dir);
    int fd = -1;
    WaitUntil([&] { return (fd = open(names.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
    run.Signal(SIGTERM);
    WaitUntil([&] { return !run.Pending(SIGTERM); });
    close(fd);
    const ProgramResult r = run.Wait();
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exitStatus, 143) << r.err;
    EXPECT_TRUE(Contains(r.err, "2 of 2 members not written")) << r.err;
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out/one.wsa")));
}

// A signal while export waits for its palette (a fifo) ends the run as one between files does,
// whether the palette then comes or its writer goes away without one (as a shell's <(...) does
// on Ctrl-C): nothing is converted and the output folder it made is taken away again.
TEST(Interrupted, ASignalWhileThePaletteComesTakesAwayTheFolderMade)
{
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "palette written" : "writer gone");
        ScratchDir dir;
        const std::string fifo = dir.Path("colours.pal");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        const std::string wsa = dir.Write("anim.wsa", SmallAnimation());
        Background run({"export", wsa, "-p", fifo, "-o", dir.Path("new/")}, dir);
        signal(SIGPIPE, SIG_IGN);
        int fd = -1;
        WaitUntil([&] { return (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
        run.Signal(SIGTERM);
        WaitUntil([&] { return !run.Running() || !run.Pending(SIGTERM); });
        fcntl(fd, F_SETFL, 0);
        const Bytes palette = vorn::fixtures::TestPalette();
        if (written) {
            EXPECT_EQ(write(fd, palette.data(), palette.size()),
                      static_cast<ssize_t>(palette.size()));
        }
        close(fd);
        const ProgramResult r = run.Wait();
        ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
        EXPECT_EQ(r.exitStatus, 143) << r.err;
        EXPECT_TRUE(Contains(r.err, "1 of 1 files not done")) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.Path("new")));
    }
}

TEST(Interrupted, MakeWritesNothing)
{
    ScratchDir dir;
    const std::string fifo = dir.Path("pipe.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string png = dir.Write("frame.png", SmallPng());
    Background run({"make", "-o", dir.Path("made.wsa"), png, fifo, png}, dir);
    signal(SIGPIPE, SIG_IGN);
    int fd = -1;
    WaitUntil([&] { return (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
    run.Signal(SIGINT);
    WaitUntil([&] { return !run.Pending(SIGINT); });
    fcntl(fd, F_SETFL, 0);
    const Bytes bytes = SmallPng();
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    const ProgramResult r = run.Wait();
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exitStatus, 130) << r.err;
    EXPECT_TRUE(Contains(r.err, "made.wsa not written")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("made.wsa")));
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

// An animation whose PNG sequence takes a while to write (40 frames of noise, written at scale
// 4): its frames' temporary files are there until the last frame is written.
Bytes SlowAnimation()
{
    const auto anim =
        vorn::testing::GenerateAnimation(vorn::testing::AnimationKind::Noise, 160, 100, 40);
    vorn::WsaWriteOptions options;
    const Bytes palette = vorn::fixtures::TestPalette();
    options.palette = palette.data();
    Bytes wsa;
    std::string problem;
    EXPECT_TRUE(vorn::WriteWsa(anim.frames, anim.width, anim.height, options, &wsa, &problem))
        << problem;
    return wsa;
}

// A signal while PNG sequences are being written: whenever it comes, each sequence is there
// whole or not at all, and no temporary file is left.
TEST(Interrupted, PngSequencesAreWholeOrAbsentAndNoTemporaryIsLeft)
{
    ScratchDir dir;
    const Bytes wsa = SlowAnimation();
    std::vector<std::string> args = {"export",  "-j", "8",  "--format",      "png",
                                     "--scale", "4",  "-o", dir.Path("out/")};
    const int files = 24;
    for (int i = 0; i < files; i++)
        args.push_back(dir.Write("anim" + std::to_string(i) + ".wsa", wsa));
    Background run(args, dir);
    // The signal comes once the first sequence is in place.
    WaitUntil([&] {
        std::error_code ignored;
        return !run.Running() || std::filesystem::exists(dir.Path("out/anim0-039.png"), ignored) ||
               std::filesystem::exists(dir.Path("out/anim1-039.png"), ignored);
    });
    run.Signal(SIGTERM);
    const ProgramResult r = run.Wait();
    ASSERT_TRUE(r.exited);
    EXPECT_TRUE(r.exitStatus == 143 || r.exitStatus == 0) << r.err;
    EXPECT_TRUE(Temporaries(dir.Path("out")).empty());
    size_t whole = 0;
    for (int i = 0; i < files; i++) {
        int frames = 0;
        for (int f = 0; f < 40; f++) {
            char name[32];
            std::snprintf(name, sizeof name, "out/anim%d-%03d.png", i, f);
            frames += std::filesystem::exists(dir.Path(name));
        }
        EXPECT_TRUE(frames == 0 || frames == 40) << "anim" << i << " has " << frames << " frames";
        whole += frames == 40;
    }
    if (r.exitStatus == 143) {
        EXPECT_TRUE(Contains(r.out, ", " + std::to_string(files - whole) + " not done\n")) << r.out;
    }
}

// Stopped while it writes a pattern's frames, the run takes away the folders it made for them.
TEST(Interrupted, FoldersMadeForAPatternAreTakenAwayAgain)
{
    ScratchDir dir;
    const std::string wsa = dir.Write("slow.wsa", SlowAnimation());
    Background run({"export", wsa, "--scale", "4", "-o", dir.Path("new/sub/f%03d.png")}, dir);
    WaitUntil([&] {
        std::error_code ignored;
        return !run.Running() || (std::filesystem::exists(dir.Path("new/sub"), ignored) &&
                                  !Temporaries(dir.Path("new/sub")).empty());
    });
    run.Signal(SIGTERM);
    const ProgramResult r = run.Wait();
    ASSERT_TRUE(r.exited);
    if (r.exitStatus == 143) {
        EXPECT_FALSE(std::filesystem::exists(dir.Path("new"))) << r.err;
    } else {
        EXPECT_EQ(r.exitStatus, 0) << r.err; // it was done before the signal
        EXPECT_TRUE(std::filesystem::exists(dir.Path("new/sub/f039.png")));
    }
}

// A second signal ends a run that waits where the first cannot be seen (a worker opening a fifo
// nobody writes to), and still leaves no temporary file and no empty folder it made.
TEST(Interrupted, ASecondSignalEndsTheRunAtOnceAndLeavesNothingBehind)
{
    ScratchDir dir;
    const std::string fifo = dir.Path("pipe.wsa");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string slow = dir.Write("slow.wsa", SlowAnimation());
    Background run({"export", "-j", "2", "--format", "png", "--scale", "4", "-o", dir.Path("out/"),
                    fifo, slow},
                   dir);
    WaitUntil([&] {
        std::error_code ignored;
        return !run.Running() || (std::filesystem::exists(dir.Path("out"), ignored) &&
                                  !Temporaries(dir.Path("out")).empty());
    });
    run.Signal(SIGINT);
    WaitUntil([&] { return !run.Pending(SIGINT); });
    run.Signal(SIGINT);
    const ProgramResult r = run.Wait();
    EXPECT_FALSE(r.exited) << r.err;
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_TRUE(Temporaries(dir.Path()).empty());
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out")));
}

// ---- other limits ----

// wsatool under a shell's limit: `limit` is the ulimit option and value, `args` what follows
// wsatool.
ProgramResult UnderLimit(const std::string& limit, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit " + limit + " && exec \"$@\"", "sh",
                                     wsatool::testing::kWsatool};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, {}, 120);
}

// Past the file size limit a write fails and is reported as every failed write is, with nothing
// left half written, instead of the run being killed by SIGXFSZ.
TEST(WsatoolLimits, AFileSizeLimitFailsTheWriteAndLeavesNothing)
{
    ScratchDir dir;
    const std::string wsa = dir.Write("slow.wsa", SlowAnimation());
    for (const std::vector<std::string>& out :
         {std::vector<std::string>{"-o", dir.Path("out.gif")},
          std::vector<std::string>{"-o", dir.Path("frames/"), "--format", "png"}}) {
        SCOPED_TRACE(out[1]);
        std::vector<std::string> args = {"export", wsa};
        args.insert(args.end(), out.begin(), out.end());
        const ProgramResult r = UnderLimit("-f 2", args);
        ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_TRUE(Contains(r.err, "File too large")) << r.err;
        EXPECT_TRUE(Temporaries(dir.Path()).empty());
        EXPECT_FALSE(std::filesystem::exists(dir.Path("out.gif")));
        EXPECT_FALSE(std::filesystem::exists(dir.Path("frames")));
    }
}

// A small stack (64 KiB) is enough to read and describe a file.
TEST(WsatoolLimits, ASmallStackIsEnough)
{
#ifdef VORN_SANITIZER_SHADOW
    GTEST_SKIP() << "the sanitizer's own frames need a larger stack";
#endif
    const ProgramResult r = UnderLimit("-s 64", {"info", VORN_SOURCE_DIR "/samples/ball.wsa"});
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "ball.wsa: ok")) << r.out;
}

// ---- memory limits ----

struct MemoryCase
{
    const char* name;
    std::vector<std::string> args; // "DIR/" stands for the scratch folder
    bool needsLimit; // meaningful only under the limit (no sanitizer with shadow memory runs so)
    int status;
    std::vector<std::string> messages; // each in standard error
    const char* out;                   // in standard output; "" when it must stay empty
};
VORN_PRINT_CASE_BY_NAME(MemoryCase)

class UnderMemoryLimit : public testing::TestWithParam<MemoryCase>
{
};

// A 26-byte file claims 4096 x 4096 pixels in one frame without data.
Bytes HugeFrame()
{
    return Animation(14, 4096, 4096, {{}}).Build();
}

TEST_P(UnderMemoryLimit, ACommandFailsTheFileThatNeedsTooMuchAndGoesOn)
{
    const MemoryCase& c = GetParam();
    rlim_t limit = rlim_t{300} << 20;
#ifdef VORN_SANITIZER_SHADOW
    if (c.needsLimit)
        GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than the limit";
    limit = 0;
#endif
    ScratchDir dir;
    dir.Write("huge.wsa", HugeFrame());
    dir.Write("small.wsa", SmallAnimation());
    {
        // 300 MB of zeros, without writing them: a sparse file.
        std::ofstream zeros(dir.Path("zeros.wsa"), std::ios::binary);
        zeros.seekp(300 << 20);
        zeros.put(0);
    }
    std::vector<unsigned char> gif = {'G',  'I',  'F',  '8', '9', 'a', 0x00,
                                      0x40, 0x00, 0x04, 0,   0,   0,   0x3b};
    gif.resize(317, 0);
    dir.Write("screen.gif", gif);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a.rfind("DIR/", 0) == 0 ? dir.Path(a.substr(4)) : a);
    Background run(args, dir, limit);
    const ProgramResult r = run.Wait();
    ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    auto local = [&](std::string text) {
        for (size_t at; (at = text.find("DIR/")) != std::string::npos;)
            text.replace(at, 4, dir.Path() + "/");
        return text;
    };
    for (const std::string& m : c.messages)
        EXPECT_TRUE(Contains(r.err, local(m))) << "no " << local(m) << " in\n" << r.err;
    if (*c.out)
        EXPECT_TRUE(Contains(r.out, local(c.out))) << "no " << local(c.out) << " in\n" << r.out;
    else
        EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnderMemoryLimit,
    testing::Values(
        MemoryCase{"HugeGifScaled",
                   {"export", "DIR/huge.wsa", "--scale", "8", "-o", "DIR/huge.gif"},
                   true,
                   1,
                   {"wsatool: DIR/huge.wsa: cannot be exported: out of memory"},
                   ""},
        MemoryCase{"BatchGoesOnToItsSummary",
                   {"export", "DIR/huge.wsa", "DIR/small.wsa", "--scale", "8", "-j", "1", "-o",
                    "DIR/out/"},
                   true,
                   1,
                   {"wsatool: DIR/huge.wsa: cannot be exported: out of memory"},
                   "1 converted, 0 damaged, 1 refused\n"},
        MemoryCase{"InfoOnAFileLargerThanMemory",
                   {"info", "DIR/zeros.wsa", "DIR/small.wsa"},
                   true,
                   1,
                   {},
                   "DIR/zeros.wsa: invalid\n  problem    cannot be inspected: out of memory\n\n"
                   "DIR/small.wsa: ok\n"},
        MemoryCase{"ListAnArchiveLargerThanMemory",
                   {"list", "DIR/zeros.wsa"},
                   true,
                   1,
                   {"wsatool: DIR/zeros.wsa: cannot be read: out of memory"},
                   ""},
        MemoryCase{"ExtractFromAnArchiveLargerThanMemory",
                   {"extract", "DIR/zeros.wsa", "-o", "DIR/members"},
                   true,
                   1,
                   {"wsatool: DIR/zeros.wsa: cannot be read: out of memory"},
                   ""},
        MemoryCase{"EndlessPaletteFile",
                   {"export", "DIR/small.wsa", "-p", "/dev/zero", "-o", "DIR/z.gif"},
                   false,
                   1,
                   {"wsatool: /dev/zero: it goes on past 65535 bytes"},
                   ""},
        MemoryCase{"GifScreenBeyondTheLimit",
                   {"make", "-o", "DIR/made.wsa", "DIR/screen.gif"},
                   false,
                   1,
                   {"wsatool: DIR/screen.gif: its logical screen 16384 x 1024 is larger than the "
                    "320 x 200 screen"},
                   ""}),
    CaseName());

// Every thread has its stack in the address space, so under a limit the system starts only so
// many: the work runs on those it has (each export and each make ends of itself, no abort).
TEST(UnderMemoryLimit, ThreadsThatCannotBeStartedAreDoneWithout)
{
#ifdef VORN_SANITIZER_SHADOW
    GTEST_SKIP() << "a sanitizer's shadow memory takes more address space than the limit";
#endif
    ScratchDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 80; i++)
        files.push_back(dir.Write("a" + std::to_string(i) + ".wsa", SmallAnimation()));
    std::vector<std::string> batch = {"export", "-j", "1024", "-o", dir.Path("out/")};
    batch.insert(batch.end(), files.begin(), files.end());
    std::vector<std::string> sequence = {"export", files[0], "--format", "png",
                                         "-j",     "1024",   "-o",       dir.Path("frames/")};
    for (const std::vector<std::string>& args : {batch, sequence}) {
        Background run(args, dir, rlim_t{300} << 20);
        const ProgramResult r = run.Wait();
        ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.err;
        EXPECT_LE(r.exitStatus, 1) << r.err;
        EXPECT_TRUE(Contains(r.out, " converted, ")) << r.out;
    }
}

// ---- names ----

TEST(WsatoolNames, LongNamesAndMissingFoldersAreWritten)
{
    const struct
    {
        const char* name;
        std::string out;                 // under the scratch folder
        std::vector<std::string> wanted; // files that must be there afterwards
    } cases[] = {
        {"a 255-byte GIF name", std::string(251, 'g') + ".gif", {std::string(251, 'g') + ".gif"}},
        {"255-byte frame names",
         std::string(248, 'f') + "%03d.png",
         {std::string(248, 'f') + "000.png", std::string(248, 'f') + "001.png"}},
        {"a pattern three levels down", "a/b/c/f%03d.png", {"a/b/c/f000.png", "a/b/c/f001.png"}},
        {"a batch folder two levels down", "x/y/", {"x/y/small.gif"}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const std::string wsa = dir.Write("small.wsa", SmallAnimation());
        const ProgramResult r = Wsatool({"export", wsa, "-o", dir.Path(c.out)});
        EXPECT_EQ(r.exitStatus, 0) << c.name << "\n" << r.err;
        for (const std::string& w : c.wanted)
            EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path(w))) << c.name << ": no " << w;
        EXPECT_TRUE(Temporaries(dir.Path()).empty()) << c.name;
    }
}

TEST(WsatoolNames, AFolderThatCannotBeMadeIsRefusedForItsOwnReason)
{
    ScratchDir dir;
    const std::string wsa = dir.Write("small.wsa", SmallAnimation());
    dir.Write("plain", Bytes{1});
    // A folder that mkdir refuses: in a read-only folder (for a user) or in /sys (for root).
    const std::string readOnly = dir.Path("ro");
    ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);
    std::string refused, reason;
    for (const std::string& candidate : {readOnly + "/sub", std::string("/sys/vorn-test")}) {
        if (mkdir(candidate.c_str(), 0777) == 0) {
            rmdir(candidate.c_str());
            continue;
        }
        if (errno == ENOENT)
            continue;
        refused = candidate;
        reason = std::strerror(errno);
        break;
    }
    const struct
    {
        std::string out;
        std::string message;
    } cases[] = {
        {dir.Path("plain/sub/f%d.png"), dir.Path("plain") + " is in the way of a folder"},
        {refused + "/f%d.png", "cannot make the folder " + refused + ": " + reason},
        {refused + "/out/", "cannot make the folder " + refused + ": " + reason},
    };
    for (const auto& c : cases) {
        if (c.message.find("cannot make") == 0 && refused.empty())
            continue; // no folder on this machine that mkdir refuses
        const ProgramResult r = Wsatool({"export", wsa, "-o", c.out});
        EXPECT_EQ(r.exitStatus, 1) << c.out;
        EXPECT_TRUE(Contains(r.err, c.message)) << c.out << "\n" << r.err;
    }
}

TEST(WsatoolNames, ControlCharactersInNamesArePrintedEscaped)
{
    ScratchDir dir;
    const std::string name = "red\x1b[31m\x07.wsa";
    const std::string wsa = dir.Write(name, SmallAnimation());
    const std::string escaped = dir.Path("red\\x1b[31m\\x07.wsa");
    const std::string missing = dir.Path("gone\r\x1b[2J.wsa");
    const std::string pak = dir.Write("red\x1b[31m.pak", Pak({{"A.WSA", SmallAnimation()}}));
    const std::vector<std::vector<std::string>> commands = {
        {"info", wsa, missing},
        {"list", pak, missing},
        {"export", wsa, missing, "-o", dir.Path("out/")},
        {"make", "-o", dir.Path("made.wsa"), missing},
        {"export", wsa, "-o", missing}, // a usage error: no form can be told from the name
    };
    for (const std::vector<std::string>& command : commands) {
        const ProgramResult r = Wsatool(command);
        const std::string both = r.out + r.err;
        EXPECT_EQ(both.find('\x1b'), std::string::npos) << command[0] << "\n" << both;
        EXPECT_EQ(both.find('\r'), std::string::npos) << command[0];
        EXPECT_TRUE(Contains(both, dir.Path("gone\\x0d\\x1b[2J.wsa"))) << command[0] << "\n"
                                                                       << both;
        if (command[0] == "info") {
            EXPECT_TRUE(Contains(r.out, escaped + ": ok\n")) << r.out;
        }
        if (command[0] == "list") {
            EXPECT_TRUE(Contains(r.out, dir.Path("red\\x1b[31m.pak") + ": PAK, 1 member\n"))
                << r.out;
        }
    }
}

// ---- messages that name the cause ----

TEST(WsatoolCauses, ASheetBeyondThePixelLimitSaysSo)
{
    ScratchDir dir;
    // 100 frames of 4096 x 4096 without data: four to a 16384-pixel row, 25 rows, a sheet of
    // 16384 x 102400 pixels, within the side limit but beyond the total.
    const std::string wsa =
        dir.Write("big.wsa", Animation(14, 4096, 4096, std::vector<Bytes>(100)).Build());
    const ProgramResult r = Wsatool({"export", wsa, "--sheet", "-o", dir.Path("s.png")});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_TRUE(Contains(r.err, "(16384 x 102400 is 1677721600 pixels; at most 1073741824)"))
        << r.err;
    EXPECT_FALSE(Contains(r.err, "on a side")) << r.err;
}

TEST(WsatoolCauses, OnePngNameTakesAOneFrameFileAndRefusesMore)
{
    ScratchDir dir;
    const std::string one =
        dir.Write("one.wsa", Animation(14, 8, 4, {XorFrame(0, 32, 5)}, nullptr, true).Build());
    const ProgramResult r = Wsatool({"export", one, "-o", dir.Path("one.png")});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    vorn::IndexedImage image;
    std::string problem;
    ASSERT_TRUE(vorn::ReadPng(dir.Path("one.png").c_str(), &image, &problem)) << problem;
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 4u);
    EXPECT_EQ(image.pixels, Bytes(32, 5));

    const std::string two = dir.Write("two.wsa", SmallAnimation());
    const ProgramResult refused = Wsatool({"export", two, "-o", dir.Path("two.png")});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_TRUE(Contains(refused.err,
                         "has 2 frames; '" + dir.Path("two.png") + "' is one picture: add --sheet"))
        << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("two.png")));
}

TEST(WsatoolCauses, APaletteFileIsReadAsFarAsItsLengthCountsAndMustDecode)
{
    ScratchDir dir;
    // 12 x 4 pixels without a palette of their own.
    const std::string wsa =
        dir.Write("bare.wsa", Animation(10, 8, 4, {XorFrame(0, 32, 5)}).Build());
    Bytes text(800, 'x'); // not 768 bytes, and no format-80 stream
    Bytes longRaw = vorn::fixtures::TestPalette();
    longRaw.resize(65536 + 768, 0xEE); // its length counts as 768: a raw palette
    const struct
    {
        const char* name;
        Bytes palette;
        int status;
        const char* message;
    } cases[] = {
        {"text.pal", text, 1,
         "not a palette file: it is not 768 bytes long and its compressed "
         "body does not decode"},
        {"long.pal", longRaw, 0, ""},
    };
    for (const auto& c : cases) {
        const std::string pal = dir.Write(c.name, c.palette);
        const std::string out = dir.Path(std::string(c.name) + ".gif");
        const ProgramResult r = Wsatool({"export", wsa, "-p", pal, "-o", out});
        EXPECT_EQ(r.exitStatus, c.status) << c.name << "\n" << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << c.name << "\n" << r.err;
        EXPECT_EQ(std::filesystem::exists(out), c.status == 0) << c.name;
    }
}

TEST(WsatoolCauses, MakeRefusesPicturesBeyondTheScreenFromTheirHeaders)
{
    ScratchDir dir;
    // Twelve PNGs that are nothing but a header claiming 16384 x 1024: the size is the reason,
    // found before any of them is decoded.
    Bytes header = {0x89, 'P', 'N', 'G',  '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
                    'R',  0,   0,   0x40, 0,    0,    0,    0x04, 0, 8, 3, 0,  0,   0};
    std::vector<std::string> args = {"make", "-o", dir.Path("big.wsa")};
    for (int i = 0; i < 12; i++)
        args.push_back(dir.Write("big" + std::to_string(i) + ".png", header));
    const ProgramResult r = Wsatool(args);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "wsatool: " + dir.Path("big0.png") +
                         ": its size 16384 x 1024 is larger than the 320 x 200 screen\n");
}

TEST(WsatoolCauses, MakeRefusesMorePicturesThanAFileHoldsBeforeReadingAny)
{
    ScratchDir dir;
    // 65536 names (short ones, run in the scratch folder); none needs to exist.
    std::vector<std::string> args = {"make", "-o", "made.wsa"};
    args.insert(args.end(), 65536, "p.png");
    Background run(args, dir, 0, 0, true);
    const ProgramResult r = run.Wait();
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_TRUE(Contains(r.err, "wsatool: at most 65535 pictures make one WSA file, not 65536\n"))
        << r.err.substr(0, 300);
}

// ---- --skip-existing ----

TEST(WsatoolSkipExisting, ARerunConvertsOnlyWhatIsMissing)
{
    ScratchDir dir;
    const std::string a = dir.Write("a.wsa", SmallAnimation());
    const std::string b = dir.Write("b.wsa", SmallAnimation());
    const std::string out = dir.Path("out/");
    auto run = [&](const char* format) {
        return Wsatool({"export", a, b, "--format", format, "--skip-existing", "-o", out});
    };
    ProgramResult r = run("gif");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "2 converted, 0 damaged, 0 refused, 0 skipped\n");
    const auto written = std::filesystem::last_write_time(dir.Path("out/a.gif"));
    std::filesystem::remove(dir.Path("out/b.gif"));
    r = run("gif");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "1 converted, 0 damaged, 0 refused, 1 skipped\n");
    EXPECT_EQ(std::filesystem::last_write_time(dir.Path("out/a.gif")), written);
    EXPECT_TRUE(std::filesystem::exists(dir.Path("out/b.gif")));

    // A sequence gets its missing frames only.
    r = run("png");
    EXPECT_EQ(r.out, "2 converted, 0 damaged, 0 refused, 0 skipped\n");
    std::filesystem::remove(dir.Path("out/b-001.png"));
    const auto frame0 = std::filesystem::last_write_time(dir.Path("out/b-000.png"));
    r = run("png");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "1 converted, 0 damaged, 0 refused, 1 skipped\n");
    EXPECT_TRUE(std::filesystem::exists(dir.Path("out/b-001.png")));
    EXPECT_EQ(std::filesystem::last_write_time(dir.Path("out/b-000.png")), frame0);
}

// ---- work ----

// Frames without data show the picture before them again. An export reuses what it made of that
// picture, so it must show exactly what the frames hold.
TEST(WsatoolWork, FramesWithoutDataAreExportedAsTheFrameBefore)
{
    ScratchDir dir;
    // 3 x 2 pixels; frames 1, 3 and 4 store no data.
    const Bytes wsa =
        Animation(14, 3, 2, {XorFrame(0, 6, 9), {}, XorFrame(2, 3, 5), {}, {}, XorFrame(0, 1, 9)},
                  nullptr, true)
            .Build();
    const std::string path = dir.Write("repeats.wsa", wsa);
    vorn::WsaHeader header;
    std::string problem;
    ASSERT_TRUE(vorn::ParseWsaHeader(wsa.data(), wsa.size(), &header, &problem)) << problem;
    const std::vector<Bytes> pictures = vorn::fixtures::PlayFrames(wsa, header, Bytes(6, 0));
    ASSERT_EQ(pictures.size(), 6u);
    EXPECT_EQ(pictures[4], (Bytes{9, 9, 12, 12, 12, 9}));

    ASSERT_EQ(Wsatool({"export", path, "--scale", "2", "--transparent", "-o", dir.Path("r.gif")})
                  .exitStatus,
              0);
    std::vector<vorn::IndexedImage> gif;
    ASSERT_TRUE(vorn::ReadGif(dir.Path("r.gif").c_str(), &gif, &problem)) << problem;
    ASSERT_EQ(gif.size(), pictures.size());
    ASSERT_EQ(Wsatool({"export", path, "--scale", "2", "-o", dir.Path("f%d.png")}).exitStatus, 0);
    for (size_t i = 0; i < pictures.size(); i++) {
        Bytes want;
        for (unsigned int y = 0; y < 4; y++)
            for (unsigned int x = 0; x < 6; x++)
                want.push_back(pictures[i][(y / 2) * 3 + x / 2]);
        EXPECT_EQ(gif[i].pixels, want) << "GIF frame " << i;
        vorn::IndexedImage png;
        ASSERT_TRUE(
            vorn::ReadPng(dir.Path("f" + std::to_string(i) + ".png").c_str(), &png, &problem))
            << problem;
        EXPECT_EQ(png.pixels, want) << "PNG frame " << i;
    }
}

// Thousands of frames without data over a 4096 x 4096 picture: each costs next to nothing, so a
// processor-time limit far above what the export needs is never reached. By default the equal
// frames become one image shown as long as all of them; with --fast each after the first stores
// one unchanged pixel.
TEST(WsatoolWork, EmptyFramesOfAHugePictureCostNextToNothing)
{
    struct Case
    {
        const char* option;
        int images;
        const char* kind;
        Bytes frame; // every frame's data
        int status;
    };
    // Data that expands to an empty delta changes nothing, and the frame counts as damaged (a
    // delta without its end command), so the export ends with status 1. A delta of skips and
    // its end command is whole and changes nothing either.
    const Bytes endOnly = {0x80};
    const Bytes skipsOnly = {0x87, 0x8A, 0x80, 0xFF, 0x7F, 0x80, 0x00, 0x00, 0x80};
    for (const Case& c :
         {Case{nullptr, 1, "no data", {}, 0}, Case{"--fast", 4000, "no data", {}, 0},
          Case{nullptr, 1, "an empty delta", endOnly, 1},
          Case{"--fast", 4000, "an empty delta", endOnly, 1},
          Case{nullptr, 1, "skips only", skipsOnly, 0},
          Case{"--fast", 4000, "skips only", skipsOnly, 0}}) {
        SCOPED_TRACE(std::string(c.option ? c.option : "default") + ", " + c.kind);
        ScratchDir dir;
        const std::string wsa = dir.Write(
            "empty.wsa", Animation(14, 4096, 4096, std::vector<Bytes>(4000, c.frame)).Build());
        std::vector<std::string> args = {"export", wsa, "-o", dir.Path("empty.gif")};
        if (c.option)
            args.push_back(c.option);
        Background run(args, dir, 0, 20);
        const ProgramResult r = run.Wait();
        ASSERT_TRUE(r.exited) << "ended by signal " << r.signal;
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        int error = 0;
        GifFileType* gif = DGifOpenFileName(dir.Path("empty.gif").c_str(), &error);
        ASSERT_NE(gif, nullptr);
        ASSERT_EQ(DGifSlurp(gif), GIF_OK);
        EXPECT_EQ(gif->ImageCount, c.images);
        long delay = 0;
        for (int i = 0; i < gif->ImageCount; i++) {
            const GifImageDesc& d = gif->SavedImages[i].ImageDesc;
            if (i > 0 && (d.Width != 1 || d.Height != 1))
                ADD_FAILURE() << "frame " << i << " stores more than one pixel";
            GraphicsControlBlock control;
            if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK)
                delay += control.DelayTime;
        }
        EXPECT_EQ(delay, 4000 * 10) << "every frame shown for 100 ms";
        DGifCloseFile(gif, &error);
    }
}

} // namespace
