// What wsatool's subcommands share on the command line: reading options and their values,
// numbers that are checked rather than trusted, and the report of a usage error.
#pragma once

#include <string>

namespace wsatool {

// Walks a subcommand's arguments. Options may appear before, between and after the file names;
// "--" ends them. A long option's value may follow it or be attached with "=" ("--delay=50"),
// a short option's may follow it or be attached ("-j4").
class ArgScanner
{
public:
    ArgScanner(int argc, char** argv) : argc(argc), argv(argv) {}

    // Moves to the next argument; false when there is none left.
    bool Next();
    // True when the current argument is an option (not a file name, not after "--").
    bool IsOption() const { return isOption; }
    const char* Current() const { return argv[index]; }
    // True when the current option is `name` without a value.
    bool Is(const char* name) const;
    // True when the current option is `name`; then `value` is its value, or null with
    // `problem` set when the value is missing.
    bool Takes(const char* name, const char** value, std::string* problem);

private:
    int argc;
    char** argv;
    int index = -1;
    bool isOption = false;
    bool endOfOptions = false;
};

// Reads a whole decimal number from min to max; false for anything else (signs, spaces,
// trailing characters, overflow).
bool ParseNumber(const char* text, unsigned long min, unsigned long max, unsigned long* out);

// A usage error: the message, the command's usage line and a pointer to --help, on standard
// error. Returns 2, the status of a usage error.
int UsageError(const std::string& message, const char* usageLine, const char* command);

} // namespace wsatool
