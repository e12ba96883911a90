/*
 * Repeats an operation while its first, second, third and later call of one kind fails, and stops
 * at the first run whose fault does not fire. One private loop holds the counting and stopping
 * rules; the two public functions hand it callbacks that arm a fault and tell whether it fired.
 * Inside the test's own process these use the fault layer directly; for a started program they use
 * a setting string and a marker file. Asking whether the fault fired also clears the answer, so
 * the loop asks once per run, before the check.
 */
#include "support/FaultLoop.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

namespace vantrell::testing {

namespace {

// The loop both forms share: `arm` sets the Nth call up to fail, `fired` answers afterwards
// whether it did.
void Loop(platform::FaultKind kind, int cap, NeverCalled neverCalled,
          const std::function<void(int n)>& arm, const std::function<void(int n)>& run,
          const std::function<bool()>& fired, const std::function<void(int n, bool fired)>& check,
          int* firedRuns) {
  *firedRuns = 0;
  const char* name = platform::FaultKindName(kind);
  // HasFailure covers the whole test so far, so a failure from before the loop must not end it
  // after the first run.
  const bool failedBefore = ::testing::Test::HasFailure();
  for (int n = 1; n <= cap; ++n) {
    SCOPED_TRACE(std::string(name) + " call " + std::to_string(n) + " failing");
    arm(n);
    run(n);
    const bool hit = fired();
    check(n, hit);
    // One fault would report itself again for every later N.
    if (!failedBefore && ::testing::Test::HasFailure()) return;
    if (!hit) {
      if (n == 1 && neverCalled == NeverCalled::kFails)
        FAIL() << "the operation makes no " << name << " call: the loop tests nothing";
      return;
    }
    // An operation with three such calls fires in runs 1 to 3 and ends in run 4 with a count of 3,
    // so cap must be at least 4.
    ++*firedRuns;
  }
  FAIL() << "the " << name << " fault still fired after " << cap
         << " runs: the operation never ran out of calls, or the cap is too low";
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // The optional tells a variable that was unset from one that was set but empty.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

void ForEachFailingCall(platform::FaultKind kind, platform::DWORD code, int cap,
                        const std::function<void(int n)>& run,
                        const std::function<void(int n, bool fired)>& check, int* firedRuns,
                        int64_t shortBytes, NeverCalled neverCalled) {
  bool fired = false;
  Loop(
      kind, cap, neverCalled,
      [&](int n) {
        platform::ClearFaults();
        platform::InjectFault(kind, n, code, shortBytes);
      },
      run,
      [&] {
        // Read before ClearFaults, so that clearing cannot lose the answer.
        fired = platform::FaultFired();
        platform::ClearFaults();
        return fired;
      },
      check, firedRuns);
}

void ForEachFailingProgramCall(platform::FaultKind kind, platform::DWORD code, int cap,
                               const std::function<void(int n, const std::string& fault)>& run,
                               const std::function<void(int n, bool fired)>& check, int* firedRuns,
                               int64_t shortBytes, NeverCalled neverCalled) {
  // The process id keeps test processes that run side by side from seeing each other's marker.
  const std::string marker = std::filesystem::temp_directory_path().string() +
                             "/vantrell-fault-fired-" + std::to_string(getpid());
  const ScopedEnv report("VANTRELL_FAULT_FIRED", marker);
  std::string fault;
  Loop(
      kind, cap, neverCalled,
      [&](int n) {
        // A marker left from an earlier run would count as a fault that fired.
        std::filesystem::remove(marker);
        // Call 3 of write with code 112 gives "write:3:112"; a shortBytes of 7 would add ":7", and
        // a negative one adds nothing.
        fault = std::string(platform::FaultKindName(kind)) + ":" + std::to_string(n) + ":" +
                std::to_string(code) + (shortBytes >= 0 ? ":" + std::to_string(shortBytes) : "");
      },
      [&](int n) { run(n, fault); }, [&] { return std::filesystem::remove(marker); }, check,
      firedRuns);
}

}  // namespace vantrell::testing
