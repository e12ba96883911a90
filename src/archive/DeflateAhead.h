// Deflating the members of one Compress ahead of the writer, on worker threads.
//
// The caller's thread stays the only one that touches files: it opens and reads the sources (in
// the same 64 KiB reads the one-thread writer makes) and hands the bytes to the workers, which
// only run zlib. Each member is deflated by one worker with its own TMemberDeflater, fed the same
// reads, so its blocks are the bytes the one-thread writer produces; the writer takes them member
// by member, in order, and writes them with the progress steps in their places.
//
// A failure belongs to its member and is raised where the one-thread writer would meet it: an
// open that failed when the writer opens that member, a read that failed or a source that changed
// size after the blocks before it. Destroying the object stops the workers and closes every
// source; nothing of a member the writer did not reach is written.
//
// Memory: the bytes read but not yet deflated and the blocks deflated but not yet written stay
// within a fixed budget for the members ahead of the writer; the member being written may hold a
// few blocks more, so the writer is never starved.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/Streams.h"

namespace vantrell {

// What the writer gets of a member, in order: blocks of the zlib stream, each perhaps followed by
// a progress step.
struct TDeflatedBlock {
  std::vector<uint8_t> bytes;
  // >= 0: the writer reports progress after this block, with the source read up to here.
  int64_t progressAt = -1;
  // The member's stream is complete with this block.
  bool last = false;
};

class TDeflateAhead {
 public:
  struct TSource {
    std::string name;  // the stored name, opened for reading
    int64_t size;      // the size its header was built with
  };
  static constexpr size_t kBudget = size_t{32} << 20;

  // Starts `workers` threads (at least 1, at most one per source) for these sources, deflated at
  // this zlib level, with `budget` bytes for the members ahead of the writer.
  TDeflateAhead(std::vector<TSource> sources, int zlibLevel, int workers, size_t budget = kBudget);
  ~TDeflateAhead();
  TDeflateAhead(const TDeflateAhead&) = delete;
  TDeflateAhead& operator=(const TDeflateAhead&) = delete;

  // The writer's calls, for member i = 0, 1, ... in turn: Open, then Next until a block is last.
  // Open raises "Cannot open the file %s" when the source could not be opened; Next raises the
  // member's read error, "The file %s changed while it was being added", or zlib's "error".
  void Open(size_t i);
  TDeflatedBlock Next(size_t i);
  // The most bytes that were buffered at once (read and not deflated, or deflated and not taken).
  size_t HighWater();

 private:
  struct Input {
    std::vector<uint8_t> bytes;  // empty with `end`
    bool end = false;            // the source is read to its end
    std::exception_ptr error;    // with `end`: raised after the stream's end; alone: at once
  };
  struct Job {
    TSource source;
    // The writer's thread only.
    std::unique_ptr<TStream> stream;
    bool opened = false;
    bool readDone = false;
    std::exception_ptr openError;
    int64_t read = 0;
    // Under the mutex.
    std::deque<Input> input;
    std::deque<TDeflatedBlock> output;
    std::exception_ptr error;  // the worker's failure, after the blocks in `output`
    bool failed = false;
    bool claimed = false;
  };

  void StopWorkers();
  void OpenSource(Job& job);
  // Reads one block of the first member that may take one; false when none may.
  bool FeedOne();
  Input ReadInput(Job& job);
  void Work(bool largestFirst);
  // Takes the next member for a worker (under the mutex); null when none is free to take.
  Job* Claim(bool largestFirst);
  void Deflate(Job& job);
  void Push(Job& job, TDeflatedBlock block);
  void Fail(Job& job, std::exception_ptr error);
  void AddBuffered(size_t n) {
    buffered_ += n;
    if (buffered_ > highWater_) highWater_ = buffered_;
  }

  const int level_;
  const size_t window_;
  const size_t budget_;
  std::vector<Job> jobs_;
  std::mutex mutex_;
  std::condition_variable workersWake_;
  std::condition_variable writerWakes_;
  size_t head_ = 0;       // the member the writer is at
  size_t unclaimed_ = 0;   // the first member no worker has taken
  size_t claimedEnd_ = 0;  // one past the last member a worker has taken
  size_t buffered_ = 0;   // bytes read and not deflated, plus blocks not yet written
  size_t highWater_ = 0;
  uint64_t events_ = 0;   // counts what the workers did, for the writer's wait
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vantrell
