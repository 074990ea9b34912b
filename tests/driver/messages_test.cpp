/*
 * Checks the exact text that Error, Warning and Debug write, and that only Error ends the process.
 * Each table row is a small function run in a death test's child, whose standard error and exit
 * status are compared with the row.
 */
#include "driver/messages.h"
#include "support/named_case.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string kLong(2000, 'a');
// The limit applies to the formatted message alone; the prefix, the exclamation mark and the
// newline come on top.
const std::string kCut(1023, 'a');

struct MessageCase
{
    const char* name;
    void (*call)();
    int exitStatus; // 255 for Error; the others return and the test exits with 0
    std::string written;
};

const MessageCase kCases[] = {
    {"ErrorForm", [] { Error("Can't open %s", "/tmp/x.wsa"); }, 255,
     "ERROR: Can't open /tmp/x.wsa!\n"},
    {"WarningForm", [] { Warning("Can't write %s", "out.pal"); }, 0,
     "WARNING: Can't write out.pal!\n"},
    {"DebugForm", [] { Debug("NumFrames = %d", 12); }, 0, "NumFrames = 12\n"},
    {"ErrorCutTo1023", [] { Error("%s", kLong.c_str()); }, 255, "ERROR: " + kCut + "!\n"},
    {"WarningCutTo1023", [] { Warning("%s", kLong.c_str()); }, 0, "WARNING: " + kCut + "!\n"},
    {"DebugCutTo1023", [] { Debug("%s", kLong.c_str()); }, 0, kCut + "\n"},
    {"PercentInValueUnchanged", [] { Error("Can't open %s", "100%s%d%n.wsa"); }, 255,
     "ERROR: Can't open 100%s%d%n.wsa!\n"},
    {"LinesInCallOrder",
     [] {
         Debug("one");
         Warning("two");
         Error("three");
     },
     255, "one\nWARNING: two!\nERROR: three!\n"},
    // Standard output shares the stream here: what was printed before the message comes first.
    {"AfterEarlierStandardOutput",
     [] {
         dup2(STDERR_FILENO, STDOUT_FILENO);
         // With no newline this text may still wait in stdio's buffer when Debug runs, so the
         // expected order depends on it being written out first.
         std::printf("before ");
         Debug("after");
     },
     0, "before after\n"},
};

class MessagesDeathTest : public testing::TestWithParam<MessageCase>
{
};

TEST_P(MessagesDeathTest, WritesOneLineInItsForm)
{
    const MessageCase& c = GetParam();
    // The exit with 0 is reached only when the message function returns, so a Warning that ended
    // the process with another status would fail.
    EXPECT_EXIT(
        {
            c.call();
            std::exit(0);
        },
        testing::ExitedWithCode(c.exitStatus), testing::Eq(c.written));
}

INSTANTIATE_TEST_SUITE_P(Table, MessagesDeathTest, testing::ValuesIn(kCases), CaseName());

} // namespace
