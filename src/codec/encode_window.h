// The queue that lets the shortest-path encoders price a command in constant time: the cheapest
// of the earlier positions from which a command can still reach the current one.
#pragma once

#include <vector>

namespace vorn {

// Holds positions, pushed in increasing order, and yields the one with the smallest key. The
// caller drops positions from the front once they can no longer reach the current position;
// this is exact as long as the positions' reach does not decrease with the position, so that
// expired positions always sit at the front. Keys must not change once pushed.
template <typename Key> class MinQueue
{
public:
    MinQueue(unsigned int capacity, Key key) : positions_(capacity + 1), key_(key) {}

    void clear() { head_ = tail_ = 0; }

    void push(unsigned int i)
    {
        auto k = key_(i);
        while (tail_ > head_ && key_(positions_[tail_ - 1]) >= k)
            tail_--;
        positions_[tail_++] = i;
    }

    template <typename Expired> void drop(Expired expired)
    {
        while (head_ < tail_ && expired(positions_[head_]))
            head_++;
    }

    // Drops the positions more than `width` before j.
    void keepWithin(unsigned int width, unsigned int j)
    {
        drop([&](unsigned int i) { return i + width < j; });
    }

    bool empty() const { return head_ == tail_; }
    unsigned int min() const { return positions_[head_]; }

private:
    std::vector<unsigned int> positions_;
    Key key_;
    unsigned int head_ = 0;
    unsigned int tail_ = 0;
};

} // namespace vorn
