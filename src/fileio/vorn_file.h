// A thin wrapper over a binary C stdio stream: open by path, measure once, read bytes and
// little- and big-endian integers.
#pragma once

#include <cstdio>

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
    VornFile(const char* path, Filemode mode);
    explicit VornFile(FILE* stream);
    ~VornFile();
    VornFile(const VornFile&) = delete;
    VornFile& operator=(const VornFile&) = delete;

    void Seek(unsigned int offset, unsigned char whence);
    unsigned int CurPos();
    bool EoF();
    void Read(void* buffer, int length);
    void Write(void* buffer, int length);

    unsigned char ReadByte(); // 0 when no byte is left
    unsigned short ReadWord();
    unsigned short ReadWordBE();
    unsigned int ReadDWord();
    unsigned int ReadDWordBE();

    unsigned int FileSize(); // measured on first use, then cached

private:
    FILE* stream;
    unsigned int size;
    Filemode mode;
};
