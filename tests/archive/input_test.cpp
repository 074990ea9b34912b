/*
 * Reads plain files and archive members through paths such as GAME.PAK:INNER.PAK:X.WSA and
 * compares the outcome as text: the bytes in decimal with a blank after each, or a reason behind a
 * "!". The fixture puts a small PAK, with archives nested in it, and a plain file into a scratch
 * folder before a test runs. Its Read helper passes a size limit and, where a test asks for it, a
 * KeptArchives that carries archive bytes from one read to the next. SplitArchivePath is called
 * directly, as it looks at the disk but reads no member.
 */
#include "archive/input.h"

#include "support/pak_fixture.h"
#include "support/read_input.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

class ReadInputTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // This "A:B" holds 4 while the outer one holds 5 6, so a result tells which archive it
        // came from.
        inner = Pak({{"X.WSA", {7, 7, 7}}, {"A:B", {4}}});
        // Two readings of GAME.PAK:A:B are possible on purpose: the member "A:B" gives 5 6, while
        // B inside the archive A would give 9.
        dir.Write("GAME.PAK", Pak({{"INTRO.WSA", {1, 2, 3, 4}},
                                   {"INNER.PAK", inner},
                                   {"A:B", {5, 6}},
                                   {"A", Pak({{"B", {9}}})}}));
        dir.Write("PLAIN.BIN", {0xAB, 0xCD});
    }

    // With kept left null, nothing is carried over between two calls.
    std::string Read(const std::string& name, size_t maxSize = 1000,
                     vorn::KeptArchives* kept = nullptr)
    {
        return ReadInputText(dir.Path(name), maxSize, kept);
    }

    ScratchDir dir;
    Bytes inner;
};

TEST_F(ReadInputTest, FileIsReadWhole)
{
    EXPECT_EQ(Read("PLAIN.BIN"), "171 205 ");
}

TEST_F(ReadInputTest, MemberIsFoundWithoutRegardToCase)
{
    EXPECT_EQ(Read("GAME.PAK:intro.wsa"), "1 2 3 4 ");
}

TEST_F(ReadInputTest, FileWhoseNameLooksLikeAMemberIsThatFile)
{
    // GAME.PAK has a member INTRO.WSA as well, so 42 instead of 1 2 3 4 shows that a file with the
    // whole name is preferred to a split at the colon.
    dir.Write("GAME.PAK:INTRO.WSA", {42});
    EXPECT_EQ(Read("GAME.PAK:INTRO.WSA"), "42 ");
}

TEST_F(ReadInputTest, ArchiveInsideAnArchive)
{
    EXPECT_EQ(Read("GAME.PAK:INNER.PAK:X.WSA"), "7 7 7 ");
    EXPECT_EQ(Read("GAME.PAK:INNER.PAK:a:b"), "4 ");
}

TEST_F(ReadInputTest, WholeMemberNameWinsOverANestedReading)
{
    // "A:B" is a member, and so is B inside the archive A.
    EXPECT_EQ(Read("GAME.PAK:A:B"), "5 6 ");
}

TEST_F(ReadInputTest, LongestFileBeforeAColonIsTheArchive)
{
    // The path has two colons that could end an archive's name. What stands before the first,
    // "my", is no file; what stands before the second is.
    ASSERT_EQ(mkdir(dir.Path("my:games").c_str(), 0777), 0);
    dir.Write("my:games/GAME.PAK", Pak({{"ONE.WSA", {1}}}));
    EXPECT_EQ(Read("my:games/GAME.PAK:ONE.WSA"), "1 ");
}

TEST_F(ReadInputTest, Refusals)
{
    const struct
    {
        const char* path;
        // A part of the refusal's text. Some entries stop before the end of the reason, as the one
        // for PLAIN.BIN:X, whose two bytes are too few for a PAK's first offset of four.
        const char* problem;
    } cases[] = {
        {"MISSING.WSA", "!No such file or directory"},
        {"MISSING.PAK:X.WSA", "!No such file or directory"},
        {"GAME.PAK:NOPE.WSA", "GAME.PAK holds no member called NOPE.WSA"},
        {"GAME.PAK:INNER.PAK:NOPE.WSA", "GAME.PAK:INNER.PAK holds no member called NOPE.WSA"},
        {"GAME.PAK:", "no member is named after"},
        {"PLAIN.BIN:X", "PLAIN.BIN is not an archive that can be read: its directory runs past"},
        {"GAME.PAK:INTRO.WSA:X", "GAME.PAK:INTRO.WSA is not an archive that can be read"},
    };
    for (const auto& c : cases)
        ExpectRefusal(c.path, Read(c.path), c.problem);
}

TEST_F(ReadInputTest, KeptArchivesReadTheSameAsWithout)
{
    // One cache serves the whole loop, so later GAME.PAK paths can meet an archive kept by an
    // earlier one. Refusals have to match too: under the limit of 3 the four bytes of intro.wsa
    // are too many.
    vorn::KeptArchives kept;
    for (const char* path :
         {"PLAIN.BIN", "GAME.PAK:intro.wsa", "GAME.PAK:INNER.PAK:X.WSA", "GAME.PAK:A:B",
          "GAME.PAK:NOPE.WSA", "MISSING.PAK:X.WSA", "PLAIN.BIN:X"}) {
        EXPECT_EQ(Read(path, 1000, &kept), Read(path)) << path;
        EXPECT_EQ(Read(path, 3, &kept), Read(path, 3)) << path;
    }
}

TEST_F(ReadInputTest, KeptArchiveIsReadOnceUntilOthersPushItOut)
{
    // Room for two archives. When THREE.PAK arrives, GAME.PAK is both the first one kept and the
    // one unused for longest, so it makes way and the 8 now on disk appears.
    vorn::KeptArchives kept(2);
    dir.Write("TWO.PAK", Pak({{"M", {2}}}));
    dir.Write("THREE.PAK", Pak({{"M", {3}}}));
    EXPECT_EQ(Read("GAME.PAK:INTRO.WSA", 1000, &kept), "1 2 3 4 ");
    // The archive changes on disk: its members still come from the bytes read first.
    dir.Write("GAME.PAK", Pak({{"INTRO.WSA", {8}}}));
    EXPECT_EQ(Read("GAME.PAK:INTRO.WSA", 1000, &kept), "1 2 3 4 ");
    EXPECT_EQ(Read("TWO.PAK:M", 1000, &kept), "2 ");
    EXPECT_EQ(Read("GAME.PAK:INTRO.WSA", 1000, &kept), "1 2 3 4 ");
    // Two other archives read since: GAME.PAK is read again.
    EXPECT_EQ(Read("TWO.PAK:M", 1000, &kept), "2 ");
    EXPECT_EQ(Read("THREE.PAK:M", 1000, &kept), "3 ");
    EXPECT_EQ(Read("GAME.PAK:INTRO.WSA", 1000, &kept), "8 ");

    // An archive through a pipe is never pushed out: the pipe has nothing more to give (read
    // again, it would wait for a writer that never comes, and the test's time limit ends it).
    const std::string fifo = dir.Path("PIPE.PAK");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Opening a pipe for writing waits for a reader and opening it for reading waits for a writer,
    // so the two ends need separate threads. The close gives the reader its end of file.
    std::thread writer([&] {
        const Bytes pak = Pak({{"M", {5}}});
        const int fd = open(fifo.c_str(), O_WRONLY);
        EXPECT_EQ(write(fd, pak.data(), pak.size()), static_cast<ssize_t>(pak.size()));
        close(fd);
    });
    EXPECT_EQ(Read("PIPE.PAK:M", 1000, &kept), "5 ");
    // Once the writer has ended, bytes of PIPE.PAK can come from the cache alone. The next two
    // reads fill both places with other archives before the pipe's member is asked for again.
    writer.join();
    EXPECT_EQ(Read("TWO.PAK:M", 1000, &kept), "2 ");
    EXPECT_EQ(Read("THREE.PAK:M", 1000, &kept), "3 ");
    EXPECT_EQ(Read("PIPE.PAK:M", 1000, &kept), "5 ");
}

TEST_F(ReadInputTest, FolderIsNotAnArchive)
{
    ASSERT_EQ(mkdir(dir.Path("FOLDER").c_str(), 0777), 0);
    // A folder does not count as the file before the colon, so the reason is that of a missing
    // file; the folder's own name gets as far as the error for reading a directory.
    EXPECT_EQ(Read("FOLDER:X"), "!No such file or directory");
    EXPECT_EQ(Read("FOLDER"), "!" + std::string(std::strerror(EISDIR)));
}

TEST_F(ReadInputTest, SizeLimitHoldsForFilesAndMembers)
{
    EXPECT_EQ(Read("PLAIN.BIN", 2), "171 205 ");
    EXPECT_EQ(Read("PLAIN.BIN", 1), "!it is larger than 1 bytes");
    // The limit is inclusive and counts the member's bytes, not the archive's: GAME.PAK is far
    // larger than 4 bytes and still serves a member of exactly 4.
    EXPECT_EQ(Read("GAME.PAK:INTRO.WSA", 4), "1 2 3 4 ");
    EXPECT_EQ(Read("GAME.PAK:INTRO.WSA", 3).substr(0, 1), "!");
    EXPECT_NE(Read("GAME.PAK:INTRO.WSA", 3).find("larger than 3 bytes"), std::string::npos);
}

TEST_F(ReadInputTest, SplitNamesTheArchiveAndTheMember)
{
    std::string archive, member;
    // The split is made behind the file on disk, and the rest stays in one piece, inner colon
    // included. It fails both when nothing follows the file's name and when no file stands before
    // the colon.
    ASSERT_TRUE(vorn::SplitArchivePath(dir.Path("GAME.PAK:INNER.PAK:X.WSA"), &archive, &member));
    EXPECT_EQ(archive, dir.Path("GAME.PAK"));
    EXPECT_EQ(member, "INNER.PAK:X.WSA");
    EXPECT_FALSE(vorn::SplitArchivePath(dir.Path("GAME.PAK"), &archive, &member));
    EXPECT_FALSE(vorn::SplitArchivePath(dir.Path("NONE:X"), &archive, &member));
}

} // namespace
