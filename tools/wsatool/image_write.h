// Writing indexed images: PNG files with a palette, and animated GIF files.
#pragma once

#include "image_read.h"

#include <string>
#include <vector>

namespace wsatool
{
} // namespace wsatool
