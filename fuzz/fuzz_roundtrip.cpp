// Fuzzes the frame encoder through a round trip. Input: width - 1, height - 1 (each taken
// modulo 64) and the frame count - 1 (in the top two bits of the third byte), then a recipe for
// the pixels, read cyclically: a byte with bit 7 set is a run of (b & 0x0F) + 1 pixels of the
// next byte, one with bit 6 set keeps (b & 0x3F) + 1 pixels of the frame before, any other is
// one pixel. Every frame is encoded from the one before (the first from black) in both
// styles and decoded with the bounded decoders; a refused frame, a stream that does not decode
// within its limits or a picture that differs aborts. The shortest delta must be no longer than
// the original layout's and must apply as well, and each format-80 writer (greedy, quick,
// shortest path) must give back each picture's bytes.
#include "codec/compression.h"
#include "codec/encode40.h"
#include "codec/encode80.h"
#include "codec/encoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

class Recipe
{
public:
    Recipe(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    unsigned char next()
    {
        if (size_ == 0)
            return 0;
        unsigned char b = data_[pos_];
        pos_ = (pos_ + 1) % size_;
        return b;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void paint(Recipe& recipe, Bytes& picture)
{
    for (size_t i = 0; i < picture.size();) {
        const unsigned char b = recipe.next();
        size_t n = 1;
        if (b & 0x80) {
            n = (b & 0x0F) + 1;
            const unsigned char value = recipe.next();
            for (size_t k = 0; k < n && i + k < picture.size(); k++)
                picture[i + k] = value;
        } else if (b & 0x40) {
            n = (b & 0x3F) + 1;
        } else {
            picture[i] = b;
        }
        i += n;
    }
}

void applyDelta(const Bytes& delta, Bytes& picture)
{
    if (Compression::decode40(delta.data(), delta.size(), picture.data(), picture.size()) < 0)
        std::abort();
}

void checkFrame(const Bytes& shown, const Bytes& next, vorn::EncodeStyle style)
{
    vorn::EncodedFrame frame;
    if (!vorn::EncodeFrame(shown.data(), next.data(), next.size(), style, &frame))
        std::abort(); // the pictures here are far smaller than the expansion buffer
    Bytes delta(vorn::kMaxFrameDelta);
    const int expanded =
        Compression::decode80(frame.data.data(), frame.data.size(), delta.data(), delta.size());
    if (expanded < 0 || static_cast<unsigned int>(expanded) != frame.deltaSize)
        std::abort();
    delta.resize(expanded);
    Bytes picture = shown;
    applyDelta(delta, picture);
    if (picture != next)
        std::abort();
}

void checkWriters(const Bytes& in)
{
    using Writer = void (*)(const unsigned char*, unsigned int, std::vector<unsigned char>*);
    for (Writer write : {Writer{vorn::Encode80Greedy}, Writer{vorn::Encode80Quick},
                         Writer{vorn::Encode80Optimal}}) {
        Bytes out;
        write(in.data(), in.size(), &out);
        Bytes back(in.size());
        if (Compression::decode80(out.data(), out.size(), back.data(), back.size()) !=
                static_cast<int>(in.size()) ||
            back != in)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const size_t width = data[0] % 64 + 1;
    const size_t height = data[1] % 64 + 1;
    const unsigned int frames = (data[2] >> 6) + 1;
    Recipe recipe(data + 3, size - 3);

    Bytes shown(width * height, 0);
    for (unsigned int f = 0; f < frames; f++) {
        Bytes next = shown;
        paint(recipe, next);
        checkFrame(shown, next, vorn::EncodeStyle::Best);
        checkFrame(shown, next, vorn::EncodeStyle::Original);
        checkWriters(next);

        Bytes original, smallest;
        vorn::Encode40(shown.data(), next.data(), next.size(), vorn::kOriginalLayout, &original);
        vorn::Encode40Smallest(shown.data(), next.data(), next.size(), &smallest);
        if (smallest.size() > original.size())
            std::abort();
        Bytes picture = shown;
        applyDelta(smallest, picture);
        if (picture != next)
            std::abort();
        shown = next;
    }
    return 0;
}
