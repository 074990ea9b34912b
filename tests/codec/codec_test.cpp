// Decoders of formats 80, 40 and 3: the documented examples, the byte-by-byte semantics of
// overlapping copies, and broken streams that must stop with -1 inside their buffers.
#include "codec/compression.h"
#include "support/named_case.h"

#include "support/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// Selects the decoder that decode() calls. The three formats share the Case and Outcome types, so
// one parameterised test can run them all.
enum class Format
{
    // In these streams 0x80 | n opens a literal of n bytes and 0x80 alone ends the stream. A first
    // byte below 0x80 is a relative copy of (byte >> 4) + 3 bytes: 0x10 0x03 copies 4 bytes from 3
    // back. 0xC0 0x03 0x00 copies 3 bytes from destination position 3. 0xFE takes a little-endian
    // count and a value to fill with; 0xFF takes a count and a source position, both little-endian
    // words.
    F80,
    // A small first byte n XORs the next n stream bytes into the destination, 0x00 n v XORs v into
    // n bytes, and 0x80 | n skips n bytes. A bare 0x80 is followed by a little-endian word: 0x0002
    // skips 2 bytes, 0x8002 XORs a run of 2, 0xC002 XORs one value into 2, and 0x0000 ends the
    // stream.
    F40,
    // A small first byte n is a literal of n bytes, and a byte that is negative as a signed char
    // fills: 0xFD is -3, so 3 bytes. 0x00 opens a fill with a two-byte big-endian count. These
    // streams have no end command; the size argument decides when decoding stops.
    F3,
};

// Differs from the 0xEE that most destinations start with, so a guard overwritten by a copy of
// untouched destination bytes shows up too.
constexpr unsigned char kGuard = 0xA5;
constexpr size_t kGuardBytes = 16;

struct Outcome
{
    // The final output position when the stream decodes, counting skipped bytes as well as written
    // ones, or -1 when it breaks a limit.
    int result;
    Bytes dst; // the dstSize bytes of the destination after the call
};

// Decodes `stream` (held in a heap block of exactly its size) into a destination that starts as
// `initial`; the destination is followed by guard bytes that must survive the call.
Outcome decode(Format format, const Bytes& stream, const Bytes& initial, int size = 0)
{
    // A fresh copy leaves no unrelated elements behind the last stream byte, so a memory checker
    // can notice a decoder that reads on past the end.
    const Bytes src(stream);
    // The decoders work in place, and format 40 reads the old contents through its XOR. The
    // caller's `initial` has to stay as it was because the loop below compares against it.
    Bytes buffer(initial);
    buffer.insert(buffer.end(), kGuardBytes, kGuard);
    const unsigned int srcSize = static_cast<unsigned int>(src.size());
    // Taken from `initial`, not from `buffer`, so the decoder is told the size without the guard
    // bytes.
    const unsigned int dstSize = static_cast<unsigned int>(initial.size());
    int result = 0;
    switch (format) {
    case Format::F80:
        result = Compression::decode80(src.data(), srcSize, buffer.data(), dstSize);
        break;
    case Format::F40: {
        // The form that tells which bytes it reached must decode alike, and no byte outside
        // what it names may change.
        Bytes covered(buffer);
        // Together they form the half-open range [begin, end) of bytes the XOR commands reached;
        // an empty range has begin equal to end.
        size_t begin = 0, end = 0;
        const int coveredResult =
            Compression::decode40(src.data(), srcSize, covered.data(), dstSize, &begin, &end);
        result = Compression::decode40(src.data(), srcSize, buffer.data(), dstSize);
        EXPECT_EQ(coveredResult, result);
        // Both buffers still carry their guard bytes here, so this also compares what the two
        // calls did past the destination.
        EXPECT_EQ(covered, buffer);
        EXPECT_LE(begin, end);
        EXPECT_LE(end, dstSize);
        // The check goes one way only. A byte inside the range may keep its value, because XOR
        // with 0 changes nothing and a skip between two XOR commands lies inside the range; a byte
        // outside it must equal `initial`.
        for (size_t i = 0; i < dstSize; i++)
            if ((i < begin || i >= end) && buffer[i] != initial[i])
                ADD_FAILURE() << "byte " << i << " changed outside [" << begin << ", " << end
                              << ")";
        break;
    }
    // The one decoder that needs `size`: it goes on to another command while fewer than `size`
    // bytes are out.
    case Format::F3:
        result = Compression::decode3(src.data(), srcSize, buffer.data(), dstSize, size);
        break;
    }
    // An EXPECT rather than an ASSERT, since a fatal GoogleTest assertion returns without a value
    // and cannot be used in a function that returns an Outcome.
    EXPECT_EQ(Bytes(buffer.begin() + dstSize, buffer.end()), Bytes(kGuardBytes, kGuard))
        << "bytes written past the destination";
    // Cuts the guard bytes off again, so callers compare exactly the bytes the decoder was allowed
    // to write.
    return {result, Bytes(buffer.begin(), buffer.begin() + dstSize)};
}

// The tables below fill this in by position, so the order of the fields is part of every case.
// Reordering `size` and `result`, both int, would still compile and swap their meanings.
struct Case
{
    const char* name;
    Format format;
    Bytes stream;
    Bytes initial; // the destination before the call; its size is dstSize
    int size;      // format 3 only
    // For format 40 this includes skips: a stream that only skips 4 bytes gives 4 although nothing
    // changes.
    int result;
    Bytes expected; // the whole destination after the call
};

// Names the case in test output in place of its bytes.
VORN_PRINT_CASE_BY_NAME(Case)

class Decode : public testing::TestWithParam<Case>
{
};

// Both checks are non-fatal, so a case with a wrong result still reports its bytes. For broken
// streams the second check matters most: it proves that the failing command wrote nothing, not
// even the part that would have fitted.
TEST_P(Decode, GivesTheExpectedBytesAndResult)
{
    // The reference points at the parameter GoogleTest holds for this test, which outlives the
    // test body.
    const Case& c = GetParam();
    const Outcome run = decode(c.format, c.stream, c.initial, c.size);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.dst, c.expected);
}

// Nonzero, so a stray zero written by a decoder is visible. XOR with 0xFF turns it into 0x11, the
// first byte that the broken format 40 cases expect.
const unsigned char E = 0xEE; // what a destination held before the call

// Streams within their limits decode as documented, whatever the destination's spare room.
INSTANTIATE_TEST_SUITE_P(
    Format80, Decode,
    testing::Values(
        Case{"RelativeCopyReadsItsOwnFirstByte",
             Format::F80,
             {0x83, 0x41, 0x42, 0x43, 0x10, 0x03, 0x80},
             Repeat(E, 8),
             0,
             7,
             {0x41, 0x42, 0x43, 0x41, 0x42, 0x43, 0x41, E}},
        Case{"RelativeCopyRepeatsTwoBytePattern",
             Format::F80,
             {0x82, 0x41, 0x42, 0x30, 0x02, 0x80},
             Repeat(E, 8),
             0,
             8,
             {0x41, 0x42, 0x41, 0x42, 0x41, 0x42, 0x41, 0x42}},
        Case{"FillLiteralAndAbsoluteCopies",
             Format::F80,
             {0xFE, 0x05, 0x00, 0x2A, 0x81, 0x07, 0xC0, 0x00, 0x00, 0xFF, 0x04, 0x00, 0x03, 0x00,
              0x80},
             Repeat(E, 13),
             0,
             13,
             {0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x07, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 0x07, 0x2A}},
        Case{"EndAloneWritesNothing", Format::F80, {0x80}, Repeat(E, 2), 0, 0, Repeat(E, 2)},
        Case{"EmptyFillConsumesItsValueByte",
             Format::F80,
             {0xFE, 0x00, 0x00, 0x99, 0x80},
             Repeat(E, 2),
             0,
             0,
             Repeat(E, 2)},
        Case{"EmptyLongCopyConsumesBothOperands",
             Format::F80,
             {0xFF, 0x00, 0x00, 0x00, 0x00, 0x80},
             {},
             0,
             0,
             {}},
        Case{"RelativeOffsetZeroKeepsEarlierBytes",
             Format::F80,
             {0x81, 0x41, 0x00, 0x00, 0x80},
             {E, 1, 2, 3, E},
             0,
             4,
             {0x41, 1, 2, 3, E}},
        Case{"AbsoluteCopyFromAheadReadsEarlierBytes",
             Format::F80,
             {0xC0, 0x03, 0x00, 0x80},
             {0, 1, 2, 3, 4, 5},
             0,
             3,
             {3, 4, 5, 3, 4, 5}},
        Case{"AbsoluteCopyOntoItselfEndingAtDestinationEnd",
             Format::F80,
             {0x83, 0x41, 0x42, 0x43, 0xC0, 0x03, 0x00, 0x80},
             Repeat(E, 6),
             0,
             6,
             {0x41, 0x42, 0x43, E, E, E}},
        Case{"AbsoluteCopyOverlappingFromBehind",
             Format::F80,
             {0x84, 1, 2, 3, 4, 0xFF, 0x05, 0x00, 0x02, 0x00, 0x80},
             Repeat(E, 9),
             0,
             9,
             {1, 2, 3, 4, 3, 4, 3, 4, 3}},
        Case{"StreamFillsDestinationExactly",
             Format::F80,
             {0xFE, 0x04, 0x00, 0x07, 0x80},
             Repeat(E, 4),
             0,
             4,
             Repeat(7, 4)}),
    CaseName());

// The first case adds up as 2 XORed + 3 skipped + 3 filled + 2 skipped + 2 XORed = 12, and the
// last four of its 16 bytes stay 0x10. Its values follow from the start value: 0x10 ^ 0x01 = 0x11,
// 0x10 ^ 0xFF = 0xEF, 0x10 ^ 0x55 = 0x45. The run of 17 bytes is one more than a multiple of 16,
// so an implementation that XORs whole words must also handle the byte left over, and must leave
// the 18th at 0x0F.
INSTANTIATE_TEST_SUITE_P(
    Format40, Decode,
    testing::Values(Case{"EveryCommandKindOnSixteenBytes",
                         Format::F40,
                         {0x02, 0x01, 0x02, 0x83, 0x00, 0x03, 0xFF, 0x80, 0x02, 0x00, 0x80, 0x02,
                          0x80, 0x55, 0x66, 0x80, 0x00, 0x00},
                         Repeat(0x10, 16),
                         0,
                         12,
                         {0x11, 0x12, 0x10, 0x10, 0x10, 0xEF, 0xEF, 0xEF, 0x10, 0x10, 0x45, 0x76,
                          0x10, 0x10, 0x10, 0x10}},
                    Case{"LongXorFill",
                         Format::F40,
                         {0x80, 0x03, 0xC0, 0x07, 0x80, 0x00, 0x00},
                         Repeat(0, 4),
                         0,
                         3,
                         {7, 7, 7, 0}},
                    Case{"EndAloneChangesNothing",
                         Format::F40,
                         {0x80, 0x00, 0x00},
                         Repeat(E, 2),
                         0,
                         0,
                         Repeat(E, 2)},
                    Case{"EmptyLongXorRunChangesNothing",
                         Format::F40,
                         {0x80, 0x00, 0x80, 0x80, 0x00, 0x00},
                         Repeat(E, 2),
                         0,
                         0,
                         Repeat(E, 2)},
                    Case{"LongXorRunOfWholeWords", Format::F40,
                         Concat(Concat({0x80, 0x11, 0x80}, Repeat(0xFF, 17)), {0x80, 0x00, 0x00}),
                         Repeat(0x0F, 18), 0, 17, Concat(Repeat(0xF0, 17), {0x0F})},
                    Case{"SkipEndingAtDestinationEnd",
                         Format::F40,
                         {0x84, 0x80, 0x00, 0x00},
                         Repeat(E, 4),
                         0,
                         4,
                         Repeat(E, 4)},
                    Case{"LongSkipEndingAtDestinationEnd",
                         Format::F40,
                         {0x80, 0x04, 0x00, 0x80, 0x00, 0x00},
                         Repeat(E, 4),
                         0,
                         4,
                         Repeat(E, 4)}),
    CaseName());

// Size is tested after a command, not before it, so one command runs even for size 0 or -5, and a
// literal of 3 is finished although size is 2. The result is therefore the bytes written, not
// `size`. The count 0x01 0x02 is 258; read the other way round it would be 513 and would not fit.
// 0x80 is -128 as a signed byte, the longest short fill, and negating it needs a type wider than a
// signed char.
INSTANTIATE_TEST_SUITE_P(
    Format3, Decode,
    testing::Values(
        Case{"LiteralShortFillAndBigEndianLongFill",
             Format::F3,
             {0x02, 0x41, 0x42, 0xFD, 0x43, 0x00, 0x00, 0x04, 0x44},
             Repeat(E, 10),
             9,
             9,
             {0x41, 0x42, 0x43, 0x43, 0x43, 0x44, 0x44, 0x44, 0x44, E}},
        Case{"SizeZeroStillDecodesOneCommand",
             Format::F3,
             {0x03, 0x41, 0x42, 0x43},
             Repeat(E, 3),
             0,
             3,
             {0x41, 0x42, 0x43}},
        Case{"NegativeSizeStillDecodesOneCommand",
             Format::F3,
             {0x03, 0x41, 0x42, 0x43},
             Repeat(E, 3),
             -5,
             3,
             {0x41, 0x42, 0x43}},
        Case{"LastCommandRunsPastSize",
             Format::F3,
             {0x03, 0x41, 0x42, 0x43},
             Repeat(E, 3),
             2,
             3,
             {0x41, 0x42, 0x43}},
        Case{"ContinuesUntilSizeIsReached",
             Format::F3,
             {0x01, 0x41, 0x01, 0x42},
             Repeat(E, 3),
             2,
             2,
             {0x41, 0x42, E}},
        Case{"ShortFillOf128", Format::F3, {0x80, 0x41}, Repeat(E, 128), 1, 128, Repeat(0x41, 128)},
        Case{"LongFillCountIsBigEndian",
             Format::F3,
             {0x00, 0x01, 0x02, 0x42},
             Repeat(E, 258),
             1,
             258,
             Repeat(0x42, 258)},
        Case{"EmptyLongFillWithSizeZero", Format::F3, {0x00, 0x00, 0x00, 0x42}, {}, 0, 0, {}}),
    CaseName());

// Broken streams: the command that breaks a limit is not performed, what came before stays,
// and the result is -1. Each stream first writes 0x41 (or XORs 0xFF into the first byte) so
// the test sees that earlier work is kept.
INSTANTIATE_TEST_SUITE_P(
    Format80Broken, Decode,
    testing::Values(Case{"EmptyStream", Format::F80, {}, Repeat(E, 2), 0, -1, Repeat(E, 2)},
                    Case{"MissingEnd", Format::F80, {0x81, 0x41}, Repeat(E, 2), 0, -1, {0x41, E}},
                    Case{"TruncatedLiteral",
                         Format::F80,
                         {0x81, 0x41, 0x83, 0x42, 0x43},
                         Repeat(E, 4),
                         0,
                         -1,
                         {0x41, E, E, E}},
                    Case{"TruncatedRelativeCopy",
                         Format::F80,
                         {0x81, 0x41, 0x10},
                         Repeat(E, 8),
                         0,
                         -1,
                         Concat({0x41}, Repeat(E, 7))},
                    Case{"TruncatedAbsoluteCopy",
                         Format::F80,
                         {0x81, 0x41, 0xC0, 0x00},
                         Repeat(E, 8),
                         0,
                         -1,
                         Concat({0x41}, Repeat(E, 7))},
                    Case{"TruncatedFill",
                         Format::F80,
                         {0x81, 0x41, 0xFE, 0x03, 0x00},
                         Repeat(E, 8),
                         0,
                         -1,
                         Concat({0x41}, Repeat(E, 7))},
                    Case{"TruncatedLongCopy",
                         Format::F80,
                         {0x81, 0x41, 0xFF, 0x03, 0x00, 0x00},
                         Repeat(E, 8),
                         0,
                         -1,
                         Concat({0x41}, Repeat(E, 7))},
                    Case{"LiteralPastDestination",
                         Format::F80,
                         {0x81, 0x41, 0x83, 0x42, 0x43, 0x44, 0x80},
                         Repeat(E, 3),
                         0,
                         -1,
                         {0x41, E, E}},
                    Case{"FillPastDestination",
                         Format::F80,
                         {0x81, 0x41, 0xFE, 0x04, 0x00, 0x2A, 0x80},
                         Repeat(E, 4),
                         0,
                         -1,
                         {0x41, E, E, E}},
                    Case{"RelativeCopyPastDestination",
                         Format::F80,
                         {0x83, 0x41, 0x42, 0x43, 0x10, 0x03, 0x80},
                         Repeat(E, 5),
                         0,
                         -1,
                         {0x41, 0x42, 0x43, E, E}},
                    Case{"AbsoluteCopyPastDestination",
                         Format::F80,
                         {0x83, 0x41, 0x42, 0x43, 0xC0, 0x00, 0x00, 0x80},
                         Repeat(E, 4),
                         0,
                         -1,
                         {0x41, 0x42, 0x43, E}},
                    Case{"LongCopyPastDestination",
                         Format::F80,
                         {0x83, 0x41, 0x42, 0x43, 0xFF, 0x06, 0x00, 0x00, 0x00, 0x80},
                         Repeat(E, 8),
                         0,
                         -1,
                         {0x41, 0x42, 0x43, E, E, E, E, E}},
                    Case{"RelativeOffsetBeyondWritten",
                         Format::F80,
                         {0x82, 0x41, 0x42, 0x00, 0x03, 0x80},
                         Repeat(E, 8),
                         0,
                         -1,
                         Concat({0x41, 0x42}, Repeat(E, 6))},
                    Case{"AbsoluteSourceBeyondDestination",
                         Format::F80,
                         {0x83, 0x41, 0x42, 0x43, 0xC0, 0x06, 0x00, 0x80},
                         Repeat(E, 8),
                         0,
                         -1,
                         Concat({0x41, 0x42, 0x43}, Repeat(E, 5))},
                    Case{"LongCopySourceBeyondDestination",
                         Format::F80,
                         {0x81, 0x41, 0xFF, 0x02, 0x00, 0x07, 0x00, 0x80},
                         Repeat(E, 8),
                         0,
                         -1,
                         Concat({0x41}, Repeat(E, 7))},
                    Case{"EmptyLongCopyFromFarBeyondDestination",
                         Format::F80,
                         {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x80},
                         Repeat(E, 2),
                         0,
                         -1,
                         Repeat(E, 2)}),
    CaseName());

// The leading 0x01 0xFF turns 0xEE into 0x11 and leaves the output at position 1; each later
// command then runs out of stream or of room. A skip is held to the same limit although it writes
// nothing: skipping 4 from position 1 would reach 5 in a destination of 4. MissingEnd shows that
// running out of stream is an error even when the last command was complete.
INSTANTIATE_TEST_SUITE_P(
    Format40Broken, Decode,
    testing::Values(Case{"EmptyStream", Format::F40, {}, Repeat(E, 2), 0, -1, Repeat(E, 2)},
                    Case{"MissingEnd", Format::F40, {0x01, 0xFF}, Repeat(E, 2), 0, -1, {0x11, E}},
                    Case{"TruncatedEndWord",
                         Format::F40,
                         {0x01, 0xFF, 0x80, 0x00},
                         Repeat(E, 2),
                         0,
                         -1,
                         {0x11, E}},
                    Case{"TruncatedXorFill",
                         Format::F40,
                         {0x01, 0xFF, 0x00, 0x03},
                         Repeat(E, 4),
                         0,
                         -1,
                         {0x11, E, E, E}},
                    Case{"TruncatedXorRun",
                         Format::F40,
                         {0x01, 0xFF, 0x03, 0x01, 0x02},
                         Repeat(E, 4),
                         0,
                         -1,
                         {0x11, E, E, E}},
                    Case{"TruncatedLongXorRun",
                         Format::F40,
                         {0x01, 0xFF, 0x80, 0x03, 0x80, 0x01, 0x02},
                         Repeat(E, 4),
                         0,
                         -1,
                         {0x11, E, E, E}},
                    Case{"TruncatedLongXorFill",
                         Format::F40,
                         {0x01, 0xFF, 0x80, 0x03, 0xC0},
                         Repeat(E, 4),
                         0,
                         -1,
                         {0x11, E, E, E}},
                    Case{"XorFillPastDestination",
                         Format::F40,
                         {0x01, 0xFF, 0x00, 0x03, 0xFF, 0x80, 0x00, 0x00},
                         Repeat(E, 3),
                         0,
                         -1,
                         {0x11, E, E}},
                    Case{"XorRunPastDestination",
                         Format::F40,
                         {0x01, 0xFF, 0x02, 0x01, 0x02, 0x80, 0x00, 0x00},
                         Repeat(E, 2),
                         0,
                         -1,
                         {0x11, E}},
                    Case{"SkipPastDestination",
                         Format::F40,
                         {0x01, 0xFF, 0x84, 0x80, 0x00, 0x00},
                         Repeat(E, 4),
                         0,
                         -1,
                         {0x11, E, E, E}},
                    Case{"LongSkipPastDestination",
                         Format::F40,
                         {0x01, 0xFF, 0x80, 0x04, 0x00, 0x80, 0x00, 0x00},
                         Repeat(E, 4),
                         0,
                         -1,
                         {0x11, E, E, E}},
                    Case{"LongXorRunPastDestination",
                         Format::F40,
                         {0x01, 0xFF, 0x80, 0x02, 0x80, 0x01, 0x02, 0x80, 0x00, 0x00},
                         Repeat(E, 2),
                         0,
                         -1,
                         {0x11, E}},
                    Case{"LongXorFillPastDestination",
                         Format::F40,
                         {0x01, 0xFF, 0x80, 0x02, 0xC0, 0xFF, 0x80, 0x00, 0x00},
                         Repeat(E, 2),
                         0,
                         -1,
                         {0x11, E}}),
    CaseName());

// Size equals the destination size in the cases that first write 0x41, so after that one byte the
// decoder has to go on and meets the broken command. In the cases that run past the destination, 1
// + 3 = 4 bytes would be needed where 3 exist. An empty stream fails even where size is below 1,
// because the first command is always read.
INSTANTIATE_TEST_SUITE_P(
    Format3Broken, Decode,
    testing::Values(
        Case{"EmptyStreamEvenForSizeZero", Format::F3, {}, Repeat(E, 2), 0, -1, Repeat(E, 2)},
        Case{
            "StreamEndsBeforeSize", Format::F3, {0x01, 0x41}, Repeat(E, 4), 4, -1, {0x41, E, E, E}},
        Case{"TruncatedLiteral",
             Format::F3,
             {0x01, 0x41, 0x03, 0x42, 0x43},
             Repeat(E, 4),
             4,
             -1,
             {0x41, E, E, E}},
        Case{"TruncatedLongFill",
             Format::F3,
             {0x01, 0x41, 0x00, 0x00, 0x02},
             Repeat(E, 4),
             4,
             -1,
             {0x41, E, E, E}},
        Case{"TruncatedShortFill",
             Format::F3,
             {0x01, 0x41, 0xFE},
             Repeat(E, 4),
             4,
             -1,
             {0x41, E, E, E}},
        Case{"LiteralPastDestination",
             Format::F3,
             {0x01, 0x41, 0x03, 0x42, 0x43, 0x44},
             Repeat(E, 3),
             3,
             -1,
             {0x41, E, E}},
        Case{"LongFillPastDestination",
             Format::F3,
             {0x01, 0x41, 0x00, 0x00, 0x03, 0x2A},
             Repeat(E, 3),
             3,
             -1,
             {0x41, E, E}},
        Case{"ShortFillPastDestination",
             Format::F3,
             {0x01, 0x41, 0xFD, 0x2A},
             Repeat(E, 3),
             3,
             -1,
             {0x41, E, E}}),
    CaseName());

// Overlapping copies repeat the `distance` bytes before the output position, for every
// distance and count: a block move would read bytes before they are written.
TEST(Decode80, OverlappingCopiesRepeatTheBytesBehindByteByByte)
{
    // Each distance is also the length of the literal, so both kinds of copy start reading at the
    // very first output byte.
    for (unsigned int distance = 1; distance <= 12; distance++) {
        // 3 and 10 are the shortest and longest counts a relative copy can hold in its three bits.
        // 300 needs the second count byte of a long copy: it is stored as 0x2C 0x01.
        for (unsigned int count : {3u, 7u, 10u, 64u, 300u}) {
            Bytes literal;
            // The bytes of one literal all differ, so a copy that reads from a wrong distance
            // cannot give the expected pattern by chance.
            for (unsigned int i = 0; i < distance; i++)
                literal.push_back(static_cast<unsigned char>(0x10 + i));
            // The second stream stays empty when the count is too long for a relative copy, and
            // the loop further down passes over it.
            Bytes streams[2];
            // A long absolute copy from output start, and (where it can express the count) a
            // relative copy.
            streams[0] = Concat(Concat({static_cast<unsigned char>(0x80 | distance)}, literal),
                                {0xFF, static_cast<unsigned char>(count),
                                 static_cast<unsigned char>(count >> 8), 0x00, 0x00, 0x80});
            // The count goes into the high half of the first byte, less 3: a count of 10 gives
            // 0x70. The low half stays 0 because distances up to 12 fit in the second byte.
            if (count <= 10)
                streams[1] = Concat(Concat({static_cast<unsigned char>(0x80 | distance)}, literal),
                                    {static_cast<unsigned char>((count - 3) << 4),
                                     static_cast<unsigned char>(distance), 0x80});
            Bytes expected;
            // With distance 2 and count 3 this gives 0x10 0x11 0x10 0x11 0x10: the literal, then
            // its repetition, taken from bytes that the copy itself has just written.
            for (unsigned int i = 0; i < distance + count; i++)
                expected.push_back(literal[i % distance]);
            for (const Bytes& stream : streams) {
                if (stream.empty())
                    continue;
                // The destination has exactly the needed size, so a copy that works in larger
                // blocks and overshoots its count hits the guard bytes.
                const Outcome run = decode(Format::F80, stream, Repeat(E, distance + count));
                EXPECT_EQ(run.result, static_cast<int>(distance + count))
                    << "distance " << distance << " count " << count;
                EXPECT_EQ(run.dst, expected) << "distance " << distance << " count " << count;
            }
        }
    }
}

TEST(Decode40, TellsTheBytesItsXorCommandsReached)
{
    // The expected range spans from the first byte an XOR command reached to one past the last,
    // with skips in between counted in. Skips before the first XOR or after the last do not widen
    // it.
    struct Reach
    {
        const char* name;
        Bytes stream;
        size_t begin, end;
    };
    for (const Reach& c : {
             // In "XOR fill then run" the fill covers 0 to 2, a skip passes 3 and 4, and two runs
             // cover 5 and then 6 to 7, giving 0 and 8. The last stream has no end command, yet
             // the range of the XOR done before the break is still expected.
             Reach{"end only", {0x80, 0x00, 0x00}, 0, 0},
             Reach{"skips only", {0x85, 0x80, 0x10, 0x00, 0x80, 0x00, 0x00}, 0, 0},
             Reach{"a fill of no bytes", {0x00, 0x00, 0x07, 0x80, 0x00, 0x00}, 0, 0},
             Reach{"skip, XOR, skip", {0x83, 0x02, 0x11, 0x22, 0x84, 0x80, 0x00, 0x00}, 3, 5},
             Reach{"XOR fill then run",
                   {0x00, 0x03, 0x01, 0x82, 0x01, 0x01, 0x02, 0x05, 0x05, 0x80, 0x00, 0x00},
                   0,
                   8},
             Reach{"cut after a XOR", {0x81, 0x01, 0x09}, 1, 2},
         }) {
        SCOPED_TRACE(c.name);
        Bytes dst(64, 0);
        // Start values that no case expects, so the test fails if the call leaves them unset when
        // no XOR command reached a byte.
        size_t begin = 99, end = 99;
        Compression::decode40(c.stream.data(), c.stream.size(), dst.data(), dst.size(), &begin,
                              &end);
        EXPECT_EQ(begin, c.begin);
        EXPECT_EQ(end, c.end);
    }
}

TEST(Decode40, AppliedTwiceRestoresTheDestination)
{
    // The commands cover 2 + 3 + 3 + 2 + 2 + 4 = 16 bytes, so the last 4 of the 20 bytes stay
    // outside the stream's reach.
    const Bytes stream{0x02, 0x01, 0x02, 0x83, 0x00, 0x03, 0xFF, 0x80, 0x02, 0x00, 0x80,
                       0x02, 0x80, 0x55, 0x66, 0x80, 0x04, 0xC0, 0x5A, 0x80, 0x00, 0x00};
    Bytes before;
    // The product wraps at 256, which gives mixed values: 7 * 37 = 259 is stored as 3.
    for (int i = 0; i < 20; i++)
        before.push_back(static_cast<unsigned char>(i * 37));
    const Outcome once = decode(Format::F40, stream, before);
    // Fatal, because restoring the bytes proves little if the first pass stopped early.
    ASSERT_EQ(once.result, 16);
    // Rules out a decoder that does nothing, which would pass the final comparison as well.
    EXPECT_NE(once.dst, before);
    const Outcome twice = decode(Format::F40, stream, once.dst);
    EXPECT_EQ(twice.result, 16);
    EXPECT_EQ(twice.dst, before);
}

// A whole 320 x 200 frame as the files store it: a format-40 delta wrapped in format 80. The
// trusted forms give the same bytes and results as the bounded ones.
TEST(Decode, WholeFrameDecodesTheSameThroughBothForms)
{
    constexpr unsigned int kScreen = 64000;
    Bytes delta;
    // Every row is one skip, one short fill and one long run that together cover 320 bytes, so the
    // 200 rows end exactly at 64000.
    for (unsigned int row = 0; row < 200; row++) {
        // The added 1 keeps the count between 1 and 100. A count of 0 would give a bare 0x80,
        // which opens a long command instead of a skip.
        delta.push_back(0x80 | (row % 100 + 1)); // skip
        delta.push_back(0x00);                   // short XOR fill
        delta.push_back(static_cast<unsigned char>(row));
        delta.push_back(0x5A);
        // Stays between 21 (row 199: 320 - 100 - 199) and 319 (row 0), so it never goes below zero
        // in unsigned arithmetic. Row 0 also has a fill of no bytes.
        const unsigned int run = 320 - (row % 100 + 1) - row;
        // The run's length follows as a little-endian word with its top bit set: 319 is 0x013F and
        // is stored as 0x3F 0x81.
        delta.push_back(0x80); // long XOR run of the rest of the row
        delta.push_back(static_cast<unsigned char>(run));
        delta.push_back(static_cast<unsigned char>(0x80 | (run >> 8)));
        for (unsigned int i = 0; i < run; i++)
            delta.push_back(static_cast<unsigned char>(row * 7 + i));
    }
    delta.insert(delta.end(), {0x80, 0x00, 0x00});

    Bytes frame;
    // A literal holds at most 63 bytes, since 0x80 | 64 would be 0xC0, the first byte of an
    // absolute copy. The loop condition keeps n above 0, where 0x80 would end the stream.
    for (size_t i = 0; i < delta.size(); i += 63) {
        const size_t n = std::min<size_t>(63, delta.size() - i);
        frame.push_back(static_cast<unsigned char>(0x80 | n));
        frame.insert(frame.end(), delta.begin() + i, delta.begin() + i + n);
    }
    // Repeat the delta's first 100 bytes through both kinds of copy, then end.
    frame.insert(frame.end(), {0xFF, 100, 0, 0, 0, 0x70, 0x0A, 0x80});

    // The delta takes 200 * 7 command bytes, 34000 run bytes and 3 for its end, 35403 in all. With
    // the two copies the output is 35513 bytes, which fits.
    Bytes bounded(kScreen, 0), trusted(kScreen, 0);
    const int size80 =
        Compression::decode80(frame.data(), frame.size(), bounded.data(), bounded.size());
    // The 100 and 10 are the lengths of the two closing copies: 0xFF 100 0 0 0 copies from
    // position 0, and 0x70 0x0A copies 10 bytes from 10 back. Fatal, since size80 is used as a
    // source size below.
    ASSERT_EQ(size80, static_cast<int>(delta.size() + 100 + 10));
    // This form takes no sizes, so the end command is what stops it.
    EXPECT_EQ(Compression::decode80(frame.data(), trusted.data()), size80);
    // Compares all 64000 bytes, including the zeros after the output that neither form should
    // touch.
    EXPECT_EQ(trusted, bounded);
    EXPECT_EQ(Bytes(bounded.begin(), bounded.begin() + delta.size()), delta);

    Bytes picture(kScreen, 0x33), picture2(kScreen, 0x33);
    // The source still has the 110 repeated bytes after the delta, but decoding stops at the
    // delta's end word and does not read them as commands.
    EXPECT_EQ(Compression::decode40(bounded.data(), size80, picture.data(), kScreen),
              static_cast<int>(kScreen));
    EXPECT_EQ(Compression::decode40(bounded.data(), picture2.data()), static_cast<int>(kScreen));
    EXPECT_EQ(picture2, picture);
    // Equal pictures alone would also result if neither call changed anything.
    EXPECT_NE(picture, Bytes(kScreen, 0x33));

    // A literal of 3, then a long fill of 0xF9FC = 63996 bytes, together 63999. The count's top
    // bit is set, so it has to be read as unsigned.
    const Bytes rle{0x03, 0x41, 0x42, 0x43, 0x00, 0xF9, 0xFC, 0x07};
    // One byte longer than the output, so the last byte must stay 0 in both.
    Bytes dst3(kScreen), dst3b(kScreen);
    const int size3 = Compression::decode3(rle.data(), rle.size(), dst3.data(), kScreen, 63999);
    EXPECT_EQ(size3, 63999);
    EXPECT_EQ(Compression::decode3(rle.data(), dst3b.data(), 63999), size3);
    EXPECT_EQ(dst3b, dst3);
}

} // namespace
