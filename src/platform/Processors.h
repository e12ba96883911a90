// How many processors the process may run on, for work that is spread over threads.
#pragma once

namespace vantrell::platform {

// The processors this process is allowed to run on (its affinity, so a program pinned to two
// processors answers 2 on a machine of sixteen); at least 1.
int ProcessorCount();

}  // namespace vantrell::platform
