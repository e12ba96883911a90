// Ctrl-C for programs whose user interface is the terminal.
//
// Once armed, an interrupt (SIGINT) no longer ends the process: it sets a flag that the
// application's pending-message step takes and hands to its handler, so a long operation can stop
// itself cleanly. A second interrupt before the first was taken ends the process as usual, so a
// program that never looks still ends on a repeated Ctrl-C.
#pragma once

namespace vantrell::platform {

// Idempotent.
void ArmInterrupt();
// Gives the interrupt its default action back and clears the flag.
void DisarmInterrupt();
// Answers whether an interrupt arrived and has not been taken yet, leaving it pending.
bool InterruptPending();
// Answers whether an interrupt arrived since the last call, and clears the flag.
bool TakeInterrupt();
// Sets the flag as an interrupt would (other back ends, tests).
void RaiseInterrupt();

}  // namespace vantrell::platform
