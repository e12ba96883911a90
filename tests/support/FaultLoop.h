// The fault loop: one operation run again and again with the Nth call of one kind failing, for
// N = 1, 2, ... until the operation no longer makes that many calls.
//
//   int fired = 0;
//   ASSERT_NO_FATAL_FAILURE(testing::ForEachFailingCall(
//       FaultKind::kWrite, ERROR_DISK_FULL, 500,
//       [&](int n) { RunTheOperation(); },
//       [&](int n, bool fired) { CheckWhatItLeft(fired); }, &fired));
//
// `run` is called with the fault armed; `check` right after, with the fault disarmed and whether
// it fired. The loop ends after the first run in which the fault did not fire (that run is the
// operation with no fault at all, and `check` sees it too). A loop that reaches `cap` runs without
// getting there fails the test fatally instead of ending quietly, and so does a loop whose first
// run already makes no call of the kind (it would test nothing).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Errors.h"
#include "platform/HostCalls.h"

namespace vantrell::testing {

void ForEachFailingCall(platform::FaultKind kind, platform::DWORD code, int cap,
                        const std::function<void(int n)>& run,
                        const std::function<void(int n, bool fired)>& check, int* firedRuns,
                        int64_t shortBytes = -1);

}  // namespace vantrell::testing
