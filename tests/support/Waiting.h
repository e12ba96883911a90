// Waiting for what another process does, by the clock.
//
// A count of polls is no measure of time: on a loaded machine each poll takes longer, and a
// process that the scheduler keeps waiting may not have started when the count runs out. These
// waits end as soon as the condition holds, so a generous limit costs nothing when all is well.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vantrell::testing {

// Polls `done` until it answers true or `limit` has passed; answers its last answer.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vantrell::testing
