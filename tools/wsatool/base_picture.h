// export --base: the 320 x 200 screen an animation is drawn over, for files that continue a
// picture already on screen (their frame 0 stores no data).
#pragma once

#include <string>
#include <vector>

namespace wsatool {

// Reads the screen that `path` (a file, or ARCHIVE:MEMBER) leaves: a 320 x 200 indexed PNG or a
// CPS picture (their indices; their colours are not used), or a WSA file, played as the viewer
// plays it, whose last frame is placed on a screen of colour 0 at its position. False, with
// `problem` set, when the file is none of these or cannot be read; `warnings` receives one line
// for each damaged frame of a WSA base, or for a damaged CPS picture (used as far as it
// decodes).
bool LoadBasePicture(const char* path, std::vector<unsigned char>* screen,
                     std::vector<std::string>* warnings, std::string* problem);

} // namespace wsatool
