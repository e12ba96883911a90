// The loader's main program, run once from top to bottom.
//
// Order: decide on the quiet switch; unless quiet, make the "Initializing..." window (hidden) with
// its logo and bar; read the trailer; show the window; unpack the presetup archive into a fresh
// temporary folder; start its first member with the generated parameter text and wait until it
// is idle; end. Any error on the way shows one box with the error's message and the loader's
// caption and makes the exit code 1; nothing is cleaned up then, so what was unpacked stays. Ctrl-C
// before the launch is such an error (RaiseIfInterrupted).
#pragma once

#include <string>
#include <vector>

namespace vantrell {

// `args` are the loader's arguments without the program name, as the runtime split them.
// Answers the process's exit code: 0 once the installation executable runs, 1 after an error box.
int VantrellLoadProgramMain(const std::vector<std::string>& args);

}  // namespace vantrell
