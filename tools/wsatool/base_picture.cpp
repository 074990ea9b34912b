#include "base_picture.h"

#include "animation.h"
#include "image_read.h"

#include "anim/player.h"
#include "codec/limits.h"

#include <cstdio>
#include <cstring>

namespace wsatool {

bool LoadBasePicture(const char* path, std::vector<unsigned char>* screen,
                     std::vector<std::string>* warnings, std::string* problem)
{
    screen->clear();
    Animation animation;
    bool invalid = false;
    std::string notWsa;
    const bool loaded = LoadAnimation(path, &animation, &invalid, &notWsa);
    if (!loaded && !invalid) {
        *problem = notWsa;
        return false;
    }
    if (loaded && !IsPng(animation.data.data(), animation.data.size())) {
        vorn::Player player(animation.header, animation.data.data());
        for (size_t i = 0; i < player.FrameCount(); i++) {
            const vorn::FrameReport report = player.Apply(i);
            if (report.result.damaged)
                warnings->push_back("frame " + std::to_string(i) +
                                    " is damaged: " + report.result.why);
        }
        screen->assign(player.Screen(), player.Screen() + vorn::kScreenSize);
        return true;
    }
    IndexedImage image;
    if (!IsPng(animation.data.data(), animation.data.size())) {
        *problem = "it is neither an indexed PNG nor a WSA file (" +
                   notWsa.substr(sizeof kInvalidPrefix - 1) + ")";
        return false;
    }
    if (!ReadPng(path, &image, problem))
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
