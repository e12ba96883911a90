// TVtrlCompress: extracting members (across disk files) and copying plain files.
//
// Extract moves each member through: found -> named (DestinationName) -> decided (overwrite rule,
// OnReplace, SkipFile) -> written -> checked (size, complete stream) -> dated -> done. Only a
// member that passed every step keeps its target; a member that fails part-way has what it wrote
// removed, so nothing left behind by a failure can pass for an installed file, and a file it was
// to replace stays as it was (the new bytes go to a scratch file beside it until they are done).
#include <algorithm>
#include <vector>

#include "archive/MemberInflater.h"
#include "archive/MemberSteps.h"
#include "archive/cmp_TVtrlCompress.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace {

constexpr int32_t kCopyBlockSize = 8192;

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string DirectoryPart(const std::string& path) {
  return path.substr(0, archive_layout::FileNameStart(path));
}

// The reader's action on the version reader's answer: true to write the file.
bool DecideWrite(TNewerResult result) {
  switch (result) {
    case TNewerResult::nrSame:
    case TNewerResult::nrOlder:
      return false;
    case TNewerResult::nrNewer:
    case TNewerResult::nrAsk:
      return true;
    case TNewerResult::nrUndecided:
      break;
  }
  throw EVtrlCompress("Error comparing file versions in TVtrlCompress");
}

}  // namespace

bool TVtrlCompress::InflateAcrossDisks(std::unique_ptr<TStream>& source) {
  const TFileHeader& header = *currentHeader_;
  TMemberInflater inflater(header.FileName, compressedFile_);

  // A single-file archive has one pass whatever its disk bytes say, so a damaged LastDisk can
  // neither lift the read limit nor send the reader round the same file again.
  const bool singleFile = headers_.MultiPartition == 0;
  const int32_t lastDisk = singleFile ? currentDisk_ : header.LastDisk;
  const int32_t passes = lastDisk - currentDisk_ + 1;
  int64_t output = 0;  // bytes the stream has produced for this member
  for (int32_t pass = 0; pass < passes && !inflater.Ended(); ++pass) {
    for (;;) {
      const int64_t lastByte = currentDisk_ == lastDisk
                                   ? static_cast<int64_t>(header.LastOffset) + offset_
                                   : TMemberInflater::kNoLimit;
      const int32_t produced = inflater.NextBlock(*source, lastByte);
      if (abort_) throw EvcAborted(EvcAborted::kMessage);
      archive_host::ProcessMessages();
      if (produced > 0) {
        output += produced;
        member_steps::CheckOutputSize(output, header);
        const int32_t written = std::max<int32_t>(0, destFile_->Write(inflater.Block(), produced));
        // What did not fit is not written again: the size check reports the short member.
        if (written < produced) DiskFull();
        stats_.BytesDone += written;
        AddWrapped(stats_.TotalDone, written);
        stats_.Percent = PercentByte(stats_.BytesDone, stats_.FileSize);
        stats_.TotalPercent = PercentByte(stats_.TotalDone, stats_.TotalSize);
        FireStatus();
        if (inflater.Ended()) break;
        continue;
      }
      if (!inflater.Ended() && currentDisk_ < lastDisk) {
        ++currentDisk_;
        OpenDisk(source, currentDisk_, TFileOpenMode::fomRead, compressedFile_);
        source->SetPosition(0);
        source_ = source.get();
      }
      break;
    }
  }
  return inflater.Ended();
}

void TVtrlCompress::Extract() {
  const std::vector<std::string> entries = filesToProcess_;
  ExtractEach(entries.size(), [&](size_t i) {
    const int32_t index = headers_.IndexOfName(entries[i]);
    if (index < 0)
      throw EVtrlCompress("The file <%s> was not found in the archive <%s>",
                          {entries[i], compressedFile_});
    return index;
  });
}

void TVtrlCompress::ExtractMembersAt(const std::vector<int32_t>& positions) {
  ExtractEach(positions.size(), [&](size_t i) {
    if (positions[i] < 0 || positions[i] >= headers_.Count())
      throw EVtrlCompress("Tried to access the %dth file. This file is not defined", {positions[i]});
    return positions[i];
  });
}

void TVtrlCompress::CheckMembersAt(const std::vector<int32_t>& positions) {
  checkOnly_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{checkOnly_};
  ExtractMembersAt(positions);
}

void TVtrlCompress::ExtractEach(size_t count, const std::function<int32_t(size_t)>& memberAt) {
  abort_ = false;
  mode_ = TMode::Extracting;
  destFile_ = nullptr;
  source_ = nullptr;
  std::unique_ptr<TStream> source;
  std::unique_ptr<archive_host::TargetFile> target;
  std::string targetPath;
  int32_t sourceDisk = 0;      // the disk file `source` has open
  archive_host::FolderRunScope folders;  // members of one folder make it once
  try {
    LoadIfNeeded();
    currentDisk_ = 0;
    headers_.SumTotals(stats_);
    headers_.SumSizes(stats_);
    for (size_t i = 0; i < count; ++i) {
      skipFile_ = false;
      const int32_t index = memberAt(i);
      TFileHeader& header = headers_.GetFileHeaders(index);
      currentHeader_ = &header;
      StatsFromHeader(header);
      if (Trimmed(destinationName_).empty())
        destinationName_ = archive_layout::FileNamePart(header.FileName);
      if (OnBeforeExtracting) OnBeforeExtracting(this, stats_);
      destinationName_ = archive_layout::FileNamePart(destinationName_);
      targetPath = IncludeTrailingBackslash(extractDirectory_) + destinationName_;

      bool extract = true;
      // Under owAlways with no OnReplace handler an existing target changes nothing (the rule
      // answers "extract" without looking at it), so the lookup of the name is left out.
      const bool decisionNeedsTarget =
          !checkOnly_ && (overwrite_ != TOverwriteType::owAlways || OnReplace);
      if (decisionNeedsTarget && archive_host::FileExists(targetPath)) {
        extract = DecideWrite(archive_host::IsFileNewer(header.Version, targetPath, overwrite_,
                                                        header.FileDate));
        if (extract && OnReplace) {
          OnReplace(this, stats_);
          destinationName_ = archive_layout::FileNamePart(destinationName_);
          targetPath = IncludeTrailingBackslash(extractDirectory_) + destinationName_;
        }
      }
      if (skipFile_) extract = false;

      if (!extract) {
        stats_.MemberDone = true;
        FireStatus();
      } else {
        // The archive stays open from member to member while the next one starts in the disk
        // file already open: reopening it for every member costs more than inflating a small one.
        const int32_t firstDisk = header.FirstDisk != 0 ? header.FirstDisk : 1;
        if (!source || sourceDisk != firstDisk) {
          source.reset();
          OpenDisk(source, firstDisk, TFileOpenMode::fomRead, compressedFile_);
        }
        sourceDisk = firstDisk;
        currentDisk_ = header.FirstDisk;
        member_steps::TDiscardStream discard;
        if (checkOnly_) {
          destFile_ = &discard;
        } else {
          target = member_steps::OpenTargetIn(DirectoryPart(targetPath), targetPath, compressedFile_);
          destFile_ = &target->Stream();
        }
        source->SetPosition(member_steps::DataStart(offset_, header));
        source_ = source.get();

        const bool complete = InflateAcrossDisks(source);
        sourceDisk = currentDisk_ != 0 ? currentDisk_ : 1;
        stats_.MemberDone = true;
        FireStatus();
        destFile_ = nullptr;
        if (checkOnly_) {
          member_steps::CheckInflated(discard.Size(), header, complete);
        } else {
          member_steps::FinishTarget(*target, header, complete);
          member_steps::CommitTarget(*target, targetPath);
          target.reset();  // removes what a failed member wrote; a file it was to replace stays
        }
        source_ = nullptr;
        if (OnAfterExtracting) OnAfterExtracting(this, stats_);
      }
      currentHeader_ = nullptr;
      destinationName_.clear();
    }
    source.reset();
    filesToProcess_.clear();
    destinationName_.clear();
  } catch (...) {
    destFile_ = nullptr;
    source_ = nullptr;
    currentHeader_ = nullptr;
    target.reset();
    source.reset();
    filesToProcess_.clear();
    destinationName_.clear();
    HandleOperationError();
  }
}

void TVtrlCompress::CopyFile(const std::string& Source, const std::string& Dest) {
  abort_ = false;
  offset_ = 0;
  extractDirectory_ = DirectoryPart(Dest);
  destinationName_ = archive_layout::FileNamePart(Dest);
  skipFile_ = false;
  std::string dest = Dest;

  bool copy = true;
  if (archive_host::FileExists(dest)) {
    copy = DecideWrite(archive_host::IsFileNewerByName(Source, dest, overwrite_));
    if (copy && OnReplace) {
      const TlzhFileStats empty{};
      OnReplace(this, empty);
      dest = IncludeTrailingBackslash(extractDirectory_) +
             archive_layout::FileNamePart(destinationName_);
    }
  }
  if (skipFile_ || !copy) return;
  // Creating Dest would truncate Source before a byte of it is read.
  if (archive_host::SameExistingFile(Source, dest))
    throw EVtrlCompress("Cannot copy the file %s onto itself", {Source});

  TlzhFileStats local{};
  local.FileName = Source;
  std::vector<char> buffer(kCopyBlockSize);
  std::unique_ptr<TStream> src = archive_host::OpenFile(Source, TFileOpenMode::fomRead);
  if (!src) throw archive_host::FileError("Cannot open the file %s", Source);
  double date = 0.0;
  const bool haveDate = archive_host::GetFileDate(*src, &date);
  // A plain file may pass 2 GiB; the record's fields wrap as they hold 32 bits, the counting here
  // does not.
  const int64_t size = src->Size();
  local.FileSize = static_cast<int32_t>(static_cast<uint32_t>(size));
  std::unique_ptr<archive_host::TargetFile> dst = archive_host::TargetFile::Open(dest);
  if (!dst) throw archive_host::FileError("Cannot create the file %s", dest);
  int64_t done = 0, written = 0;
  for (;;) {
    if (abort_) return;
    if (InstallAborted) throw EUserAbortInstall();
    const int32_t r =
        archive_host::ReadSome(*src, buffer.data(), kCopyBlockSize, "Cannot read the file %s", Source);
    if (r > 0) {
      const int32_t w = std::max<int32_t>(0, dst->Stream().Write(buffer.data(), r));
      written += w;
      if (w < r) DiskFull();
    }
    done += r;
    AddWrapped(local.BytesDone, r);
    AddWrapped(local.TotalDone, r);
    local.Percent = PercentByte(static_cast<double>(done), static_cast<double>(size));
    local.TotalPercent = local.Percent;
    if (OnStatus) OnStatus(this, local);
    archive_host::ProcessMessages();
    if (r < kCopyBlockSize) {
      // A read that failed looks like the end of the file, and a full disk whose handler
      // returned leaves the copy short; neither may end as a finished, dated copy.
      if (done != size || written != done)
        throw EVtrlCompress("The copy %s of %s is incomplete", {dest, Source});
      if (haveDate) archive_host::SetFileDate(dst->Stream(), date);
      if (!dst->Commit()) throw archive_host::FileError("Cannot create the file %s", dest);
      local.MemberDone = true;
      if (OnStatus) OnStatus(this, local);
      return;
    }
  }
}

}  // namespace vantrell
