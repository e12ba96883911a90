#include "platform/Interrupt.h"

#include <csignal>

namespace vantrell::platform {

namespace {

volatile std::sig_atomic_t gPending = 0;
volatile std::sig_atomic_t gArmed = 0;

extern "C" void OnInterruptSignal(int signal) {
  if (gPending) {
    // Nobody took the first one: let this one end the process.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  gPending = 1;
  // Some hosts reset the handler after delivery; put it back.
  std::signal(signal, OnInterruptSignal);
}

}  // namespace

void ArmInterrupt() {
  if (gArmed) return;
  gArmed = 1;
  std::signal(SIGINT, OnInterruptSignal);
}

void DisarmInterrupt() {
  if (gArmed) std::signal(SIGINT, SIG_DFL);
  gArmed = 0;
  gPending = 0;
}

bool InterruptPending() { return gPending != 0; }

bool TakeInterrupt() {
  if (!gPending) return false;
  gPending = 0;
  return true;
}

void RaiseInterrupt() { gPending = 1; }

}  // namespace vantrell::platform
