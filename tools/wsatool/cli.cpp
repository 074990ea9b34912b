/*
 * Walks a subcommand's arguments and checks the values given to its options. Next must succeed
 * before the current argument is asked about; Is and Takes then compare it with one option name,
 * and Takes may move on by one argument to fetch a value. Neither prints: a missing value goes
 * back as text, which the caller can pass to UsageError.
 */
#include "cli.h"

#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wsatool {

bool ArgScanner::Next()
{
    if (++index >= argc)
        return false;
    const char* arg = argv[index];
    // The recursion goes one level deep at most, because the flag is set first; a second "--" is
    // then a file name.
    if (!endOfOptions && !std::strcmp(arg, "--")) {
        endOfOptions = true;
        return Next();
    }
    // A lone "-" is a file name by habit (nothing here reads standard input, so it is refused
    // later as a file that cannot be read).
    isOption = !endOfOptions && arg[0] == '-' && arg[1] != '\0';
    return true;
}

bool ArgScanner::Is(const char* name) const
{
    return isOption && !std::strcmp(argv[index], name);
}

bool ArgScanner::Takes(const char* name, const char** value, std::string* problem)
{
    if (!isOption)
        return false;
    const char* arg = argv[index];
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
    if (index + 1 >= argc) {
        *value = nullptr;
        *problem = std::string("option ") + name + " needs a value";
        return true;
    }
    *value = argv[++index];
    // The next argument is taken whatever it looks like, so in "-o --force" the value is
    // "--force".
    return true;
}

bool ParseNumber(const char* text, unsigned long min, unsigned long max, unsigned long* out)
{
    // strtoul itself would skip leading spaces and accept a sign, even turning "-1" into a huge
    // number.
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
    std::fprintf(stderr, "wsatool: %s\n%s'wsatool %s --help' lists the options.\n",
                 vorn::Printable(message).c_str(), usageLine, command);
    return 2;
}

} // namespace wsatool
