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
    MinQueue(unsigned int capacity, Key key) : positions(capacity + 1), keyOf(key) {}

    void clear() { head = tail = 0; }

    void push(unsigned int i)
    {
        auto k = keyOf(i);
        while (tail > head && keyOf(positions[tail - 1]) >= k)
            tail--;
        positions[tail++] = i;
    }

    template <typename Expired> void drop(Expired expired)
    {
        while (head < tail && expired(positions[head]))
            head++;
    }

    // Drops the positions more than `width` before j.
    void keepWithin(unsigned int width, unsigned int j)
    {
        drop([&](unsigned int i) { return i + width < j; });
    }

    bool empty() const { return head == tail; }
    unsigned int min() const { return positions[head]; }

private:
    std::vector<unsigned int> positions;
    Key keyOf;
    unsigned int head = 0;
    unsigned int tail = 0;
};

} // namespace vorn
