// TVtrlCompress: copying an archive onto a series of disks (the multi-disk layout).
//
// Disk file 1 first gets the whole header table with provisional offsets, then the data of every
// member in order; a short write means the disk is full, and the rest of the block goes to the
// next disk file that OnNewDisk provides. When all data is out, disk file 1 is opened again and
// the table rewritten with the real disk numbers and offsets.
#include <algorithm>

#include "archive/cmp_TVtrlCompress.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace {
constexpr int32_t kCopyBlockSize = 8192;

// Creating a disk file over the archive being copied would truncate it before it is read.
void RefuseSourceAsTarget(const std::string& target, const std::string& source) {
  if (archive_host::SameExistingFile(target, source))
    throw EVtrlCompress("Cannot copy the compressed file %s onto itself", {source});
}
}  // namespace

void TVtrlCompress::CopyToDisks(const std::string& Dir, const std::string& Name) {
  abort_ = false;
  std::unique_ptr<TStream> src, disk;
  try {
    LoadIfNeeded();
    writtenSize_ = -1;
    currentDisk_ = 1;
    headers_.MultiPartition = 1;
    headers_.SumTotals(stats_);
    // The source is only read: opened for writing, a copy from a read-only medium, or from the
    // self-extracting setup.exe whose loader still runs (a program holds its image in use), fails.
    src = archive_host::OpenFile(compressedFile_, TFileOpenMode::fomRead);
    if (!src) throw archive_host::FileError("Cannot open the compressed file %s", compressedFile_);
    std::string dir = Dir;
    const std::string name = archive_layout::FileNamePart(Name);
    std::string target = IncludeTrailingBackslash(dir) + name;
    RefuseSourceAsTarget(target, compressedFile_);
    disk = archive_host::OpenFile(target, TFileOpenMode::fomCreate);
    if (!disk) throw archive_host::FileError("Cannot create the file %s", target);
    headers_.SaveToStream(*disk);
    source_ = src.get();

    copyBuffer_.resize(kCopyBlockSize);
    for (int32_t i = 0; i < headers_.Count(); ++i) {
      TFileHeader& header = headers_.GetFileHeaders(i);
      currentHeader_ = &header;
      StatsFromHeader(header);
      const int64_t start = static_cast<int64_t>(header.DataOffset) + offset_;
      if (start < 0)
        throw EVtrlCompress(
            "Could not read the file headers for the compressed file. The Archive file could "
            "possible be corrupt");
      src->SetPosition(start);
      header.DataOffset = static_cast<int32_t>(disk->Position());
      header.FirstDisk = static_cast<uint8_t>(currentDisk_);
      while (CopyBlock(*src, disk, dir, name, target) != 0) {
      }
      header.LastOffset = static_cast<int32_t>(disk->Position() - 1);
      header.LastDisk = static_cast<uint8_t>(currentDisk_);
    }

    std::string first = archive_layout::ReplaceExtension(target, ".1");
    OpenDisk(disk, 1, TFileOpenMode::fomReadWrite, first);
    headers_.SaveToStream(*disk);
    archive_host::CloseFile(disk);
    source_ = nullptr;
    currentHeader_ = nullptr;
    src.reset();
    // The list now describes the copy, not CompressedFile; the next reading operation must read
    // the source's own table again.
    headersLoaded_ = false;
  } catch (...) {
    source_ = nullptr;
    currentHeader_ = nullptr;
    disk.reset();
    src.reset();
    headersLoaded_ = false;
    HandleOperationError();
  }
}

int32_t TVtrlCompress::CopyBlock(TStream& source, std::unique_ptr<TStream>& disk, std::string& dir,
                                 const std::string& name, std::string& target) {
  if (abort_) throw EvcAborted(EvcAborted::kMessage);
  const int64_t p = source.Position();
  const int64_t limit = static_cast<int64_t>(currentHeader_->LastOffset) + offset_;
  if (p > limit) return 0;
  const int32_t want = static_cast<int32_t>(std::min<int64_t>(kCopyBlockSize, limit - p + 1));
  const int32_t r = archive_host::ReadSome(source, copyBuffer_.data(), want,
                                           "Cannot read the compressed file %s", compressedFile_);
  archive_host::ProcessMessages();
  // A source that ends inside a member would otherwise give a copy that silently lacks data.
  if (r <= 0)
    throw EVtrlCompress("The compressed file %s ends inside the data of %s",
                        {compressedFile_, currentHeader_->FileName});
  const int32_t w = std::max<int32_t>(0, disk->Write(copyBuffer_.data(), r));
  if (w < r) {
    // Only a full disk asks for the next one; a disk that failed to take the data has lost it.
    if (!archive_host::ShortWriteWasDiskFull())
      throw EVtrlCompress("Cannot write the file %s", {target});
    archive_host::CloseFile(disk);
    ++currentDisk_;
    if (!OnNewDisk)
      throw EVtrlCompress(
          "There was no event handler for the OnNewDisk event, therefore no new disk could be "
          "inserted");
    // Disk numbers are one byte in the header.
    if (currentDisk_ > 255) throw EVtrlCompress("An archive cannot be spread over more than 255 disks");
    OnNewDisk(this, currentDisk_, dir);
    target = IncludeTrailingBackslash(dir) + archive_layout::DiskFileName(name, currentDisk_);
    RefuseSourceAsTarget(target, compressedFile_);
    disk = archive_host::OpenFile(target, TFileOpenMode::fomCreate);
    if (!disk) throw archive_host::FileError("Cannot create the file %s", target);
    const int32_t rest = r - w;
    if (disk->Write(copyBuffer_.data() + w, rest) < rest)
      throw EVtrlCompress("There is too little space on this disk to operate");
  }
  AddWrapped(stats_.BytesDone, r);
  stats_.Percent = PercentByte(stats_.BytesDone, stats_.CompressedSize);
  AddWrapped(stats_.TotalDone, r);
  stats_.TotalPercent = PercentByte(stats_.TotalDone, stats_.TotalCompressedSize);
  FireStatus();
  return r;
}

}  // namespace vantrell
