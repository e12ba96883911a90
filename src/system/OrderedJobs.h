// Independent jobs run on several threads with the outcome a one-at-a-time run would have had.
//
// Jobs are numbered 0..count-1 and handed out to the worker threads in rising order, or in an order
// the caller gives (the longest first, so that no thread is left with one long job at the end). A
// one-at-a-time run stops at the first job that fails; here the jobs behind a failed one may have
// started already. So: once a job has failed, no job behind it is started and those running are
// asked to stop (`ShouldStop`), while the jobs before it run to their end, as they would have.
// When the caller's poll asks to stop, the first of the running jobs is where a one-at-a-time run
// would be stopped: it and the jobs behind it are asked to stop, and the jobs before it still run
// to their end. When every started job has ended, the outcome names the first job
// that did not complete: everything before it completed, it failed with `error` (or was stopped),
// and whatever the jobs behind it did is the caller's to undo.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

namespace vantrell {

class TOrderedJobs {
 public:
  struct Outcome {
    size_t firstUnfinished = 0;  // == count when every job completed
    std::exception_ptr error;    // the error of job firstUnfinished, when it failed
    bool stopped = false;        // the poll asked to stop
  };

  // What a job raises when it ends early because ShouldStop told it to.
  struct Stopped {};

  // `job(i, worker)` does job i on worker thread `worker` (0 .. threads-1, for state a worker keeps
  // from job to job); it raises to fail (Stopped when it was asked to stop). `poll` runs on the calling thread about every
  // `pollMs` milliseconds while jobs run, and once at the end; false asks every job to stop.
  // `order`, when given, is the order in which the jobs are started (a permutation of 0..count-1).
  static Outcome Run(size_t count, unsigned threads, const std::function<void(size_t, unsigned)>& job,
                     const std::function<bool()>& poll, const std::vector<size_t>* order = nullptr,
                     unsigned pollMs = 20);

  // The jobs ordered by `sizes` (one per job), largest first, jobs of one size in their order.
  static std::vector<size_t> LargestFirst(const std::vector<int64_t>& sizes);

  // For a running job i: true once it should end early (a job before it failed, or the poll
  // asked to stop). Meaningful only inside `job` of the current Run on this thread.
  static bool ShouldStop(size_t i);
};

}  // namespace vantrell
