// Extracting many members of a single-file archive on several threads: the archive tool's
// whole-archive path. The engine's Extract, with its events, stays one member at a time.
//
// What it leaves is what the engine's Extract of the same members in the same order, under the
// rule owAlways, leaves: each member is checked (size, complete stream), dated and put in place
// exactly as the engine does it, and members are put in place in their order. A member that fails
// stops the extraction with its own message, as it would have stopped the engine: the members
// before it are in place, it and every member behind it are not (whatever the threads had
// written for them ahead is removed; a file one of them was to replace stays as it was).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"

namespace vantrell {

struct TParallelMember {
  int32_t index;       // in the header table
  std::string target;  // the machine path it is written to; no two members share one
};

struct TParallelOutcome {
  int32_t written = 0;   // members put in place
  bool aborted = false;  // the poll asked to stop: the members behind the last one written are not
};

// Extracts `members` of `archive` (at `offset`, headers `headers`, a single-file archive) on
// `threads` threads. `poll` runs on the calling thread every few milliseconds with the bytes
// written so far (a count that only rises); false stops the extraction (aborted). Raises the
// engine's message of the first member that failed, in list order.
TParallelOutcome ExtractInParallel(const TFileHeaders& headers, const std::string& archive,
                                   int32_t offset, const std::vector<TParallelMember>& members,
                                   unsigned threads, const std::function<bool(int64_t)>& poll);

}  // namespace vantrell
