// What a file or an archive member holds, told by its bytes, and the archives that wsatool's
// commands read.
#pragma once

#include "archive/archive.h"
#include "fileio/cps.h"

#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vorn {

enum class Holds
{
    Wsa,
    Cps,
    Palette,
    Archive,
    Other,
};

struct Contents
{
    Holds kind = Holds::Other;
    std::string description; // for listings: "WSA, 14-byte header, 12 frames of 64 x 48", ...
};

// Tells the kinds apart by what their readers accept: a WSA file the loader takes, a CPS picture
// whose header the CPS reader takes, a palette
// (768 bytes, or a compressed palette file declaring 768 bytes that decodes cleanly), an
// archive with at least one member. A MIX archive of the newer layout comes first (see below).
Contents Identify(const unsigned char* data, size_t size);

// Whether the bytes are a MIX archive of the newer layout that reads, with at least one member.
// Its flags word begins with 16 bits of 0, which a WSA file reads as a count of no frames, and
// an unencrypted directory whose first body offset is 0 then reads as that empty animation's
// frame table: such bytes are the archive, not an animation.
bool IsNewerMix(const unsigned char* data, size_t size);

// For bytes that no reader takes (Identify: Other): when the name ends in .pak, .mix or .cps,
// the reason that reader gives, which says more than the WSA reader's would; else "".
std::string ReasonByName(const std::string& name, const unsigned char* data, size_t size);

// "wsa", "cps", "palette", "archive" or "other", for JSON.
const char* HoldsName(Holds kind);

// Whether `path` names a stream: a file that is neither a regular file nor a folder (a pipe, a
// shell's <(...), a device).
bool IsStream(const std::string& path);

// What is made of a stream, once for the run: a stream gives its bytes only once. The first
// thread to ask for a path makes its value, outside the lock, as a stream may wait for its
// writer; any other asking for the same path waits for that, and none makes it again: should
// making it throw, the value stays as Value() makes it.
template <typename Value> class OncePerStream
{
public:
    // `make(Value*)` fills the value; it is called for the first asking for `path` only.
    template <typename Make> const Value& Get(const std::string& path, Make make)
    {
        Slot* slot;
        {
            const std::lock_guard<std::mutex> hold(lock);
            std::unique_ptr<Slot>& kept = slots[path];
            if (!kept)
                kept = std::make_unique<Slot>();
            slot = kept.get();
        }
        std::call_once(slot->made, [&] {
            try {
                make(&slot->value);
            } catch (...) {
                slot->value = Value(); // made again, a stream would give what is left of it
            }
        });
        return slot->value;
    }

private:
    struct Slot
    {
        std::once_flag made;
        Value value;
    };
    std::mutex lock;
    std::map<std::string, std::unique_ptr<Slot>> slots;
};

// Reads the input `path` (a file, or ARCHIVE:MEMBER) as vorn::ReadInput does, the archive files
// of members taken from those that this process keeps, so that a batch over the members of an
// archive reads it once. A stream gives its bytes only once, so the first read of one is kept
// for the run and every later read of it gets the same bytes: a command may look at an input's
// first bytes before it decodes the whole.
bool ReadKeptInput(const std::string& path, size_t maxSize, std::vector<unsigned char>* out,
                   std::string* problem);

// vorn::ReadInputHead, the archive files of members taken from those that this process keeps
// (an archive that came through a pipe can be read only once).
bool ReadKeptInputHead(const std::string& path, size_t maxBytes, std::vector<unsigned char>* out,
                       uint64_t* size, std::string* problem);

// An archive read whole from a file or an archive member (ARCHIVE:MEMBER).
struct LoadedArchive
{
    std::shared_ptr<const std::vector<unsigned char>> data;
    vorn::Archive archive;
};

// Reads and checks the archive at `path` (kept, like ReadKeptInput's, when it is a file). False,
// with `problem` set to the phrase that follows "FILE: " in a diagnostic, when it cannot be read or
// is no archive.
bool LoadArchive(const std::string& path, LoadedArchive* out, std::string* problem);

// One input of info or export: a file or member as named, or a WSA member of an archive that was
// named bare.
struct InputFile
{
    std::string path;          // a file, or ARCHIVE:MEMBER
    std::string archive;       // the archive named bare that the member was taken from; else empty
    std::string member;        // then the member's name
    std::string problem;       // set when there is nothing to take: an archive without WSA members
    Holds kind = Holds::Other; // what the input holds, when it could be read
};

// The inputs named, each bare archive among them replaced by its WSA members (those the loader
// takes and those named *.WSA, so that a damaged one is reported rather than passed over), in
// the archive's order. Anything else, unreadable names included, stays as it is named.
std::vector<InputFile> ExpandArchives(const std::vector<std::string>& names);

// "CPS picture, format 80, palette" and the like.
std::string DescribeCps(const vorn::CpsHeader& header);

// Opens the input `path` (a file, or ARCHIVE:MEMBER) for reading, for readers that take a
// stream: a file as it is, a member or a stream (read through ReadKeptInput) as an unnamed
// temporary copy. Null, with `problem` set, when it cannot be read or is a folder. The caller
// closes it.
std::FILE* OpenInput(const std::string& path, std::string* problem);

// How a member is named in listings and on the command line: its name, or "#XXXXXXXX" (its id
// in hex) when the archive stores none.
std::string MemberLabel(const vorn::ArchiveMember& member);

} // namespace vorn
