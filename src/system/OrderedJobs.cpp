#include "system/OrderedJobs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrell {

namespace {

constexpr size_t kNone = std::numeric_limits<size_t>::max();

// What the workers of one Run share.
struct Shared {
  size_t count = 0;
  std::atomic<size_t> next{0};
  std::atomic<size_t> firstFailed{kNone};  // lowest job that failed so far
  std::atomic<bool> stop{false};           // the poll asked to stop
  std::mutex mutex;
  std::condition_variable idle;
  unsigned running = 0;  // workers not yet finished
  std::vector<std::exception_ptr> errors;  // by job
  std::vector<char> completed;             // by job
  std::vector<char> stopped;               // by job: ended early when asked to
};

thread_local Shared* current = nullptr;

bool Stopping(const Shared& s, size_t i) {
  return s.stop.load() || s.firstFailed.load() < i;
}

void Work(Shared& s, const std::function<void(size_t, unsigned)>& job, unsigned worker) {
  current = &s;
  for (;;) {
    if (s.stop.load() || s.firstFailed.load() != kNone) break;
    const size_t i = s.next.fetch_add(1);
    if (i >= s.count) break;
    try {
      job(i, worker);
      s.completed[i] = 1;
    } catch (const TOrderedJobs::Stopped&) {
      s.stopped[i] = 1;
    } catch (...) {
      s.errors[i] = std::current_exception();
      size_t seen = s.firstFailed.load();
      while (i < seen && !s.firstFailed.compare_exchange_weak(seen, i)) {
      }
    }
  }
  current = nullptr;
  std::lock_guard<std::mutex> lock(s.mutex);
  --s.running;
  s.idle.notify_all();
}

}  // namespace

TOrderedJobs::Outcome TOrderedJobs::Run(size_t count, unsigned threads,
                                        const std::function<void(size_t, unsigned)>& job,
                                        const std::function<bool()>& poll, unsigned pollMs) {
  Shared s;
  s.count = count;
  s.errors.resize(count);
  s.completed.assign(count, 0);
  s.stopped.assign(count, 0);
  const unsigned workers = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, count)));
  std::vector<std::thread> pool;
  s.running = workers;
  for (unsigned w = 0; w < workers; ++w) pool.emplace_back([&s, &job, w] { Work(s, job, w); });
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    while (s.running > 0) {
      s.idle.wait_for(lock, std::chrono::milliseconds(pollMs));
      if (s.running == 0) break;
      lock.unlock();
      if (poll && !poll()) s.stop = true;
      lock.lock();
    }
  }
  for (auto& t : pool) t.join();
  if (poll && !poll()) s.stop = true;

  Outcome out;
  out.firstUnfinished = count;
  for (size_t i = 0; i < count; ++i)
    if (!s.completed[i]) {
      out.firstUnfinished = i;
      out.error = s.errors[i];
      break;
    }
  // A job stopped for a failure lies behind that failure; one stopped for the poll (or never
  // started) leaves no error.
  out.stopped = s.stop.load() && !out.error;
  return out;
}

bool TOrderedJobs::ShouldStop(size_t i) { return current != nullptr && Stopping(*current, i); }

}  // namespace vantrell
