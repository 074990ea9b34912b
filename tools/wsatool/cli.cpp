#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wsatool {

bool ArgScanner::Next()
{
    if (++index_ >= argc_)
        return false;
    const char* arg = argv_[index_];
    if (!endOfOptions_ && !std::strcmp(arg, "--")) {
        endOfOptions_ = true;
        return Next();
    }
    // A lone "-" is a file name by habit (nothing here reads standard input, so it is refused
    // later as a file that cannot be read).
    option_ = !endOfOptions_ && arg[0] == '-' && arg[1] != '\0';
    return true;
}

bool ArgScanner::Is(const char* name) const
{
    return option_ && !std::strcmp(argv_[index_], name);
}

bool ArgScanner::Takes(const char* name, const char** value, std::string* problem)
{
    if (!option_)
        return false;
    const char* arg = argv_[index_];
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0)
        return false;
    const bool isLong = name[1] == '-';
    if (arg[length] != '\0') {
        if (isLong && arg[length] == '=') {
            *value = arg + length + 1;
            return true;
        }
        if (!isLong) {
            *value = arg + length;
            return true;
        }
        return false; // a longer option that merely begins with this name
    }
    if (index_ + 1 >= argc_) {
        *value = nullptr;
        *problem = std::string("option ") + name + " needs a value";
        return true;
    }
    *value = argv_[++index_];
    return true;
}

bool ParseNumber(const char* text, unsigned long min, unsigned long max, unsigned long* out)
{
    if (!text || text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return false;
    *out = value;
    return true;
}

int UsageError(const std::string& message, const char* usageLine, const char* command)
{
    std::fprintf(stderr, "wsatool: %s\n%s'wsatool %s --help' lists the options.\n", message.c_str(),
                 usageLine, command);
    return 2;
}

} // namespace wsatool
