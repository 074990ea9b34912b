// One real window: the built viewer plays a bundled animation at scale 2 on an X server of its
// own (Xvfb, 24-bit), and screenshots taken with xwd during playback must each show exactly one
// of the animation's frames, enlarged, in the file's colours. Skipped where Xvfb or xwd is not
// installed.
#include "anim/wsa_fixtures.h"
#include "anim/wsa_format.h"
#include "anim/wsa_writer.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as Bool and Status.
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kSample = VORN_SOURCE_DIR "/samples/ball.wsa";
constexpr int kScale = 2;

// The program's path when it is on PATH, else empty.
std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

// A program running beside the test, its standard streams on /dev/null (standard error, when
// given, in a file); it inherits every
// descriptor not marked close-on-exec. Ended with SIGTERM when the object goes, unless it has
// been waited for.
class Background
{
public:
    Background(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& errorFile = "/dev/null")
    {
        std::vector<char*> args, envp;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            Wait();
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool Started() const { return pid > 0; }
    // True while the program runs; once it has ended, `status` holds its wait status.
    bool Running()
    {
        if (pid <= 0)
            return false;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        return true;
    }
    int Wait()
    {
        if (pid > 0) {
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            pid = -1;
        }
        return status;
    }

private:
    pid_t pid = -1;
    int status = 0;
};

// The environment of this process without the entries named in `drop`, plus `add`.
std::vector<std::string> Environment(const std::vector<std::string>& drop,
                                     const std::vector<std::string>& add)
{
    std::vector<std::string> env = add;
    for (char** e = environ; *e; e++) {
        const std::string entry = *e;
        bool dropped = false;
        for (const std::string& name : drop)
            dropped = dropped || entry.compare(0, name.size() + 1, name + "=") == 0;
        if (!dropped)
            env.push_back(entry);
    }
    return env;
}

// An XWD screenshot, decoded to 8-bit red, green, blue per pixel. The header is 25 big-endian
// 32-bit fields (those used here: 0 header size, 4 and 5 pixmap width and height, 7 byte order,
// 11 bits per pixel, 12 bytes per line, 14 to 16 the colour masks, 19 the number of colour
// entries, 20 and 21 the window's size), then the window name, 12 bytes per colour entry and
// the pixels, each in the byte order of field 7 (0 least significant byte first).
struct Screenshot
{
    unsigned int width = 0, height = 0;
    std::vector<unsigned int> rgb; // 0xRRGGBB, row after row
};

bool ParseXwd(const std::string& file, Screenshot* shot, std::string* problem)
{
    auto field = [&](size_t i) -> uint32_t {
        const auto* p = reinterpret_cast<const unsigned char*>(file.data()) + 4 * i;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    if (file.size() < 100) {
        *problem = "the screenshot is shorter than its header";
        return false;
    }
    const uint64_t start = uint64_t(field(0)) + 12ull * field(19);
    const unsigned int bpp = field(11), perLine = field(12);
    shot->width = field(4);
    shot->height = field(5);
    if (field(20) != shot->width || field(21) != shot->height) {
        *problem = "the window and its image differ in size";
        return false;
    }
    if (bpp != 24 && bpp != 32) {
        *problem = "the screenshot has " + std::to_string(bpp) + " bits per pixel";
        return false;
    }
    if (start + uint64_t(perLine) * shot->height > file.size() ||
        perLine * 8ull < bpp * shot->width) {
        *problem = "the screenshot's pixels run past its end";
        return false;
    }
    const uint32_t masks[3] = {field(14), field(15), field(16)};
    for (uint32_t m : masks)
        if (m == 0 || (m >> __builtin_ctz(m)) != 0xFF) {
            *problem = "the screenshot's colours are not 8 bits each";
            return false;
        }
    const bool msbFirst = field(7) != 0;
    const unsigned int bytes = bpp / 8;
    shot->rgb.resize(size_t(shot->width) * shot->height);
    for (unsigned int y = 0; y < shot->height; y++)
        for (unsigned int x = 0; x < shot->width; x++) {
            const auto* p = reinterpret_cast<const unsigned char*>(file.data()) + start +
                            size_t(y) * perLine + size_t(x) * bytes;
            uint32_t v = 0;
            for (unsigned int b = 0; b < bytes; b++)
                v |= uint32_t(p[b]) << (8 * (msbFirst ? bytes - 1 - b : b));
            unsigned int rgb = 0;
            for (uint32_t m : masks)
                rgb = rgb << 8 | ((v & m) >> __builtin_ctz(m));
            shot->rgb[size_t(y) * shot->width + x] = rgb;
        }
    return true;
}

// Every picture the animation shows, as 0xRRGGBB pixels of the whole enlarged screen, decoded
// here from the file independently of the viewer.
std::set<std::vector<unsigned int>> ExpectedScreens(const Bytes& file)
{
    vorn::WsaHeader header;
    std::string problem;
    EXPECT_TRUE(vorn::ParseWsaHeader(file.data(), file.size(), &header, &problem)) << problem;
    EXPECT_TRUE(header.hasPalette);
    if (!header.hasPalette)
        return {};
    unsigned int colours[256];
    for (unsigned int i = 0; i < 256; i++) {
        const unsigned char* c = file.data() + header.paletteOffset + 3 * i;
        colours[i] = (c[0] * 4u) << 16 | (c[1] * 4u) << 8 | c[2] * 4u;
    }
    std::set<std::vector<unsigned int>> screens;
    const Bytes start(size_t(header.width) * header.height, 0);
    for (const Bytes& frame : vorn::fixtures::PlayFrames(file, header, start)) {
        Bytes back(320 * 200, 0);
        for (unsigned int r = 0; r < header.height && header.ypos + r < 200; r++)
            for (unsigned int c = 0; c < header.width && header.xpos + c < 320; c++)
                back[(header.ypos + r) * 320 + header.xpos + c] = frame[r * header.width + c];
        std::vector<unsigned int> screen(320 * kScale * 200 * kScale);
        for (unsigned int y = 0; y < 200 * kScale; y++)
            for (unsigned int x = 0; x < 320 * kScale; x++)
                screen[y * 320 * kScale + x] = colours[back[(y / kScale) * 320 + x / kScale]];
        screens.insert(screen);
    }
    return screens;
}

// An X server of the test's own (Xvfb, 24-bit) and the test's connection to it, through which it
// waits for the viewer's window and can press the window's close button.
class WindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        xvfb = FindProgram("Xvfb");
        xwd = FindProgram("xwd");
        if (xvfb.empty() || xwd.empty())
            GTEST_SKIP() << "Xvfb and xwd (Debian: xvfb, x11-apps) are needed for a real window";

        // Xvfb picks a free display itself and writes its number to the pipe. By default an X
        // server resets whenever its last client leaves and refuses connections meanwhile; the
        // viewer's SDL connects twice in a row, so its start would race such a reset (the viewer
        // tries again, but the test is about the window). -noreset, as a desktop's server that
        // always has clients, and the test's own connection, held from here on, rule it out.
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
        server = std::make_unique<Background>(
            std::vector<std::string>{xvfb, "-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                                     "1024x768x24", "-nolisten", "tcp", "-noreset"},
            Environment({}, {}));
        close(pipeFds[1]);
        ASSERT_TRUE(server->Started());
        std::string number;
        pollfd wait = {pipeFds[0], POLLIN, 0};
        char c;
        while (poll(&wait, 1, 60000) == 1 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipeFds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display = ":" + number;

        // The viewer is started only once the server answers, so that it never finds no display.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(x = XOpenDisplay(display.c_str())) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(x, nullptr) << "Xvfb does not answer on " << display;
    }

    void TearDown() override
    {
        viewer.reset();
        if (x != nullptr)
            XCloseDisplay(x);
        server.reset();
    }

    // Starts the viewer on the server, its standard error kept in the scratch folder.
    void StartViewer(const std::vector<std::string>& args)
    {
        // Xlib keeps a few strings until the process ends; in the sanitizer build
        // LeakSanitizer would count them against the viewer. The table of suppressions it used
        // would follow the viewer's last line, so it is not printed.
        const std::string rule = "leak:libX11\n";
        const std::string suppressions =
            scratch.Write("lsan.supp", Bytes(rule.begin(), rule.end()));
        std::vector<std::string> argv{VORN_BINARY_DIR "/src/driver/vorn"};
        argv.insert(argv.end(), args.begin(), args.end());
        viewer = std::make_unique<Background>(
            argv,
            Environment({"SDL_VIDEODRIVER", "DISPLAY", "LSAN_OPTIONS"},
                        {"DISPLAY=" + display,
                         "LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions}),
            scratch.Path("stderr"));
        ASSERT_TRUE(viewer->Started());
    }

    std::string ViewerErrors() const
    {
        const Bytes err = ScratchDir::Read(scratch.Path("stderr"));
        return std::string(err.begin(), err.end());
    }

    // The viewer's top-level window once it is on screen under the title "Vorn", or 0 when the
    // viewer ends (or 60 s pass, far more than a loaded machine needs) before that.
    Window WaitForWindow()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (viewer->Running() && std::chrono::steady_clock::now() < deadline) {
            Window root, parent, *children = nullptr;
            unsigned int count = 0;
            Window found = 0;
            if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
                for (unsigned int i = 0; i < count && !found; i++) {
                    char* name = nullptr;
                    XWindowAttributes attributes;
                    if (XFetchName(x, children[i], &name) && std::string(name) == "Vorn" &&
                        XGetWindowAttributes(x, children[i], &attributes) &&
                        attributes.map_state == IsViewable)
                        found = children[i];
                    if (name)
                        XFree(name);
                }
                if (children)
                    XFree(children);
            }
            if (found)
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    std::string xvfb, xwd, display;
    std::unique_ptr<Background> server;
    Display* x = nullptr;
    const ScratchDir scratch{"window_test"};
    std::unique_ptr<Background> viewer;
};

TEST_F(WindowTest, ScreenshotDuringPlaybackShowsExactlyOneFrameInTheFileColours)
{
    const std::set<std::vector<unsigned int>> expected = ExpectedScreens(ScratchDir::Read(kSample));
    ASSERT_GT(expected.size(), 1u);

    StartViewer({kSample, "-s", std::to_string(kScale)});
    const Window window = WaitForWindow();
    ASSERT_NE(window, 0u) << "no window named Vorn appeared; the viewer wrote:\n" << ViewerErrors();

    // Until its first frame is shown the window holds nothing of the animation, so a few
    // screenshots are taken. The pictures in `expected` are distinct, so a match is with exactly
    // one frame (the loop frame shows frame 0 again).
    bool matched = false;
    std::string last = "no screenshot could be taken";
    while (viewer->Running() && !matched) {
        const ProgramResult shot = RunProgram(
            {xwd, "-display", display, "-id", std::to_string(window), "-silent"}, {}, 20);
        Screenshot picture;
        if (shot.exited && shot.exitStatus == 0 && ParseXwd(shot.out, &picture, &last)) {
            ASSERT_EQ(picture.width, 320u * kScale);
            ASSERT_EQ(picture.height, 200u * kScale);
            matched = expected.count(picture.rgb) == 1;
            last = "no screenshot showed a frame of the animation";
        } else if (!shot.err.empty()) {
            last = shot.err;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(matched) << last;
    const int status = viewer->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "vorn ended with " << status << ":\n"
        << ViewerErrors();
}

// The window manager's close button sends the window this request; the run ends at once, as the
// user asked, with status 0 and one line, long before its 300 frames (30 s) have been shown.
TEST_F(WindowTest, CloseButtonEndsTheRunWithStatus0)
{
    std::vector<Bytes> pictures(300, Bytes(32, 7));
    Bytes file;
    std::string problem;
    ASSERT_TRUE(vorn::WriteWsa(pictures, 8, 4, {}, &file, &problem)) << problem;
    StartViewer({scratch.Write("long.wsa", file)});
    const Window window = WaitForWindow();
    ASSERT_NE(window, 0u) << "no window named Vorn appeared; the viewer wrote:\n" << ViewerErrors();
    // The request is sent once playback has begun, as a user's would be.
    const std::string playing = "Lastframe requested (500)";
    while (viewer->Running() && ViewerErrors().find(playing) == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    ASSERT_NE(XSendEvent(x, window, False, NoEventMask, &close), 0);
    XFlush(x);

    const int status = viewer->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "vorn ended with " << status;
    const std::string err = ViewerErrors();
    const std::string line = "Playback ended: the window was closed\n";
    EXPECT_TRUE(err.size() >= line.size() &&
                err.compare(err.size() - line.size(), line.size(), line) == 0)
        << err;
}

} // namespace
