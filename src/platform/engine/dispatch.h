// The main-thread work queue behind Player::Post. It exists apart from any Player so that work posted
// before a Player exists (or between two) is kept for the next one's first step.
#pragma once

#include <cstddef>
#include <functional>

namespace rh::engine::detail {

// Thread-safe. The function runs in the posting order at the start of a later Player::Step.
void postToMain(std::function<void()> fn);
// Runs everything posted up to now (work posted by that work waits for the next call). Main thread.
void runPosted();
// Drops everything still queued (a Player going away takes its pending work with it).
void dropPosted();
std::size_t postedCount();

}  // namespace rh::engine::detail
