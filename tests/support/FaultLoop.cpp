#include "support/FaultLoop.h"

#include <gtest/gtest.h>

namespace vantrell::testing {

void ForEachFailingCall(platform::FaultKind kind, platform::DWORD code, int cap,
                        const std::function<void(int n)>& run,
                        const std::function<void(int n, bool fired)>& check, int* firedRuns,
                        int64_t shortBytes) {
  *firedRuns = 0;
  const char* name = platform::FaultKindName(kind);
  for (int n = 1; n <= cap; ++n) {
    SCOPED_TRACE(std::string(name) + " call " + std::to_string(n) + " failing");
    platform::ClearFaults();
    platform::InjectFault(kind, n, code, shortBytes);
    run(n);
    const bool fired = platform::FaultFired();
    platform::ClearFaults();
    check(n, fired);
    if (!fired) {
      if (n == 1) FAIL() << "the operation makes no " << name << " call: the loop tests nothing";
      return;
    }
    ++*firedRuns;
  }
  FAIL() << "the " << name << " fault still fired after " << cap
         << " runs: the operation never ran out of calls, or the cap is too low";
}

}  // namespace vantrell::testing
