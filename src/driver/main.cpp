// vorn: plays one WSA animation once, each frame for 100 ms, in a window of 320 x 200 times the
// scale, then exits.
#include "anim/wsa_image.h"
#include "driver/args.h"
#include "driver/messages.h"
#include "fileio/palette.h"
#include "gfx/gfx_engine.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstddef>
#include <new>

namespace {

constexpr size_t kShownFrames = 500; // a run shows frames 0 to 499 at most

// SDL turns SIGINT and SIGTERM into its quit event, which does not say which signal came; the
// exit status does (128 + the signal, as shells report it). Each handler SDL installed is kept
// and called after the signal has been noted.
volatile std::sig_atomic_t quitSignal = 0;
void (*sdlOnInterrupt)(int) = nullptr;
void (*sdlOnTerminate)(int) = nullptr;

void NoteQuitSignal(int signal)
{
    quitSignal = signal;
    void (*sdl)(int) = signal == SIGINT ? sdlOnInterrupt : sdlOnTerminate;
    if (sdl != nullptr)
        sdl(signal);
}

// Only a signal that SDL took is noted: one ignored when the viewer started stays ignored, and
// one left to its default ends the process as before.
void NoteQuitSignals()
{
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL)
            continue;
        (signal == SIGINT ? sdlOnInterrupt : sdlOnTerminate) = current.sa_handler;
        struct sigaction noting = current;
        noting.sa_handler = NoteQuitSignal;
        sigaction(signal, &noting, nullptr);
    }
}

// The one line for a run the user ended, and its exit status.
int Stopped()
{
    switch (quitSignal) {
    case SIGINT:
        Debug("Playback interrupted (SIGINT)");
        break;
    case SIGTERM:
        Debug("Playback terminated (SIGTERM)");
        break;
    default:
        Debug("Playback ended: the window was closed");
        return 0;
    }
    return 128 + quitSignal;
}

int Run(int argc, char** argv)
{
    Args* args = new Args(argc, argv);
    WSAImage* image = new WSAImage(args->GetFile());

    // Video starts only once the command line and the file have been read. A terminal driver,
    // when SDL_VIDEODRIVER asks for one, takes over the terminal as soon as video starts; the
    // help text and the errors about the file must reach a terminal left as it was.
    StartVideo();
    NoteQuitSignals();
    // The scale is not limited on the command line. The window's sides are worked out in 64 bits
    // and held to what an int holds, so that no scale but 1, 2 and 3 comes out as a size that
    // plays: the engine refuses a mode that makes no sense, the scaler any other scale.
    auto side = [&](long long base) {
        return static_cast<int>(std::clamp<long long>(base * args->GetScale(), INT_MIN, INT_MAX));
    };
    GFXEngine* engine = new GFXEngine(side(320), side(200), 8, args->GetVideoFlags());
    image->SetupAnimation(engine);

    // The animation's own colours win; a palette file is only opened when it has none.
    WWPalette* externalPalette = nullptr;
    if (image->HasPalette()) {
        Debug("Found palette inside image file...");
    } else if (args->GetPalFile()) {
        externalPalette = new WWPalette(args->GetPalFile());
        Debug("Using external palette (%s)...", args->GetPalFile());
        engine->SetPalette(externalPalette);
    } else {
        Warning("No palette found or specified. Colors could be wrong");
    }

    if (image->GetNumFrames() > kShownFrames)
        Warning("Showing the first %zu of %zu frames", kShownFrames, image->GetNumFrames());
    image->Animate(0, static_cast<int>(kShownFrames));
    const bool stopped = engine->QuitRequested();

    delete args;
    delete image;
    delete externalPalette;
    delete engine;
    SDL_Quit();
    return stopped ? Stopped() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Like every other fault: through Error, which gives the display back on its way out.
        Error("Not enough memory to play %s", argc > 1 ? argv[1] : "the animation");
    }
}
