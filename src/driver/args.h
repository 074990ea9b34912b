// The viewer's command line: the animation file first, then "-s scale", "-f", "-p palfile",
// "-q number", "-h" / "--help".
#pragma once

#include <cstdlib>
#include <memory>

class Args
{
public:
    // Parses the arguments; prints the help text and ends the process (status -1) when there
    // are none or when "-h" or "--help" is among them. An empty vector (argc 0) counts as no
    // arguments, with "vorn" as the program's name.
    Args(int argc, char** argv);
    ~Args();
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;

    [[noreturn]] void PrintHelpAndExit();

    int GetScale();
    int GetDepth();
    int GetSoundQuality();
    int GetVideoFlags();
    const char* GetPalFile(); // null when no "-p" was given
    const char* GetFile();

private:
    struct FreeString
    {
        void operator()(char* s) const { std::free(s); }
    };
    // A copy of an argument as strdup makes it, released with free.
    using String = std::unique_ptr<char, FreeString>;

    String progName;
    String file;
    int scale;
    int depth;
    int videoFlags;
    int soundQuality;
    String palFile;
};
