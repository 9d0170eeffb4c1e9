// A record of what a test program's simulated devices were handed, one item
// per call, kept from any thread; a long run keeps only the newest items.
// Test programs only (velmora_sim_test_controls).
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace sim {

template <class Item>
class BoundedRecord {
public:
    explicit BoundedRecord(std::size_t most) : most_(most) {}

    void Add(Item item)
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        if (items_.size() > most_) items_.pop_front();
    }

    std::vector<Item> Items() const
    {
        std::lock_guard lock(mutex_);
        return {items_.begin(), items_.end()};
    }

    void Clear()
    {
        std::lock_guard lock(mutex_);
        items_.clear();
    }

private:
    const std::size_t most_;
    mutable std::mutex mutex_;
    std::deque<Item> items_;
};

} // namespace sim
