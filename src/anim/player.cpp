#include "anim/player.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vorn {
namespace {

// The part of a width x height rectangle at (x, y) that lies on the 320 x 200 screen.
struct Visible
{
    size_t rows = 0;
    size_t columns = 0;
};

Visible OnScreen(const WsaHeader& h)
{
    Visible v;
    // A rectangle without pixels shows nothing, wherever it stands.
    if (h.xpos < kScreenWidth && h.ypos < kScreenHeight && h.width > 0 && h.height > 0) {
        v.columns = std::min<size_t>(h.width, kScreenWidth - h.xpos);
        v.rows = std::min<size_t>(h.height, kScreenHeight - h.ypos);
    }
    return v;
}

} // namespace

Player::Player(const WsaHeader& header, const unsigned char* data, const unsigned char* screen)
    : header(header), data(data), base(kScreenSize, 0)
{
    if (screen)
        std::memcpy(base.data(), screen, kScreenSize);
    frameBuffer.resize(static_cast<size_t>(header.width) * header.height);
    FillFromBase();
}

void Player::FillFromBase()
{
    // Where the rectangle reaches beyond the screen there is nothing under it: those pixels
    // start as 0.
    std::fill(frameBuffer.begin(), frameBuffer.end(), 0);
    const Visible v = OnScreen(header);
    for (size_t r = 0; r < v.rows; r++)
        std::memcpy(&frameBuffer[r * header.width],
                    &base[(header.ypos + r) * kScreenWidth + header.xpos], v.columns);
    current = kNoFrame;
}

void Player::Rewind()
{
    FillFromBase();
}

FrameReport Player::Apply(size_t frame)
{
    FrameReport report;
    if (frame >= FrameCount())
        return report;
    current = frame;
    const FrameSpan span = FrameData(header, static_cast<unsigned int>(frame));
    report.empty = span.empty;
    if (span.empty)
        return report;
    report.compressedSize = span.end - span.begin;
    // The frame is expanded from a copy of its own bytes, which lives for this frame only and
    // goes after the expansion buffer.
    const std::vector<unsigned char> copy(data + span.begin, data + span.end);
    report.result = ApplyFrameData(copy.data(), copy.size(), frameBuffer.data(), FrameSize());
    return report;
}

std::vector<FrameReport> Player::Seek(size_t frame)
{
    std::vector<FrameReport> reports;
    if (frame >= FrameCount() || frame == current)
        return reports;
    if (current == kNoFrame || frame > current) {
        for (size_t i = current == kNoFrame ? 0 : current + 1; i <= frame; i++)
            reports.push_back(Apply(i));
    } else {
        // Applying frame i again takes the picture from frame i back to frame i - 1.
        for (size_t i = current; i > frame; i--)
            reports.push_back(Apply(i));
        current = frame;
    }
    return reports;
}

const unsigned char* Player::Screen()
{
    screen = base;
    const Visible v = OnScreen(header);
    for (size_t r = 0; r < v.rows; r++)
        std::memcpy(&screen[(header.ypos + r) * kScreenWidth + header.xpos],
                    &frameBuffer[r * header.width], v.columns);
    return screen.data();
}

} // namespace vorn
