// The viewer's command line: the animation file first, then "-s scale", "-f", "-p palfile",
// "-q number", "-h" / "--help".
#pragma once

class Args
{
public:
    // Parses the arguments; prints the help text and ends the process (status -1) when there
    // are none or when "-h" or "--help" is among them.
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
    char* progName;
    char* file;
    int scale;
    int depth;
    int videoFlags;
    int soundQuality;
    char* palFile;
};
