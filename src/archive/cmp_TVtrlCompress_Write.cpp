// TVtrlCompress: compressing files into an archive (new or appended).
//
// A member is written as: placeholder header at hp, zlib stream, then the final header over the
// placeholder. Until the final header is written the member's header says CompressedSize 0, so an
// interrupted Compress leaves an archive whose count covers members that cannot be read; the
// reader reports that as damage instead of inventing data.
#include <functional>
#include <limits>
#include <vector>

#include "archive/DeflateAhead.h"
#include "archive/MemberDeflater.h"
#include "archive/cmp_TVtrlCompress.h"

namespace vantrell {

namespace {

constexpr int64_t kMaxArchiveSize = std::numeric_limits<int32_t>::max();

// Writes a block of the member's stream; progressAt >= 0 asks for a progress step after it, with
// the source read up to there.
using TWriteBlock = std::function<void(const uint8_t* data, int32_t n, int64_t progressAt)>;

// The member from its source on this thread, in the same reads and blocks as TDeflateAhead.
void DeflateMember(TStream& source, const TFileHeader& header, int zlibLevel,
                   const TWriteBlock& write) {
  TMemberDeflater deflater(zlibLevel);
  std::vector<uint8_t> in(TMemberDeflater::kBlockSize);
  int64_t total = 0;
  for (;;) {
    const int32_t n = archive_host::ReadSome(source, in.data(), TMemberDeflater::kBlockSize,
                                             "Cannot read the file %s", header.FileName);
    total += n;
    if (total > header.FileSize) throw EVtrlCompress(kSourceChanged, {header.FileName});
    if (n == 0) break;
    deflater.Feed(in.data(), n, [&](const uint8_t* data, int32_t size, bool) {
      write(data, size, total);
    });
  }
  deflater.Finish([&](const uint8_t* data, int32_t size, bool) { write(data, size, -1); });
  // A source that shrank since its header was built would be stored with a size that does not
  // match its data; refuse it rather than write a member that fails on extraction.
  if (total != header.FileSize) throw EVtrlCompress(kSourceChanged, {header.FileName});
  write(deflater.TailData(), deflater.TailSize(), -1);
}

}  // namespace

bool TVtrlCompress::TableStillWritten(TStream& archive) {
  if (writtenSize_ < 0 || !SameText(writtenArchive_, compressedFile_) ||
      archive.Size() != writtenSize_)
    return false;
  uint8_t prefix[archive_layout::kPrefixSize];
  archive.SetPosition(0);
  if (archive_host::ReadSome(archive, prefix, archive_layout::kPrefixSize,
                             "Cannot read the file %s", compressedFile_) != archive_layout::kPrefixSize)
    return false;
  const archive_layout::Prefix fields = archive_layout::DecodePrefix(prefix);
  return fields.Count == headers_.Count() && fields.MultiPartition == 0;
}

void TVtrlCompress::AddStatus() { StatusStep(-1); }

void TVtrlCompress::StatusStep(int64_t readUpTo) {
  if (abort_) throw EvcAborted(EvcAborted::kMessage);
  archive_host::ProcessMessages();
  if (!destFile_ || !currentHeader_) throw EVtrlCompress("AddStatus has Nil DestFile");
  // BytesDone counts the offset of the last byte read, one less than the bytes read.
  const int64_t p = readUpTo >= 0 ? readUpTo : source_ ? source_->Position() : 0;
  AddWrapped(stats_.TotalDone, p - stats_.BytesDone - 1);
  stats_.BytesDone = static_cast<int32_t>(p - 1);
  stats_.CompressedSize = static_cast<int32_t>(destFile_->Size() - currentHeader_->DataOffset);
  stats_.Percent = PercentByte(stats_.BytesDone, stats_.FileSize);
  stats_.TotalPercent = PercentByte(stats_.TotalDone, stats_.TotalSize);
  FireStatus();
}

int32_t TVtrlCompress::Threads() const {
  return threads_ > 0 ? threads_ : archive_host::ProcessorCount();
}

void TVtrlCompress::Compress(bool Append, int32_t FileNumber) {
  abort_ = false;
  mode_ = TMode::Compressing;
  headers_.MultiPartition = 0;
  offset_ = 0;
  source_ = nullptr;
  destFile_ = nullptr;
  std::unique_ptr<TStream> archive;

  try {
    const std::string dir =
        compressedFile_.substr(0, archive_layout::FileNameStart(compressedFile_));
    if (!dir.empty()) archive_host::ForceDirectories(dir);
    bool known = true;
    const bool appending = Append && archive_host::FileExists(compressedFile_, &known);
    // Appending to an archive that may well exist must not recreate it over its members.
    if (!known) throw archive_host::FileError("Cannot open the file %s", compressedFile_);
    archive = archive_host::OpenFile(
        compressedFile_, appending ? TFileOpenMode::fomReadWrite : TFileOpenMode::fomCreate);
    if (!archive) throw archive_host::FileError("Cannot create the file %s", compressedFile_);

    // The table this engine wrote last is still the archive's when the archive kept the size and
    // member count it was left with: a build that appends one member at a time then does not read
    // the growing table back for every member.
    const bool tableKnown = appending && TableStillWritten(*archive);
    writtenSize_ = -1;
    if (appending) {
      if (!tableKnown) headers_.LoadFromStream(*archive, 0);
      // Appending writes headers between data; a multi-disk table rewritten that way would no
      // longer describe its disks.
      if (headers_.MultiPartition != 0)
        throw EVtrlCompress("Cannot append to the multi-disk archive %s", {compressedFile_});
      headers_.AddFiles(filesToProcess_, true);
    } else {
      headers_.AddFiles(filesToProcess_, false);
    }
    headers_.SaveToStream(*archive);
    archive->SetPosition(archive->Size());
    headers_.SumTotals(stats_);
    stats_.TotalCompressedSize = 0;

    // Members are deflated ahead on worker threads when there are several; this thread still
    // opens and reads every source, writes every byte and fires every event, in the order and
    // with the values of the one-thread path.
    std::unique_ptr<TDeflateAhead> ahead;
    std::vector<TDeflateAhead::TSource> newMembers;
    for (int32_t index = 0; index < headers_.Count(); ++index) {
      const TFileHeader& header = headers_.GetFileHeaders(index);
      if (!header.FromArchive) newMembers.push_back({header.FileName, header.FileSize});
    }
    const int32_t threads = Threads();
    if (threads > 1 && newMembers.size() > 1)
      ahead = std::make_unique<TDeflateAhead>(std::move(newMembers), ZlibLevel(compressionLevel_),
                                              threads);

    // Every write into the archive goes through here: offsets are signed 32-bit, so an archive
    // that grew to 2 GiB could no longer describe its members.
    auto writeBlock = [&](const uint8_t* data, int32_t n, int64_t progressAt) {
      if (n > 0) {
        if (archive->Position() + n > kMaxArchiveSize)
          throw EVtrlCompress("The archive %s cannot grow to 2 GB or more", {compressedFile_});
        archive_host::WriteBuffer(*archive, data, n);
      }
      // Progress follows every full output block while input comes, as the stream reports it.
      if (progressAt >= 0) StatusStep(progressAt);
    };

    size_t member = 0;
    for (int32_t index = 0; index < headers_.Count(); ++index) {
      TFileHeader& header = headers_.GetFileHeaders(index);
      if (header.FromArchive) continue;
      currentHeader_ = &header;
      std::unique_ptr<TStream> src;
      if (ahead) {
        ahead->Open(member);
      } else {
        src = archive_host::OpenFile(header.FileName, TFileOpenMode::fomRead);
        if (!src) throw archive_host::FileError("Cannot open the file %s", header.FileName);
        source_ = src.get();
      }

      const int64_t hp = archive->Position();
      if (hp + archive_layout::kHeaderSize > kMaxArchiveSize)
        throw EVtrlCompress("The archive %s cannot grow to 2 GB or more", {compressedFile_});
      header.SaveToStream(*archive);
      header.DataOffset = static_cast<int32_t>(archive->Position());
      const int64_t s0 = archive->Size();
      destFile_ = archive.get();

      StatsFromHeader(header);
      stats_.CompressedSize = 0;
      if (OnBeforeAdding) OnBeforeAdding(this, stats_);

      if (ahead) {
        for (bool last = false; !last;) {
          const TDeflatedBlock block = ahead->Next(member);
          writeBlock(block.bytes.data(), static_cast<int32_t>(block.bytes.size()), block.progressAt);
          last = block.last;
        }
      } else {
        DeflateMember(*src, header, ZlibLevel(compressionLevel_), writeBlock);
      }
      ++member;

      stats_.Ratio = PercentByte(stats_.CompressedSize, stats_.FileSize);
      stats_.MemberDone = true;
      StatusStep(header.FileSize);
      stats_.MemberDone = false;
      destFile_ = nullptr;

      stats_.TotalCompressedSize += static_cast<int32_t>(archive->Size() - s0 + 1);
      const int64_t pos = archive->Position();
      header.LastOffset = static_cast<int32_t>(pos - 1);
      header.NextHeader = static_cast<int32_t>(pos);
      header.CompressedSize = static_cast<int32_t>(pos - header.DataOffset);
      header.FileNumber = FileNumber;
      if (FileNumber >= 0 && FileNumber < archive_layout::kFileNumberSlots)
        fileNumbers_[static_cast<size_t>(FileNumber)] = index;
      archive->SetPosition(hp);
      header.SaveToStream(*archive);
      archive->SetPosition(pos);
      source_ = nullptr;
      src.reset();
      if (OnAfterAdding) OnAfterAdding(this, stats_);
      currentHeader_ = nullptr;
    }

    headersLoaded_ = false;
    // Every member is in the archive now.
    for (int32_t i = 0; i < headers_.Count(); ++i) headers_.GetFileHeaders(i).FromArchive = true;
    const int64_t size = archive->Size();
    archive_host::CloseFile(archive);
    writtenArchive_ = compressedFile_;
    writtenSize_ = size;
    filesToProcess_.clear();
  } catch (...) {
    destFile_ = nullptr;
    source_ = nullptr;
    currentHeader_ = nullptr;
    headersLoaded_ = false;
    archive.reset();
    filesToProcess_.clear();
    HandleOperationError();
  }
}

}  // namespace vantrell
