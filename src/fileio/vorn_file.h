// A thin wrapper over a binary C stdio stream: open by path, measure once, read bytes and
// little- and big-endian integers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

enum Filemode
{
    FILE_READ = 0,
    FILE_WRITE = 1,
};

class VornFile
{
public:
    // A file that cannot be opened for reading ends the process through Error("Can't open %s");
    // one that cannot be opened for writing gives Warning("Can't write %s") and no stream.
    // Any mode other than FILE_READ opens for writing.
    VornFile(const char* path, Filemode mode);
    // Takes over an open stream and closes it on destruction. It counts as opened for reading,
    // so Write warns and changes nothing; the stream's own mode cannot be asked for portably.
    explicit VornFile(FILE* stream);
    ~VornFile();
    VornFile(const VornFile&) = delete;
    VornFile& operator=(const VornFile&) = delete;

    // Without a stream (a failed open for writing, or a null stream handed over) nothing is
    // read or written: reads give 0 and leave buffers alone, CurPos and FileSize give 0 and
    // EoF is true.
    void Seek(unsigned int offset, unsigned char whence);
    unsigned int CurPos();
    bool EoF();
    void Read(void* buffer, int length); // a short read leaves the rest of buffer as it was
    size_t LastRead() const; // bytes the last Read delivered: fewer at the end or on an error
    void Write(void* buffer, int length);

    unsigned char ReadByte(); // 0 when no byte is left
    unsigned short ReadWord();
    unsigned short ReadWordBE();
    unsigned int ReadDWord();
    unsigned int ReadDWordBE();

    // Measured on first use, then cached; the position is left where it was. An empty file is
    // measured again on every call, 0 standing for "not measured yet". A file of 4 GiB or more
    // measures 0xFFFFFFFF, as does a stream without positions (a pipe), whose CurPos is
    // 0xFFFFFFFF too.
    unsigned int FileSize();
    // Whether the stream has positions: false for a pipe, which can only be read on.
    bool Seekable();

private:
    struct CloseStream
    {
        void operator()(FILE* f) const { std::fclose(f); }
    };

    std::unique_ptr<FILE, CloseStream> stream;
    unsigned int size;
    Filemode mode;
    size_t lastRead = 0;
};

// How the viewer's loaders read a file: open it for reading (a file that cannot be opened ends
// the run with "Can't open"), measure it, read its first FileSize() & `lengthMask` bytes and
// close it. A path that opens no file but begins with an archive that does is read as
// ARCHIVE:MEMBER instead; a member that cannot be read ends the run with "Can't open PATH:
// reason". More than vorn::kMaxFileSize bytes, or more than memory holds, end the run with "<path>
// is too large to load". A stream that cannot be measured (a pipe, such as a shell's <(...)) is
// read to its end instead, and what it gave counts as its size. `delivered`, when given, is set to
// the bytes the reads gave: fewer than the image's size when the file shrank after it was measured
// or could not be read, the rest of the image then being 0.
std::vector<unsigned char> ReadFileImage(const char* path, unsigned int lengthMask = 0xFFFFFFFF,
                                         size_t* delivered = nullptr);
