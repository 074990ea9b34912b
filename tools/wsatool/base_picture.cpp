/*
 * Turns a file into the screen an animation starts from. The bytes are first loaded as a WSA file;
 * if they pass and are not a PNG, every frame is played and the final screen copied out. Otherwise
 * the same bytes are tried as a CPS picture, while a PNG is read again from its path. `screen` is
 * emptied first and filled only on success.
 */
#include "base_picture.h"

#include "image/image_read.h"
#include "inspect/animation.h"

#include "anim/player.h"
#include "codec/limits.h"
#include "fileio/cps.h"

#include <cstdio>
#include <cstring>

namespace wsatool {
namespace {

// The screen a WSA file leaves: every frame played as the viewer plays them, from a screen of
// colour 0.
void PlayToTheEnd(const vorn::Animation& animation, std::vector<unsigned char>* screen,
                  std::vector<std::string>* warnings)
{
    vorn::Player player(animation.header, animation.data.data());
    // Frames are applied in order from 0, since each may build on the screen the ones before it
    // left; a damaged one adds a warning and playing goes on.
    for (size_t i = 0; i < player.FrameCount(); i++) {
        const vorn::FrameReport report = player.Apply(i);
        if (report.result.damaged)
            warnings->push_back("frame " + std::to_string(i) + " is damaged: " + report.result.why);
    }
    screen->assign(player.Screen(), player.Screen() + vorn::kScreenSize);
}

} // namespace

bool LoadBasePicture(const char* path, std::vector<unsigned char>* screen,
                     std::vector<std::string>* warnings, std::string* problem)
{
    screen->clear();
    vorn::Animation animation;
    bool invalid = false;
    std::string notWsa;
    const bool loaded = vorn::LoadAnimation(path, &animation, &invalid, &notWsa);
    // A file that could not be read ends here; one that was read but is no WSA file goes on, as
    // its bytes may hold a picture.
    if (!loaded && !invalid) {
        *problem = notWsa;
        return false;
    }
    const std::vector<unsigned char>& bytes = animation.data;
    const bool png = vorn::IsPng(bytes.data(), bytes.size());
    // A PNG signature outranks a WSA header that happens to parse.
    if (loaded && !png) {
        PlayToTheEnd(animation, screen, warnings);
        return true;
    }
    // Kinds are told apart in the order that listings use: WSA, then CPS.
    vorn::CpsHeader cpsHeader;
    std::string notCps;
    if (!png && vorn::ParseCpsHeader(bytes.data(), bytes.size(), &cpsHeader, &notCps)) {
        vorn::CpsPicture picture;
        if (!vorn::DecodeCps(bytes.data(), bytes.size(), &picture, problem))
            return false;
        if (picture.damaged)
            warnings->push_back("the picture is damaged: " + picture.why);
        *screen = std::move(picture.pixels);
        return true;
    }
    if (!png) {
        *problem = "it is neither an indexed PNG, a CPS picture nor a WSA file (" +
                   notWsa.substr(sizeof vorn::kInvalidPrefix - 1) + ")";
        return false;
    }
    vorn::IndexedImage image;
    if (!vorn::ReadPng(path, &image, problem))
        return false;
    if (image.width != vorn::kScreenWidth || image.height != vorn::kScreenHeight) {
        *problem = "a base picture is the 320 x 200 screen, not " + std::to_string(image.width) +
                   " x " + std::to_string(image.height);
        return false;
    }
    *screen = std::move(image.pixels);
    return true;
}

} // namespace wsatool
