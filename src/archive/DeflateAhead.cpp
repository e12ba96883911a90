#include "archive/DeflateAhead.h"

#include <algorithm>

#include "archive/ArchiveHost.h"
#include "archive/MemberDeflater.h"
#include "i18n/exceptions_Vantrell.h"

namespace vantrell {

namespace {

// Reads waiting for their worker, per member: enough to keep it busy between the writer's turns.
constexpr size_t kInputsPerMember = 4;
// Members ahead of the writer that workers may take: many, so that workers keep going while the
// writer waits on one large member, and still few enough that looking for the next to feed is
// cheap.
constexpr size_t kMembersAhead = 1024;
// How far ahead, in source bytes, a worker looks for the largest member to take: a member that
// takes long alone is best begun early, while the others share the rest.
constexpr int64_t kLargestFirstReach = int64_t{16} << 20;

}  // namespace

TDeflateAhead::TDeflateAhead(std::vector<TSource> sources, int zlibLevel, int workers,
                             size_t budget)
    : level_(zlibLevel),
      window_(kMembersAhead),
      budget_(budget),
      jobs_(sources.size()) {
  for (size_t i = 0; i < sources.size(); ++i) jobs_[i].source = std::move(sources[i]);
  try {
    // One worker takes the members in order, so the one the writer waits for is always taken;
    // the others take the largest within reach.
    const size_t count = std::clamp<size_t>(static_cast<size_t>(std::max(workers, 1)), 1,
                                            std::max<size_t>(jobs_.size(), 1));
    for (size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { Work(i > 0); });
  } catch (...) {
    StopWorkers();
    throw;
  }
}

TDeflateAhead::~TDeflateAhead() { StopWorkers(); }

void TDeflateAhead::StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  workersWake_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

// ---- the writer's side ---------------------------------------------------------------------------

void TDeflateAhead::OpenSource(Job& job) {
  job.opened = true;
  job.stream = archive_host::OpenFile(job.source.name, TFileOpenMode::fomRead);
  if (!job.stream)
    job.openError =
        std::make_exception_ptr(archive_host::FileError("Cannot open the file %s", job.source.name));
}

void TDeflateAhead::Open(size_t i) {
  Job& job = jobs_[i];
  if (!job.opened) OpenSource(job);
  if (job.openError) std::rethrow_exception(job.openError);
}

TDeflateAhead::Input TDeflateAhead::ReadInput(Job& job) {
  Input in;
  if (!job.opened) OpenSource(job);
  if (job.openError) {
    in.error = job.openError;
    job.readDone = true;
    return in;
  }
  try {
    std::vector<uint8_t> block(TMemberDeflater::kBlockSize);
    const int32_t n = archive_host::ReadSome(*job.stream, block.data(), TMemberDeflater::kBlockSize,
                                             "Cannot read the file %s", job.source.name);
    job.read += n;
    if (job.read > job.source.size) throw EVtrlCompress(kSourceChanged, {job.source.name});
    if (n > 0) {
      block.resize(static_cast<size_t>(n));
      in.bytes = std::move(block);
      return in;
    }
    in.end = true;
    if (job.read != job.source.size)
      in.error = std::make_exception_ptr(EVtrlCompress(kSourceChanged, {job.source.name}));
  } catch (...) {
    in = Input{};
    in.error = std::current_exception();
  }
  job.readDone = true;
  job.stream.reset();
  return in;
}

bool TDeflateAhead::FeedOne() {
  Job* chosen = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The member being written is always fed; those ahead of it once a worker has taken them
    // (so only they hold their sources open), and within the budget.
    const size_t end = std::max(claimedEnd_, head_ + 1);
    for (size_t j = head_; j < end && !chosen; ++j) {
      Job& job = jobs_[j];
      if (job.readDone || job.failed || job.input.size() >= kInputsPerMember) continue;
      if (j != head_ && buffered_ >= budget_) break;
      chosen = &job;
    }
  }
  if (!chosen) return false;
  Input in = ReadInput(*chosen);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    AddBuffered(in.bytes.size());
    chosen->input.push_back(std::move(in));
  }
  workersWake_.notify_all();
  return true;
}

TDeflatedBlock TDeflateAhead::Next(size_t i) {
  Job& job = jobs_[i];
  for (;;) {
    // What the workers had done when this thread last looked at the member: the wait below ends
    // on anything they do after that.
    uint64_t seen = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      seen = events_;
      head_ = i;
      if (!job.output.empty()) {
        TDeflatedBlock block = std::move(job.output.front());
        job.output.pop_front();
        buffered_ -= block.bytes.size();
        if (block.last) {
          head_ = i + 1;
          lock.unlock();
          workersWake_.notify_all();
        }
        return block;
      }
      if (job.failed) std::rethrow_exception(job.error);
    }
    if (FeedOne()) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    writerWakes_.wait(lock, [&] { return events_ != seen; });
  }
}

size_t TDeflateAhead::HighWater() {
  std::lock_guard<std::mutex> lock(mutex_);
  return highWater_;
}

// ---- the workers ----------------------------------------------------------------------------------

TDeflateAhead::Job* TDeflateAhead::Claim(bool largestFirst) {
  while (unclaimed_ < jobs_.size() && jobs_[unclaimed_].claimed) ++unclaimed_;
  const size_t end = std::min(jobs_.size(), head_ + window_);
  if (unclaimed_ >= end) return nullptr;
  size_t chosen = unclaimed_;
  if (largestFirst) {
    int64_t reach = 0;
    for (size_t j = unclaimed_; j < end && reach < kLargestFirstReach; ++j) {
      reach += jobs_[j].source.size;
      if (!jobs_[j].claimed && jobs_[j].source.size > jobs_[chosen].source.size) chosen = j;
    }
  }
  jobs_[chosen].claimed = true;
  claimedEnd_ = std::max(claimedEnd_, chosen + 1);
  return &jobs_[chosen];
}

void TDeflateAhead::Work(bool largestFirst) {
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workersWake_.wait(lock, [&] { return stop_ || (job = Claim(largestFirst)) != nullptr; });
      if (stop_) return;
    }
    Deflate(*job);
  }
}

void TDeflateAhead::Deflate(Job& job) {
  try {
    TMemberDeflater deflater(level_);
    int64_t fed = 0;
    const TMemberDeflater::TEmit emit = [&](const uint8_t* data, int32_t n, bool duringInput) {
      TDeflatedBlock block;
      block.bytes.assign(data, data + n);
      block.progressAt = duringInput ? fed : -1;
      Push(job, std::move(block));
    };
    for (;;) {
      Input in;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        workersWake_.wait(lock, [&] { return stop_ || !job.input.empty(); });
        if (stop_) return;
        in = std::move(job.input.front());
        job.input.pop_front();
        buffered_ -= in.bytes.size();
        ++events_;
      }
      writerWakes_.notify_one();
      if (!in.end) {
        if (in.error) return Fail(job, in.error);
        fed += static_cast<int64_t>(in.bytes.size());
        deflater.Feed(in.bytes.data(), static_cast<int32_t>(in.bytes.size()), emit);
        continue;
      }
      deflater.Finish(emit);
      if (in.error) return Fail(job, in.error);
      TDeflatedBlock tail;
      tail.bytes.assign(deflater.TailData(), deflater.TailData() + deflater.TailSize());
      tail.last = true;
      return Push(job, std::move(tail));
    }
  } catch (...) {
    Fail(job, std::current_exception());
  }
}

void TDeflateAhead::Push(Job& job, TDeflatedBlock block) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    AddBuffered(block.bytes.size());
    job.output.push_back(std::move(block));
    ++events_;
  }
  writerWakes_.notify_one();
}

void TDeflateAhead::Fail(Job& job, std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job.error = std::move(error);
    job.failed = true;
    for (const Input& in : job.input) buffered_ -= in.bytes.size();
    job.input.clear();
    ++events_;
  }
  writerWakes_.notify_one();
}

}  // namespace vantrell
