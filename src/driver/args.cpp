#include "driver/args.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

Args::Args(int argc, char** argv)
{
    // Linux starts a program given no arguments at all with one empty one.
    const bool named = argc > 0 && argv[0] != nullptr && argv[0][0] != '\0';
    progName.reset(strdup(named ? argv[0] : "vorn"));
    if (argc <= 1)
        PrintHelpAndExit();

    videoFlags = SDL_HWSURFACE | SDL_DOUBLEBUF;
    scale = 1;
    depth = 8;
    soundQuality = 0;

    // The first argument is the file whatever it looks like, yet the scan starts on it too, so
    // "-h" alone prints the help. Every pass makes all five tests, and a test that takes a value
    // steps onto it first: the tests after it look at the value ("-s -f" gives scale 0 and full
    // screen).
    file.reset(strdup(argv[1]));
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc)
            scale = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "-q") == 0 && i + 1 < argc)
            soundQuality = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc)
            palFile.reset(strdup(argv[++i]));
        if (std::strcmp(argv[i], "-f") == 0)
            videoFlags |= static_cast<int>(SDL_FULLSCREEN);
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            PrintHelpAndExit();
    }
}

Args::~Args()
{
    file.reset();
    palFile.reset();
    progName.reset();
}

void Args::PrintHelpAndExit()
{
    std::printf("%s %s\n", progName.get(), "0.3");
    std::printf("Usage: %s filename [OPTIONS]\n", progName.get());
    std::printf("\tfilename\t file to view\n");
    std::printf("\t-s scale\t Screen scaling\n");
    std::printf("\t-f\t\t Fullscreen\n");
    std::printf("\t-p palfile\t Palette file to use\n");
    std::printf("\n");
    std::fflush(stdout);
    std::exit(-1);
}

int Args::GetScale()
{
    return scale;
}

int Args::GetDepth()
{
    return depth;
}

int Args::GetSoundQuality()
{
    return soundQuality;
}

int Args::GetVideoFlags()
{
    return videoFlags;
}

const char* Args::GetPalFile()
{
    return palFile.get();
}

const char* Args::GetFile()
{
    return file.get();
}
