#pragma once

#include <atomic>
#include <cstddef>

namespace dsl {

// A walk watched and stopped from another thread.
struct WalkControl
{
    // Set from any thread: the readers open no further folder and the walk returns soon with
    // an incomplete list, which the caller throws away.
    std::atomic<bool> stop{false};
    // Files read so far (the list itself is put together at the end).
    std::atomic<std::size_t> files{0};
};

}  // namespace dsl
