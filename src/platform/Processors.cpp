/*
 * Takes the processor count from the scheduler's affinity mask, and falls back to the hardware
 * count.
 */
#include "platform/Processors.h"

#include <sched.h>

#include <thread>

namespace vantrell::platform {

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  // Reached when the mask cannot be read, for example because the kernel's is larger than
  // cpu_set_t.
  const unsigned all = std::thread::hardware_concurrency();
  // hardware_concurrency answers 0 when it cannot tell.
  return all > 0 ? static_cast<int>(all) : 1;
}

}  // namespace vantrell::platform
