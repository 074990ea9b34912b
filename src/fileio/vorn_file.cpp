#include "fileio/vorn_file.h"

#include "archive/input.h"
#include "codec/limits.h"
#include "driver/messages.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>

namespace {

// fopen opens a folder for reading on POSIX systems; every read then fails and the file would
// look empty, so a folder counts as a file that cannot be opened.
bool IsFolder(FILE* stream)
{
    struct stat info;
    return fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads a stream without a size up to its end, in pieces, and gives what a file of the size it
// gave would: its first size & `lengthMask` bytes. Only that many are ever held, however long
// the stream runs; more than vorn::kMaxFileSize bytes in all end the run as a file that large
// does.
std::vector<unsigned char> ReadToEnd(VornFile* file, const char* path, unsigned int lengthMask)
{
    constexpr size_t kPiece = 1 << 16;
    const size_t keep = std::min<size_t>(lengthMask, vorn::kMaxFileSize);
    std::vector<unsigned char> data, piece(kPiece);
    size_t total = 0;
    try {
        for (;;) {
            file->Read(piece.data(), static_cast<int>(kPiece));
            const size_t n = file->LastRead();
            total += n;
            if (total > vorn::kMaxFileSize)
                Error("%s is too large to load: it is larger than %zu bytes", path,
                      vorn::kMaxFileSize);
            const size_t kept = std::min(n, keep - data.size());
            if (data.capacity() < data.size() + kept)
                data.reserve(std::min(std::max(2 * data.capacity(), data.size() + kept), keep));
            data.insert(data.end(), piece.begin(), piece.begin() + static_cast<long>(kept));
            if (n < kPiece)
                break;
        }
    } catch (const std::bad_alloc&) {
        Error("%s is too large to load: there is not enough memory", path);
    }
    data.resize(total & lengthMask);
    return data;
}

} // namespace

VornFile::VornFile(const char* path, Filemode mode) : size(0), mode(mode)
{
    stream.reset(std::fopen(path, mode == FILE_READ ? "rb" : "wb"));
    if (stream && IsFolder(stream.get()))
        stream.reset();
    if (!stream) {
        if (mode == FILE_READ)
            Error("Can't open %s", path);
        Warning("Can't write %s", path);
    }
}

VornFile::VornFile(FILE* stream) : stream(stream), size(0), mode(FILE_READ) {}

VornFile::~VornFile() = default;

void VornFile::Seek(unsigned int offset, unsigned char whence)
{
    if (stream)
        std::fseek(stream.get(), static_cast<long>(offset), whence);
}

unsigned int VornFile::CurPos()
{
    if (!stream)
        return 0;
    long position = std::ftell(stream.get());
    // A stream without positions (a pipe) gives the largest, as ftell's -1 reads in 32 bits;
    // positions beyond what 32 bits hold read as the largest too, never as a small one.
    if (position < 0)
        return UINT_MAX;
    return static_cast<unsigned long>(position) > UINT_MAX ? UINT_MAX
                                                           : static_cast<unsigned int>(position);
}

bool VornFile::EoF()
{
    return !stream || std::feof(stream.get()) != 0;
}

void VornFile::Read(void* buffer, int length)
{
    lastRead = 0;
    if (stream && length > 0)
        lastRead = std::fread(buffer, 1, static_cast<size_t>(length), stream.get());
}

size_t VornFile::LastRead() const
{
    return lastRead;
}

void VornFile::Write(void* buffer, int length)
{
    if (mode == FILE_READ) {
        Warning("File opened in READONLY mode");
        return;
    }
    if (stream && length > 0)
        std::fwrite(buffer, 1, static_cast<size_t>(length), stream.get());
}

unsigned char VornFile::ReadByte()
{
    if (!stream)
        return 0;
    int c = std::fgetc(stream.get());
    return c == EOF ? 0 : static_cast<unsigned char>(c);
}

unsigned short VornFile::ReadWord()
{
    unsigned int low = ReadByte();
    unsigned int high = ReadByte();
    return static_cast<unsigned short>(low | high << 8);
}

unsigned short VornFile::ReadWordBE()
{
    unsigned int word = ReadWord();
    return static_cast<unsigned short>((word & 0xFF) << 8 | word >> 8);
}

unsigned int VornFile::ReadDWord()
{
    unsigned int low = ReadWord();
    unsigned int high = ReadWord();
    return low | high << 16;
}

unsigned int VornFile::ReadDWordBE()
{
    unsigned int dword = ReadDWord();
    return (dword & 0xFF) << 24 | (dword & 0xFF00) << 8 | (dword >> 8 & 0xFF00) | dword >> 24;
}

bool VornFile::Seekable()
{
    return stream && std::ftell(stream.get()) >= 0;
}

unsigned int VornFile::FileSize()
{
    if (size != 0 || !stream)
        return size;
    unsigned int position = CurPos();
    Seek(0, SEEK_END);
    size = CurPos();
    Seek(position, SEEK_SET);
    return size;
}

std::vector<unsigned char> ReadFileImage(const char* path, unsigned int lengthMask,
                                         size_t* delivered)
{
    // Only a path that names no file that opens is tried as ARCHIVE:MEMBER, so every path that
    // opened as a file still does, with the messages it had.
    std::string archive, member;
    if (vorn::SplitArchivePath(path, &archive, &member)) {
        std::vector<unsigned char> data;
        std::string problem;
        if (!vorn::ReadInput(path, vorn::kMaxFileSize, &data, &problem))
            Error("Can't open %s: %s", path, problem.c_str());
        data.resize(data.size() & lengthMask);
        if (delivered)
            *delivered = data.size();
        return data;
    }
    std::unique_ptr<VornFile> file(new VornFile(path, FILE_READ));
    if (!file->Seekable()) {
        // A pipe cannot be measured: it is read to its end, and what came is its size.
        std::vector<unsigned char> data = ReadToEnd(file.get(), path, lengthMask);
        if (delivered)
            *delivered = data.size();
        return data;
    }
    const size_t length = file->FileSize() & lengthMask;
    if (length > vorn::kMaxFileSize)
        Error("%s is too large to load: it is larger than %zu bytes", path, vorn::kMaxFileSize);
    std::vector<unsigned char> data;
    try {
        data.resize(length);
    } catch (const std::bad_alloc&) {
        Error("%s is too large to load: there is not enough memory", path);
    }
    size_t done = 0;
    while (done < data.size()) {
        const size_t piece = std::min<size_t>(data.size() - done, INT_MAX);
        file->Read(data.data() + done, static_cast<int>(piece));
        done += file->LastRead();
        if (file->LastRead() < piece)
            break;
    }
    if (delivered)
        *delivered = done;
    return data;
}
