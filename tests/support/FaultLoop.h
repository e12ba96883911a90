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
// run already makes no call of the kind (it would test nothing), unless the test goes through a
// table of kinds of which this operation may not use every one (NeverCalled::kAllowed). The loop
// stops after the first run whose `check` failed, so that one fault is not reported again for every
// later N.
//
// ForEachFailingProgramCall is the same loop for a program the test starts: `run` gets the
// VANTRELL_FAULT setting ("write:3:112") to give the program, and the program's layer tells
// whether the fault fired through the file VANTRELL_FAULT_FIRED names, which the loop sets for
// the processes the test starts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Errors.h"
#include "platform/HostCalls.h"

namespace vantrell::testing {

// What a first run that makes no call of the kind means.
enum class NeverCalled { kFails, kAllowed };

void ForEachFailingCall(platform::FaultKind kind, platform::DWORD code, int cap,
                        const std::function<void(int n)>& run,
                        const std::function<void(int n, bool fired)>& check, int* firedRuns,
                        int64_t shortBytes = -1, NeverCalled neverCalled = NeverCalled::kFails);

void ForEachFailingProgramCall(platform::FaultKind kind, platform::DWORD code, int cap,
                               const std::function<void(int n, const std::string& fault)>& run,
                               const std::function<void(int n, bool fired)>& check, int* firedRuns,
                               int64_t shortBytes = -1,
                               NeverCalled neverCalled = NeverCalled::kFails);

}  // namespace vantrell::testing
