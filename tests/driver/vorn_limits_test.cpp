// Runs the built viewer on files larger than it loads and under an address-space limit (set
// with setrlimit in the child by prlimit): every such run ends through an ERROR line that names
// the file, with exit status -1, never through an abort.
#include "codec/limits.h"
#include "support/run_program.h"
#include "support/sanitizer.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string kVorn = VORN_BINARY_DIR "/src/driver/vorn";
const std::string kPrlimit = "/usr/bin/prlimit";

struct LimitCase
{
    const char* name;
    size_t fileSize;     // bytes of zeros, as a sparse file
    size_t addressSpace; // the child's RLIMIT_AS in bytes, 0 for none
    const char* problem; // what follows "ERROR: <path> is too large to load: "
};

void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

const LimitCase kLimitCases[] = {
    {"BeyondTheFileSizeCap", vorn::kMaxFileSize + 1, 0, "it is larger than 1073741824 bytes"},
    // Measured in 32 bits this would be a 10-byte file.
    {"FourGigabytesAndTenBytes", (size_t{1} << 32) + 10, 0, "it is larger than 1073741824 bytes"},
    {"AtTheCapButBeyondMemory", vorn::kMaxFileSize, 200u << 20, "there is not enough memory"},
    {"ThreeHundredMegabytesIn200", 300u << 20, 200u << 20, "there is not enough memory"},
};

class VornLimits : public testing::TestWithParam<LimitCase>
{
};

TEST_P(VornLimits, EndsWithAnErrorNamingTheFile)
{
    const LimitCase& c = GetParam();
#ifdef VORN_SANITIZER_SHADOW
    if (c.addressSpace != 0)
        GTEST_SKIP() << "an address-space limit cannot apply under a sanitizer's shadow memory";
#endif
    if (c.addressSpace != 0 && access(kPrlimit.c_str(), X_OK) != 0)
        GTEST_SKIP() << kPrlimit << " (Debian: util-linux) is needed to limit the address space";

    const ScratchDir dir("vorn_limits");
    const std::string path = dir.Write("huge.wsa", {});
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.fileSize)), 0);

    std::vector<std::string> argv;
    if (c.addressSpace != 0)
        argv = {kPrlimit, "--as=" + std::to_string(c.addressSpace), "--"};
    argv.insert(argv.end(), {kVorn, path});
    const ProgramResult r = RunProgram(argv, {"SDL_VIDEODRIVER=dummy"}, 60);
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err, "ERROR: " + path + " is too large to load: " + c.problem + "!\n");
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, VornLimits, testing::ValuesIn(kLimitCases),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
