// States of one member: waiting -> inflated on a worker (target written, checked, dated, closed)
// -> put in place by the calling thread, strictly in list order. Invariant: the members in place
// are always a prefix of the list, so a failure or a stop leaves what a one-at-a-time run that
// failed or stopped at the same member leaves. Finished members wait for their turn closed, so
// the open files are at most one per worker.
#include "archive/ParallelExtract.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "archive/MemberInflater.h"
#include "archive/MemberSteps.h"
#include "system/OrderedJobs.h"

namespace vantrell {

namespace {

// What a worker keeps from member to member: the archive, open.
struct Worker {
  std::unique_ptr<TStream> source;
};

std::string DirectoryPart(const std::string& path) {
  return path.substr(0, archive_layout::FileNameStart(path));
}

// Inflates one member into its target; answers the finished, closed target.
std::unique_ptr<archive_host::TargetFile> InflateMember(Worker& worker, size_t job,
                                                        const TFileHeader& header,
                                                        const std::string& archive, int32_t offset,
                                                        const std::string& targetPath,
                                                        std::atomic<int64_t>& bytesDone) {
  if (!worker.source) {
    worker.source = archive_host::OpenArchiveForReading(archive);
    if (!worker.source) throw archive_host::FileError("Cannot open the compressed file %s", archive);
  }
  std::unique_ptr<archive_host::TargetFile> target =
      member_steps::OpenTargetIn(DirectoryPart(targetPath), targetPath, archive);
  worker.source->SetPosition(member_steps::DataStart(offset, header));
  TMemberInflater inflater(header.FileName, archive);
  const int64_t lastByte = static_cast<int64_t>(header.LastOffset) + offset;
  int64_t output = 0;
  for (;;) {
    if (TOrderedJobs::ShouldStop(job)) throw TOrderedJobs::Stopped();
    const int32_t produced = inflater.NextBlock(*worker.source, lastByte);
    if (produced <= 0) break;
    output += produced;
    member_steps::CheckOutputSize(output, header);
    const int32_t written = std::max<int32_t>(0, target->Stream().Write(inflater.Block(), produced));
    bytesDone += written;
    // The engine without a full-disk handler stops the member here.
    if (written < produced) throw EvcDiskFull(EvcDiskFull::kMessage);
    if (inflater.Ended()) break;
  }
  member_steps::FinishTarget(*target, header, inflater.Ended());
  return target;
}

}  // namespace

TParallelOutcome ExtractInParallel(const TFileHeaders& headers, const std::string& archive,
                                   int32_t offset, const std::vector<TParallelMember>& members,
                                   unsigned threads, const std::function<bool(int64_t)>& poll) {
  const size_t count = members.size();
  archive_host::FolderRunScope folders;  // members of one folder make it once
  std::vector<Worker> workers(std::max(1u, threads));
  std::mutex mutex;
  std::vector<std::unique_ptr<archive_host::TargetFile>> finished(count);  // waiting for their turn
  std::atomic<int64_t> bytesDone{0};
  TParallelOutcome out;
  size_t placed = 0;           // members before it are in place
  std::exception_ptr placeError;  // putting member `placed` in place failed

  // Puts the finished members at the head of the list in place; false when one fails.
  auto placeReady = [&]() {
    for (;;) {
      std::unique_ptr<archive_host::TargetFile> next;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (placed >= count || !finished[placed]) return true;
        next = std::move(finished[placed]);
      }
      try {
        member_steps::CommitTarget(*next, members[placed].target);
      } catch (...) {
        placeError = std::current_exception();
        return false;
      }
      ++placed;
    }
  };

  // The largest members start first, so that no thread is left inflating a big one alone at the
  // end; they are still put in place in list order.
  std::vector<int64_t> sizes;
  for (const TParallelMember& m : members) sizes.push_back(headers.GetFileHeaders(m.index).FileSize);
  const std::vector<size_t> order = TOrderedJobs::LargestFirst(sizes);
  const TOrderedJobs::Outcome outcome = TOrderedJobs::Run(
      count, static_cast<unsigned>(workers.size()),
      [&](size_t i, unsigned w) {
        const TParallelMember& m = members[i];
        auto target = InflateMember(workers[w], i, headers.GetFileHeaders(m.index), archive,
                                    offset, m.target, bytesDone);
        std::lock_guard<std::mutex> lock(mutex);
        finished[i] = std::move(target);
      },
      [&]() {
        const bool placing = placeError == nullptr && placeReady();
        const bool go = poll ? poll(bytesDone.load()) : true;
        if (!go) out.aborted = true;
        return placing && go;
      },
      &order);
  workers.clear();  // the archive is closed before what it left behind is looked at
  if (placeError == nullptr) placeReady();
  // Whatever waits behind the first member that did not make it goes with `finished`.
  out.written = static_cast<int32_t>(placed);
  // A member that could not be put in place is the first that did not make it: every member
  // before it was finished (and is in place), so any failed job lies behind it.
  if (placeError != nullptr) std::rethrow_exception(placeError);
  if (outcome.error != nullptr) std::rethrow_exception(outcome.error);
  if (outcome.stopped) out.aborted = true;
  return out;
}

}  // namespace vantrell
