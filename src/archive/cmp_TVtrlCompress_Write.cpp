// TVtrlCompress: compressing files into an archive (new or appended).
//
// A member is written as: placeholder header at hp, zlib stream, then the final header over the
// placeholder. Until the final header is written the member's header says CompressedSize 0, so an
// interrupted Compress leaves an archive whose count covers members that cannot be read; the
// reader reports that as damage instead of inventing data.
#include <zlib.h>

#include <limits>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"

namespace vantrell {

namespace {

constexpr int kBlockSize = 65536;
constexpr int64_t kMaxArchiveSize = std::numeric_limits<int32_t>::max();

// Frees the zlib state on every path.
struct DeflateGuard {
  z_stream* z;
  ~DeflateGuard() { deflateEnd(z); }
};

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

void TVtrlCompress::AddStatus() {
  if (abort_) throw EvcAborted(EvcAborted::kMessage);
  archive_host::ProcessMessages();
  if (!destFile_ || !currentHeader_) throw EVtrlCompress("AddStatus has Nil DestFile");
  // BytesDone counts the offset of the last byte read, one less than the bytes read.
  const int64_t p = source_ ? source_->Position() : 0;
  AddWrapped(stats_.TotalDone, p - stats_.BytesDone - 1);
  stats_.BytesDone = static_cast<int32_t>(p - 1);
  stats_.CompressedSize = static_cast<int32_t>(destFile_->Size() - currentHeader_->DataOffset);
  stats_.Percent = PercentByte(stats_.BytesDone, stats_.FileSize);
  stats_.TotalPercent = PercentByte(stats_.TotalDone, stats_.TotalSize);
  FireStatus();
}

void TVtrlCompress::Compress(bool Append, int32_t FileNumber) {
  abort_ = false;
  mode_ = TMode::Compressing;
  headers_.MultiPartition = 0;
  offset_ = 0;
  source_ = nullptr;
  destFile_ = nullptr;
  std::unique_ptr<TStream> archive;

  // Every write into the archive goes through here: offsets are signed 32-bit, so an archive
  // that grew to 2 GiB could no longer describe its members.
  auto writeBlock = [&](const uint8_t* data, int32_t n) {
    if (archive->Position() + n > kMaxArchiveSize)
      throw EVtrlCompress("The archive %s cannot grow to 2 GB or more", {compressedFile_});
    archive_host::WriteBuffer(*archive, data, n);
  };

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

    std::vector<uint8_t> in(kBlockSize), out(kBlockSize);
    for (int32_t index = 0; index < headers_.Count(); ++index) {
      TFileHeader& header = headers_.GetFileHeaders(index);
      if (header.FromArchive) continue;
      currentHeader_ = &header;
      std::unique_ptr<TStream> src = archive_host::OpenFile(header.FileName, TFileOpenMode::fomRead);
      if (!src) throw archive_host::FileError("Cannot open the file %s", header.FileName);
      source_ = src.get();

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

      // deflateInit2 passes the library's own version and stream size (ZLIB_VERSION and
      // sizeof(z_stream)), which is how zlib checks that header and library agree.
      z_stream z{};
      if (deflateInit2(&z, ZlibLevel(compressionLevel_), Z_DEFLATED, 15, 8,
                       Z_DEFAULT_STRATEGY) != Z_OK)
        throw EVtrlCompress("error");
      {
        DeflateGuard guard{&z};
        z.next_out = out.data();
        z.avail_out = kBlockSize;
        int64_t total = 0;
        for (bool finished = false; !finished;) {
          const int32_t n = archive_host::ReadSome(*src, in.data(), kBlockSize,
                                                   "Cannot read the file %s", header.FileName);
          total += n;
          if (total > header.FileSize)
            throw EVtrlCompress("The file %s changed while it was being added", {header.FileName});
          const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
          z.next_in = in.data();
          z.avail_in = static_cast<uInt>(n);
          int ret;
          do {
            ret = deflate(&z, flush);
            if (ret == Z_STREAM_ERROR) throw EVtrlCompress("error");
            if (z.avail_out == 0) {
              writeBlock(out.data(), kBlockSize);
              z.next_out = out.data();
              z.avail_out = kBlockSize;
              // Progress follows every full output block, as the stream reports it.
              if (flush == Z_NO_FLUSH) AddStatus();
            }
          } while (z.avail_in > 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
          finished = flush == Z_FINISH;
        }
        // A source that shrank since its header was built would be stored with a size that does
        // not match its data; refuse it rather than write a member that fails on extraction.
        if (total != header.FileSize)
          throw EVtrlCompress("The file %s changed while it was being added", {header.FileName});
        const int32_t rest = kBlockSize - static_cast<int32_t>(z.avail_out);
        if (rest > 0) writeBlock(out.data(), rest);
      }

      stats_.Ratio = PercentByte(stats_.CompressedSize, stats_.FileSize);
      stats_.MemberDone = true;
      AddStatus();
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
