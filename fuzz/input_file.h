// A temporary file for harnesses whose code under test reads a path: one file per process,
// rewritten for each input and removed at exit.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

class InputFile
{
public:
    explicit InputFile(const char* harness) : harness_(harness)
    {
        std::snprintf(path_, sizeof path_, "/tmp/%s-%ld-XXXXXX", harness,
                      static_cast<long>(getpid()));
        fd_ = mkstemp(path_);
        if (fd_ < 0) {
            std::fprintf(stderr, "%s: ", harness_);
            std::perror("mkstemp");
            std::exit(1);
        }
    }
    ~InputFile()
    {
        close(fd_);
        unlink(path_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const char* Write(const uint8_t* data, size_t size)
    {
        if (ftruncate(fd_, 0) != 0 ||
            (size > 0 && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size))) {
            std::fprintf(stderr, "%s: ", harness_);
            std::perror("writing the input");
            std::exit(1);
        }
        return path_;
    }

private:
    const char* harness_;
    char path_[96];
    int fd_ = -1;
};
