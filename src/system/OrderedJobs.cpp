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
  const std::vector<size_t>* order = nullptr;  // null: rising
  std::atomic<size_t> next{0};
  std::atomic<size_t> firstFailed{kNone};  // lowest job that failed so far
  std::atomic<bool> stop{false};           // the poll asked to stop
  std::atomic<size_t> stopAt{kNone};       // then: the job where the run stops
  std::vector<std::atomic<size_t>> busy;  // by worker: its job, kNone when between jobs
  std::mutex mutex;
  std::condition_variable idle;
  unsigned running = 0;  // workers not yet finished
  std::vector<std::exception_ptr> errors;  // by job
  std::vector<char> completed;             // by job
  std::vector<char> stopped;               // by job: ended early when asked to
};

thread_local Shared* current = nullptr;

bool Stopping(const Shared& s, size_t i) {
  return s.stopAt.load() <= i || s.firstFailed.load() < i;
}

// The poll asked to stop: the run stops in the first job running, where a one-at-a-time run
// would be; the jobs before it that have not started yet still run (only when the jobs start out
// of order), the ones behind it stop. When none runs, no further job starts.
void StopAtFirstRunning(Shared& s) {
  if (s.stop.exchange(true)) return;
  size_t first = kNone;
  for (const auto& r : s.busy) first = std::min(first, r.load());
  s.stopAt = first == kNone ? 0 : first;
}

void Work(Shared& s, const std::function<void(size_t, unsigned)>& job, unsigned worker) {
  current = &s;
  for (;;) {
    const size_t n = s.next.fetch_add(1);
    if (n >= s.count) break;
    const size_t i = s.order ? (*s.order)[n] : n;
    s.busy[worker] = i;
    // Behind a failure or the stop: a one-at-a-time run never got here.
    if (Stopping(s, i)) {
      s.busy[worker] = kNone;
      continue;
    }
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
    s.busy[worker] = kNone;
  }
  current = nullptr;
  std::lock_guard<std::mutex> lock(s.mutex);
  --s.running;
  s.idle.notify_all();
}

}  // namespace

TOrderedJobs::Outcome TOrderedJobs::Run(size_t count, unsigned threads,
                                        const std::function<void(size_t, unsigned)>& job,
                                        const std::function<bool()>& poll,
                                        const std::vector<size_t>* order, unsigned pollMs) {
  Shared s;
  s.count = count;
  s.order = order != nullptr && order->size() == count ? order : nullptr;
  s.errors.resize(count);
  s.completed.assign(count, 0);
  s.stopped.assign(count, 0);
  const unsigned workers = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, count)));
  s.busy = std::vector<std::atomic<size_t>>(workers);
  for (auto& r : s.busy) r = kNone;
  std::vector<std::thread> pool;
  s.running = workers;
  for (unsigned w = 0; w < workers; ++w) pool.emplace_back([&s, &job, w] { Work(s, job, w); });
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    while (s.running > 0) {
      s.idle.wait_for(lock, std::chrono::milliseconds(pollMs));
      if (s.running == 0) break;
      lock.unlock();
      if (poll && !poll()) StopAtFirstRunning(s);
      lock.lock();
    }
  }
  for (auto& t : pool) t.join();
  if (poll && !poll()) StopAtFirstRunning(s);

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

std::vector<size_t> TOrderedJobs::LargestFirst(const std::vector<int64_t>& sizes) {
  std::vector<size_t> order(sizes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

bool TOrderedJobs::ShouldStop(size_t i) { return current != nullptr && Stopping(*current, i); }

}  // namespace vantrell
