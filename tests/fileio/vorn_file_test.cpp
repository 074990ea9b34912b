/*
 * Exercises VornFile on real files, a pipe and paths that can't be opened. The tests put known
 * bytes on disk, open them through VornFile and compare the values, position, size and end-of-file
 * state it reports. Writes are judged by reading the file back once the object or the child
 * process is gone. Warnings and fatal errors are caught in death-test children, with the whole
 * stderr text compared.
 */
#include "fileio/vorn_file.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Kept outside the death tests because the preprocessor would take the comma in the braced list as
// a separator between macro arguments.
void WriteTwoBytes(VornFile& file)
{
    unsigned char bytes[] = {7, 7};
    file.Write(bytes, sizeof bytes);
}

class VornFileTest : public testing::Test
{
protected:
    std::string Make(const std::string& name, const Bytes& bytes) { return dir.Write(name, bytes); }
    static Bytes Contents(const std::string& path) { return ScratchDir::Read(path); }

    ScratchDir dir{"vorn_file"};
};

TEST_F(VornFileTest, ReadersAssembleLittleAndBigEndian)
{
    VornFile file(Make("n", {1, 2, 3, 4}).c_str(), FILE_READ);
    EXPECT_EQ(file.ReadWord(), 513);
    // Each read moves the position, so the same bytes must be sought again before the next reader.
    // 01 02 is 0x0201 = 513 low byte first and 0x0102 = 258 high byte first.
    file.Seek(0, SEEK_SET);
    EXPECT_EQ(file.ReadWordBE(), 258);
    file.Seek(0, SEEK_SET);
    EXPECT_EQ(file.ReadDWord(), 0x04030201u);
    file.Seek(0, SEEK_SET);
    EXPECT_EQ(file.ReadDWordBE(), 0x01020304u);
    EXPECT_EQ(file.CurPos(), 4u);
}

TEST_F(VornFileTest, ReadingPastTheEndGivesZeroAndSetsEoF)
{
    VornFile file(Make("n", {0xAB, 0xCD}).c_str(), FILE_READ);
    // Reaching the end is only noticed by a read that finds too little, so a freshly opened file
    // never reports it, not even an empty one.
    EXPECT_FALSE(file.EoF());
    EXPECT_EQ(file.ReadDWord(), 0xCDABu); // the missing high word reads as 0
    EXPECT_TRUE(file.EoF());
    EXPECT_EQ(file.ReadByte(), 0);
}

TEST_F(VornFileTest, EmptyFileIsNotAtEndUntilARead)
{
    VornFile file(Make("empty", {}).c_str(), FILE_READ);
    EXPECT_FALSE(file.EoF());
    EXPECT_EQ(file.ReadByte(), 0);
    EXPECT_TRUE(file.EoF());
}

TEST_F(VornFileTest, FileSizeLeavesThePositionAlone)
{
    VornFile file(Make("100", Bytes(100, 7)).c_str(), FILE_READ);
    unsigned char buffer[10];
    file.Read(buffer, sizeof buffer);
    EXPECT_EQ(file.FileSize(), 100u);
    EXPECT_EQ(file.CurPos(), 10u);
}

TEST_F(VornFileTest, FileSizeIsMeasuredOnceButZeroIsMeasuredAgain)
{
    const std::string sized = Make("sized", Bytes(5, 1));
    const std::string empty = Make("empty", {});
    VornFile sizedFile(sized.c_str(), FILE_READ);
    VornFile emptyFile(empty.c_str(), FILE_READ);
    EXPECT_EQ(sizedFile.FileSize(), 5u);
    EXPECT_EQ(emptyFile.FileSize(), 0u);
    EXPECT_EQ(emptyFile.FileSize(), 0u);

    // Both files are rewritten while they are open. The 3 from the empty one shows that the open
    // stream sees the new contents, so the 5 from the other must be the remembered size.
    Make("sized", Bytes(9, 1));
    Make("empty", Bytes(3, 1));
    EXPECT_EQ(sizedFile.FileSize(), 5u);
    EXPECT_EQ(emptyFile.FileSize(), 3u);
}

TEST_F(VornFileTest, ShortReadKeepsTheRestOfTheBuffer)
{
    VornFile file(Make("n", {1, 2}).c_str(), FILE_READ);
    unsigned char buffer[4] = {9, 9, 9, 9};
    file.Read(buffer, sizeof buffer);
    // Only the two bytes present are stored; the 9s behind them survive, so a caller must not take
    // the whole buffer as filled.
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 9, 9}));
}

TEST_F(VornFileTest, WriteModeWritesAtThePosition)
{
    const std::string path = dir.Path("out");
    {
        // The inner scope destroys the object before the contents are read back, so nothing is
        // still waiting in the stream's buffer.
        VornFile file(path.c_str(), FILE_WRITE);
        unsigned char bytes[] = {1, 2, 3};
        file.Write(bytes, sizeof bytes);
        EXPECT_EQ(file.CurPos(), 3u);
    }
    EXPECT_EQ(Contents(path), (Bytes{1, 2, 3}));
}

TEST_F(VornFileTest, WriteInReadModeWarnsAndChangesNothing)
{
    const std::string path = Make("ro", {1, 2, 3});
    EXPECT_EXIT(
        {
            VornFile file(path.c_str(), FILE_READ);
            WriteTwoBytes(file);
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Eq("WARNING: File opened in READONLY mode!\n"));
    // The child shares the disk with this process, so a write that got through there would show
    // here.
    EXPECT_EQ(Contents(path), (Bytes{1, 2, 3}));
}

TEST_F(VornFileTest, HandedOverStreamCountsAsOpenedForReading)
{
    const std::string path = Make("stream", {5, 6});
    EXPECT_EXIT(
        {
            VornFile file(std::fopen(path.c_str(), "r+b"));
            if (file.ReadWord() != 0x0605)
                std::exit(1);
            WriteTwoBytes(file);
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Eq("WARNING: File opened in READONLY mode!\n"));
    EXPECT_EQ(Contents(path), (Bytes{5, 6}));
}

TEST_F(VornFileTest, PipeHasNoPositionAndMeasuresTheLargest)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const unsigned char bytes[] = {1, 2, 3};
    ASSERT_EQ(write(ends[1], bytes, sizeof bytes), 3);
    // With the write end closed, the reader meets an end after three bytes instead of waiting for
    // more.
    close(ends[1]);
    VornFile file(fdopen(ends[0], "rb"));
    EXPECT_FALSE(file.Seekable());
    // 0xFFFFFFFF is -1 as a 32-bit unsigned value. Asking for position and size must consume
    // nothing, as the reads below still get all three bytes.
    EXPECT_EQ(file.CurPos(), 0xFFFFFFFFu);
    EXPECT_EQ(file.FileSize(), 0xFFFFFFFFu);
    EXPECT_EQ(file.ReadWordBE(), 0x0102);
    EXPECT_EQ(file.ReadByte(), 3);

    VornFile measured(Make("three", {1, 2, 3}).c_str(), FILE_READ);
    EXPECT_TRUE(measured.Seekable());
    EXPECT_EQ(measured.FileSize(), 3u);
}

TEST_F(VornFileTest, MissingFileOrFolderForReadingEndsWithError)
{
    // A folder opens with fopen but reads as nothing; it is no file to read either.
    for (const std::string& path : {dir.Path("missing.wsa"), dir.Path("")}) {
        EXPECT_EXIT(VornFile(path.c_str(), FILE_READ), testing::ExitedWithCode(255),
                    testing::Eq("ERROR: Can't open " + path + "!\n"));
    }
}

TEST_F(VornFileTest, UnwritablePathWarnsAndLeavesAHarmlessObject)
{
    const std::string path = dir.Path("no/such/dir/out");
    EXPECT_EXIT(
        {
            VornFile file(path.c_str(), FILE_WRITE);
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Eq("WARNING: Can't write " + path + "!\n"));

    // The warning was checked in the child; this second object lives in the test process so that
    // its calls can be checked. Reads leave the buffer alone or give 0, and the position stays 0
    // even after a seek to 5.
    VornFile file(path.c_str(), FILE_WRITE);
    unsigned char buffer[2] = {9, 9};
    file.Read(buffer, sizeof buffer);
    file.Write(buffer, sizeof buffer);
    file.Seek(5, SEEK_SET);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{9, 9}));
    EXPECT_EQ(file.ReadDWordBE(), 0u);
    EXPECT_EQ(file.CurPos(), 0u);
    EXPECT_EQ(file.FileSize(), 0u);
    EXPECT_TRUE(file.EoF());
}

} // namespace
