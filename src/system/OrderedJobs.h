// Independent jobs run on several threads with the outcome a one-at-a-time run would have had.
//
// Jobs are numbered 0..count-1 and handed out to the worker threads in rising order. A one-at-a-
// time run stops at the first job that fails; here the jobs behind a failed one may have started
// already. So: once a job has failed (or the caller's poll asks to stop), no further job is handed
// out and the jobs behind the failure are asked to stop (`ShouldStop`); the jobs before it run to
// their end, as they would have. When every started job has ended, the outcome names the first job
// that did not complete: everything before it completed, it failed with `error` (or was stopped),
// and whatever the jobs behind it did is the caller's to undo.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>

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
  static Outcome Run(size_t count, unsigned threads, const std::function<void(size_t, unsigned)>& job,
                     const std::function<bool()>& poll, unsigned pollMs = 20);

  // For a running job i: true once it should end early (a job before it failed, or the poll
  // asked to stop). Meaningful only inside `job` of the current Run on this thread.
  static bool ShouldStop(size_t i);
};

}  // namespace vantrell
