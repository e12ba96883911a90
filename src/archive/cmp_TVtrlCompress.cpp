// TVtrlCompress: the component itself, its properties, the header table and disk files.
//
// States and invariants:
//   - mode is None until the first Compress or Extract and then names the last of them; Count
//     trusts the list in memory while compressing (Compress leaves every member in it).
//   - headersLoaded_ is true only while headers_ holds the table of compressedFile_ as read from
//     it; fileNumbers_ then maps every number 0..1999 to the last member that has it (-1: none).
//   - destFile_ and source_ point at streams owned by the running operation's frame; they are
//     null whenever no operation runs, so a stray AddStatus is reported, not followed.
//   - currentDisk_ is the disk file being read or written: 0 for a single-file archive.
// Operations start by setting Abort to false; a failure that is not an abort leaves Abort true.
#include <zlib.h>

#include "archive/cmp_TVtrlCompress.h"
#include "framework/Classes.h"

namespace vantrell {

bool InstallAborted = false;

VANTRELL_REGISTER_CLASS(TVtrlCompress);

const TIdentList& CompressionLevelIdents() {
  static const TIdentList idents = {"colNone", "colFastest", "colDefault", "colMax"};
  return idents;
}

void TVtrlCompress::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  auto p = Publish(this, list);
  p.Boolean("Abort", &TVtrlCompress::Abort, &TVtrlCompress::SetAbort, false);
  p.String("CompressedFile", &TVtrlCompress::CompressedFile, &TVtrlCompress::SetCompressedFile);
  p.Enum("CompressionLevel", &TVtrlCompress::CompressionLevel, &TVtrlCompress::SetCompressionLevel,
         CompressionLevelIdents(), TCompressionLevel::colMax);
  p.String("ExtractDirectory", &TVtrlCompress::ExtractDirectory,
           &TVtrlCompress::SetExtractDirectory);
  p.Strings("FilesToProcess", &TVtrlCompress::FilesToProcessStrings,
            &TVtrlCompress::SetFilesToProcessStrings);
  p.Integer("Offset", &TVtrlCompress::Offset, &TVtrlCompress::SetOffset, 0);
  p.Enum("Overwrite", &TVtrlCompress::Overwrite, &TVtrlCompress::SetOverwrite,
         OverwriteTypeIdents(), TOverwriteType::owAlways);
}

int ZlibLevel(TCompressionLevel level) {
  switch (level) {
    case TCompressionLevel::colNone:
      return Z_NO_COMPRESSION;
    case TCompressionLevel::colFastest:
      return Z_BEST_SPEED;
    case TCompressionLevel::colDefault:
      return Z_DEFAULT_COMPRESSION;
    case TCompressionLevel::colMax:
      break;
  }
  return Z_BEST_COMPRESSION;
}

TVtrlCompress::TVtrlCompress(TComponent* owner) : TComponent(owner) { fileNumbers_.fill(-1); }

TVtrlCompress::~TVtrlCompress() = default;

void TVtrlCompress::SetCompressedFile(const std::string& value) {
  if (SameText(value, compressedFile_)) return;
  // Disk files of one archive (files.1, files.2) are the same archive: reading disk 2 renames
  // CompressedFile without invalidating the table.
  if (headersLoaded_ && !SameText(archive_layout::ReplaceExtension(value, ".1"),
                                  archive_layout::ReplaceExtension(compressedFile_, ".1")))
    headersLoaded_ = false;
  compressedFile_ = value;
}

void TVtrlCompress::SetFilesToProcess(const std::vector<std::string>& value) {
  filesToProcess_.clear();
  for (const std::string& entry : value) {
    const size_t first = entry.find_first_not_of(' ');
    if (first != std::string::npos) filesToProcess_.push_back(entry);
  }
}

TStrings* TVtrlCompress::FilesToProcessStrings() {
  if (!storedFiles_) storedFiles_ = std::make_unique<TStringList>();
  storedFiles_->Clear();
  for (const std::string& entry : filesToProcess_) storedFiles_->Add(entry);
  return storedFiles_.get();
}

void TVtrlCompress::SetFilesToProcessStrings(TStrings* value) {
  std::vector<std::string> entries;
  if (value)
    for (int32_t i = 0; i < value->Count(); ++i) entries.push_back(value->Get(i));
  SetFilesToProcess(entries);
}

void TVtrlCompress::DiskFull() {
  if (OnFullDisk) {
    OnFullDisk(this);
    return;
  }
  throw EvcDiskFull(EvcDiskFull::kMessage);
}

void TVtrlCompress::HandleOperationError() {
  try {
    throw;
  } catch (const EvcAborted&) {
    if (OnAborted) OnAborted(this);
  } catch (const EAbort&) {
  } catch (...) {
    abort_ = true;
    throw;
  }
}

void TVtrlCompress::StatsFromHeader(const TFileHeader& header) {
  stats_.FileName = header.FileName;
  stats_.FileSize = header.FileSize;
  stats_.CompressedSize = header.CompressedSize;
  stats_.BytesDone = 0;
  stats_.Percent = 0;
  stats_.MemberDone = false;
  stats_.Ratio = PercentByte(header.CompressedSize, header.FileSize);
  stats_.Header = header.Bytes();
}

void TVtrlCompress::LoadHeaders() {
  std::unique_ptr<TStream> file;
  if (archive_host::FileExists(compressedFile_))
    file = archive_host::OpenArchiveForReading(compressedFile_);
  if (!file) throw archive_host::FileError("Cannot open the compressed file %s", compressedFile_);
  fileNumbers_.fill(-1);
  writtenSize_ = -1;
  // From here the list no longer holds the old table; a read that fails must not leave it marked
  // loaded, or the next operation would trust a cleared or half-read list.
  headersLoaded_ = false;
  try {
    headers_.LoadFromStream(*file, offset_);
  } catch (const std::exception&) {
    throw EVtrlCompress(
        "Could not read the file headers for the compressed file. The Archive file could "
        "possible be corrupt");
  }
  for (int32_t i = 0; i < headers_.Count(); ++i) {
    const int32_t n = headers_.GetFileHeaders(i).FileNumber;
    if (n >= 0 && n < archive_layout::kFileNumberSlots) fileNumbers_[static_cast<size_t>(n)] = i;
  }
  headersLoaded_ = true;
}

int32_t TVtrlCompress::Count() {
  if (!headersLoaded_ && mode_ != TMode::Compressing) LoadHeaders();
  return headers_.Count();
}

void TVtrlCompress::GetFileStats(int32_t index, TlzhFileStats& stats) {
  const int32_t count = Count();
  if (index < 0 || index >= count)
    throw EVtrlCompress("Tried to access the %dth file. This file is not defined", {index});
  headers_.SumTotals(stats_);
  StatsFromHeader(headers_.GetFileHeaders(index));
  stats = stats_;
}

int32_t TVtrlCompress::IndexOfFileNumber(int32_t n) {
  LoadIfNeeded();
  if (n < 0 || n >= archive_layout::kFileNumberSlots) return -1;
  return fileNumbers_[static_cast<size_t>(n)];
}

void TVtrlCompress::List() {
  LoadIfNeeded();
  headers_.SumTotals(stats_);
  for (int32_t i = 0; i < headers_.Count(); ++i) {
    StatsFromHeader(headers_.GetFileHeaders(i));
    if (OnListing) OnListing(this, stats_);
  }
}

void TVtrlCompress::OpenDisk(std::unique_ptr<TStream>& stream, int32_t n, TFileOpenMode mode,
                             std::string& fileName) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    stream.reset();
    if (headers_.MultiPartition != 0) fileName = archive_layout::DiskFileName(fileName, n);
    if (!archive_host::FileExists(fileName)) {
      if (!OnNewDisk) throw EVtrlCompress("Could not open the correct disk file %d", {n});
      const size_t start = archive_layout::FileNameStart(fileName);
      std::string path = fileName.substr(0, start);
      if (!path.empty() && path.back() == '\\') path.pop_back();
      const std::string name = fileName.substr(start);
      OnNewDisk(this, n, path);
      // A handler that set Abort (the user cancelled the disk prompt) wants no further attempts.
      if (abort_) throw EvcAborted(EvcAborted::kMessage);
      if (!path.empty() && path.back() != '\\') path += '\\';
      fileName = path + name;
      if (!archive_host::FileExists(fileName)) continue;
    }
    stream = mode == TFileOpenMode::fomRead ? archive_host::OpenArchiveForReading(fileName)
                                            : archive_host::OpenFile(fileName, mode);
    if (!stream) throw archive_host::FileError("Cannot open the compressed file %s", fileName);
    return;
  }
  throw archive_host::FileError("Cannot open the compressed file %s", fileName);
}

}  // namespace vantrell
