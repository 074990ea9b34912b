#include "driver/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// Standard output is flushed first, so that a diagnostic comes after whatever the program
// printed before it even when both streams go to the same place.
void WriteLine(const char* prefix, const char* suffix, const char* format, va_list args)
{
    char message[1024];
    std::vsnprintf(message, sizeof message, format, args);
    std::fflush(stdout);
    std::fprintf(stderr, "%s%s%s", prefix, message, suffix);
    std::fflush(stderr);
}

} // namespace

void Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine("ERROR: ", "!\n", format, args);
    va_end(args);
    std::exit(-1);
}

void Warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine("WARNING: ", "!\n", format, args);
    va_end(args);
}

void Debug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteLine("", "\n", format, args);
    va_end(args);
}
