// The archive engine: member headers, header tables and the component TVtrlCompress that writes,
// lists and extracts archives of the layout in archive/ArchiveLayout.h, across numbered disk
// files when needed.
//
// Every failure of the engine raises EVtrlCompress (i18n/exceptions_Vantrell.h) or one of its
// two subclasses: EvcDiskFull ("The disk is full") and EvcAborted ("Operation aborted by user").
// Two exceptions, both as the callers expect them: a short write of compressed data in Compress
// raises the framework's EWriteError ("Stream write error"), and CopyFile raises
// EUserAbortInstall when a distribution build is cancelled. The messages below are quoted
// exactly as the engine raises them.
//
// Component state (see cmp_TVtrlCompress.cpp for the invariants):
//   mode            none -> compressing (Compress) / extracting (Extract); never reset.
//   headers loaded  true after LoadHeaders; false after Compress, after a CompressedFile change
//                   that names another archive, and after CopyToDisks.
//   DestFile        the stream being written: set only inside Compress and Extract.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/ArchiveHost.h"
#include "archive/ArchiveLayout.h"
#include "framework/Strings.h"
#include "i18n/exceptions_Vantrell.h"

namespace vantrell {

enum class TCompressionLevel : uint8_t { colNone, colFastest, colDefault, colMax };
// "colNone", "colFastest", "colDefault", "colMax", as stored forms write them.
const TIdentList& CompressionLevelIdents();

// The zlib level of a compression level: 0, 1, Z_DEFAULT_COMPRESSION (-1) and 9.
int ZlibLevel(TCompressionLevel level);

// The status record handed to every event of the engine.
struct TlzhFileStats {
  uint8_t Percent = 0;
  int32_t BytesDone = 0;
  std::string FileName;
  int32_t CompressedSize = 0;
  uint8_t Ratio = 0;
  int32_t FileSize = 0;
  archive_layout::HeaderBytes Header{};
  bool MemberDone = false;
  uint8_t TotalPercent = 0;
  int32_t TotalDone = 0;
  int32_t TotalCompressedSize = 0;
  uint8_t TotalRatio = 0;
  int32_t TotalSize = 0;
};

// a / b * 100 rounded halves to even, kept in one byte (low 8 bits); 0 when b is 0.
uint8_t PercentByte(double a, double b);

// Adds to a signed 32-bit field of the status record the way the field wraps, without the
// undefined overflow of a plain += (the totals of a large operation pass 2 GiB).
inline void AddWrapped(int32_t& field, int64_t delta) {
  field = static_cast<int32_t>(static_cast<uint32_t>(field) + static_cast<uint32_t>(delta));
}

// One member header. The fields are those of archive_layout::MemberHeader.
class TFileHeader : public archive_layout::MemberHeader {
 public:
  TFileHeader() = default;

  // True when the header was read from an archive; the writer compresses only headers built
  // from a source file (false).
  bool FromArchive = false;

  // Reads 176 bytes at the stream's position and sets FromArchive. Fewer bytes raise
  // "Could not read the file headers for the compressed file. The Archive file could possible be
  // corrupt".
  void LoadFromStream(TStream& stream);
  // Writes the 176 bytes at the stream's position. A short write raises "Could not write the file
  // headers for the compressed file".
  void SaveToStream(TStream& stream) const;
  // Fills the header from the source named by the entry's first field (text before ";"): name,
  // last-write date, size, version text (cut to 20 characters). Raises "The file name %s is too
  // long to be stored in an archive" for a name of more than 100 characters (before opening
  // anything), "Cannot open the file %s" when the source cannot be opened, and refuses sources of
  // 2 GiB or more (the format's sizes are signed 32-bit) with "The file %s is too large to be
  // stored in an archive".
  void BuildFromFile(const std::string& entry);
  // FileName with blanks and control characters trimmed is not empty.
  bool IsValid() const;

  archive_layout::HeaderBytes Bytes() const { return archive_layout::EncodeHeader(*this); }
};

// The ordered table of member headers; owns them. Indexes are 0-based.
class TFileHeaders {
 public:
  uint8_t MultiPartition = 0;

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Raises "%d is an invalid TFileHeader index in TFileHeaders.GetFileHeaders".
  TFileHeader& GetFileHeaders(int32_t index) const;
  // Takes ownership. An invalid header raises "Tried to add an invalid file header" (and is freed).
  void Add(std::unique_ptr<TFileHeader> header);
  void Clear();
  // Unless keep, Clear first; then one header per entry, numbered from 1 by its position in
  // `entries`. Raises as BuildFromFile and Add do; headers added before a failure stay.
  void AddFiles(const std::vector<std::string>& entries, bool keep);
  // Index of the first header whose FileName equals the entry's first field, ignoring ASCII
  // case; -1 when none. Answered from an index kept with the table, so looking up every member
  // costs time linear in the member count: a header's FileName must not change once it is added.
  int32_t IndexOfName(const std::string& entry) const;
  // Reads the table of the archive at `base`. Raises "Could not read the file header count for
  // the compressed file" when the prefix is short, and the header message of TFileHeader for a
  // short header. A damaged table (a count the file cannot hold, a NextHeader chain that runs
  // backwards, loops or leaves the file) raises "Could not read the file headers for the
  // compressed file. The Archive file could possible be corrupt".
  void LoadFromStream(TStream& stream, int64_t base);
  // Writes count and flag at position 0; in the multi-disk layout also every header back to back
  // with NextHeader chained. Short writes raise "Could not write the file headers for the
  // compressed file".
  void SaveToStream(TStream& stream);
  void SumSizes(TlzhFileStats& stats) const;
  void SumTotals(TlzhFileStats& stats) const;

 private:
  std::vector<std::unique_ptr<TFileHeader>> items_;
  // FileName folded to lower case -> index of the first header with that name.
  std::unordered_map<std::string, int32_t> firstByName_;
};

// The engine's reference-counted interface without identifier. Its lifetime is that of the
// component (a component does not count references unless it wraps a COM object, so the counting
// calls have nothing to do); the order of the three methods is part of the interface.
class IVtrlCompress {
 public:
  virtual void Extract() = 0;
  virtual void List() = 0;
  virtual void LoadHeaders() = 0;

 protected:
  ~IVtrlCompress() = default;
};

// The process-wide flag with which a user interface stops a floppy transfer or a plain file copy
// of a distribution build (CopyFile raises EUserAbortInstall when it is set). It lives here, below
// the install engine, because the archive engine is the one that tests it.
extern bool InstallAborted;

class TVtrlCompress;
using TlzhFileStatsEvent =
    std::function<void(TVtrlCompress* VtrlCompress, const TlzhFileStats& FileStats)>;
using TlzhNewDiskEvent =
    std::function<void(TVtrlCompress* VtrlCompress, int32_t DiskNumber, std::string& Path)>;

class TVtrlCompress : public TComponent, public IVtrlCompress {
  VANTRELL_CLASS(TVtrlCompress, TComponent)

 public:
  enum class TMode { None, Compressing, Extracting };

  explicit TVtrlCompress(TComponent* owner);
  ~TVtrlCompress() override;

  // ---- properties ----------------------------------------------------------------------------
  bool Abort() const { return abort_; }
  void SetAbort(bool value) { abort_ = value; }
  const std::string& CompressedFile() const { return compressedFile_; }
  // A name equal to the current one ignoring case changes nothing; a name of another archive
  // (different even after both extensions become ".1") marks the table not loaded.
  void SetCompressedFile(const std::string& value);
  TCompressionLevel CompressionLevel() const { return compressionLevel_; }
  void SetCompressionLevel(TCompressionLevel value) { compressionLevel_ = value; }
  const std::string& ExtractDirectory() const { return extractDirectory_; }
  void SetExtractDirectory(const std::string& value) { extractDirectory_ = value; }
  const std::vector<std::string>& FilesToProcess() const { return filesToProcess_; }
  // Copies the entries, leaving out those that are empty after trimming blanks.
  void SetFilesToProcess(const std::vector<std::string>& value);
  // FilesToProcess as the stored form writes and reads it: a string list holding the entries
  // (valid until the next call); setting copies from it by the rule of SetFilesToProcess.
  TStrings* FilesToProcessStrings();
  void SetFilesToProcessStrings(TStrings* value);
  int32_t Offset() const { return offset_; }
  void SetOffset(int32_t value) { offset_ = value; }
  TOverwriteType Overwrite() const { return overwrite_; }
  void SetOverwrite(TOverwriteType value) { overwrite_ = value; }
  // The file name under which Extract writes the next member; emptied after every member.
  const std::string& DestinationName() const { return destinationName_; }
  void SetDestinationName(const std::string& value) { destinationName_ = value; }
  // Cleared before each member of Extract and CopyFile; a handler (OnBeforeExtracting,
  // OnReplace) sets it to leave the member alone.
  bool SkipFile() const { return skipFile_; }
  void SetSkipFile(bool value) { skipFile_ = value; }
  // The threads Compress deflates on when it adds several members: 0 (the default) for one per
  // processor the process may run on, 1 for none beside the caller's. Not stored with a form.
  // Whatever the number, the archive, the events and the errors are those of one thread: the
  // caller's thread opens, reads and writes every file and fires every event.
  int32_t Threads() const;
  void SetThreads(int32_t value) { threads_ = value < 0 ? 0 : value; }

  // Abort, CompressedFile, CompressionLevel, ExtractDirectory, FilesToProcess, Offset and
  // Overwrite, in the published order; the events are assigned in code.
  void DeclareProperties(TPropertyList& list) override;

  TMode Mode() const { return mode_; }
  bool HeadersLoaded() const { return headersLoaded_; }
  const TFileHeaders& Headers() const { return headers_; }

  // ---- events --------------------------------------------------------------------------------
  TNotifyEvent OnAborted;
  TlzhFileStatsEvent OnAfterAdding;
  TlzhFileStatsEvent OnBeforeAdding;
  TlzhFileStatsEvent OnAfterExtracting;  // after each extracted member's date is set
  TlzhFileStatsEvent OnBeforeExtracting;
  TNotifyEvent OnFullDisk;
  TlzhFileStatsEvent OnListing;
  TlzhNewDiskEvent OnNewDisk;
  TlzhFileStatsEvent OnReplace;
  TlzhFileStatsEvent OnStatus;

  // ---- writing -------------------------------------------------------------------------------
  // Adds every file of FilesToProcess to CompressedFile (appended when Append and the archive
  // exists), each with the given FileNumber. Raises "Cannot create the file %s", "Cannot open
  // the file %s", the messages of TFileHeader::BuildFromFile, the header messages, "The archive %s cannot grow to 2 GB or more", and the
  // stream's write error. An EvcAborted calls OnAborted and returns; an EAbort returns; any other
  // error sets Abort and propagates. FilesToProcess is cleared in every case.
  void Compress(bool Append, int32_t FileNumber);
  // Writes CompressedFile (at Offset) as a multi-disk archive whose disk file 1 is Dir + the file
  // name of Name; further disk files come from OnNewDisk. Raises "Cannot open the compressed file
  // %s", "Cannot create the file %s", "There was no event handler for the OnNewDisk event,
  // therefore no new disk could be inserted", "There is too little space on this disk to
  // operate", "Cannot copy the compressed file %s onto itself" (a disk file would be
  // CompressedFile), the header messages and those of OpenDisk. Error handling as Compress.
  void CopyToDisks(const std::string& Dir, const std::string& Name);
  // The progress step of Compress. Raises EvcAborted when Abort is set, "AddStatus has Nil
  // DestFile" outside a member.
  void AddStatus();
  // A short write while extracting or copying: calls OnFullDisk when assigned, otherwise raises
  // EvcDiskFull.
  virtual void DiskFull();

  // ---- reading -------------------------------------------------------------------------------
  // Raises "Cannot open the compressed file %s" and, for any failure while reading the table,
  // "Could not read the file headers for the compressed file. The Archive file could possible be
  // corrupt".
  void LoadHeaders() override;
  int32_t Count();
  // Raises "Tried to access the %dth file. This file is not defined".
  void GetFileStats(int32_t index, TlzhFileStats& stats);
  // Negative when no member has that number or it lies outside 0..1999.
  int32_t IndexOfFileNumber(int32_t n);
  void List() override;
  // Extracts the members named in FilesToProcess into ExtractDirectory. Raises "The file <%s> was
  // not found in the archive <%s>", "Error comparing file versions in TVtrlCompress", "Cannot
  // create the file %s", "error" (zlib), EvcDiskFull, "The decompressed file's size does not
  // match with the actual size of the file.  The file is %s", "The compressed data of %s ends
  // before its stream is complete", "Cannot set the date of the file just extracted." and the
  // messages of OpenDisk and LoadHeaders; "Cannot extract the file %s over the compressed file %s"
  // when a target would replace the disk file being read. A member that fails is removed again, so nothing that
  // failed is left looking complete. Error handling as Compress.
  void Extract() override;
  // Extract for the members at these positions (0-based) of the header table instead of the
  // names in FilesToProcess: the way to reach each of two members stored under one name. Raises
  // "Tried to access the %dth file. This file is not defined" for a position outside the table,
  // and what Extract raises.
  void ExtractMembersAt(const std::vector<int32_t>& positions);
  // ExtractMembersAt that writes nothing, for checking an archive: each member is inflated with
  // the checks of its extraction (no more bytes than its size, its size, the complete stream with
  // its check value), the same status reports, disk requests and errors; no target is named,
  // decided on, created or dated.
  void CheckMembersAt(const std::vector<int32_t>& positions);
  // Opens disk file n of the archive (renamed to the disk's number in a multi-disk archive),
  // asking OnNewDisk up to four times. Raises "Could not open the correct disk file %d" when the
  // file is missing and no handler is assigned, "Cannot open the compressed file %s" when it
  // cannot be opened or four attempts did not find it. `fileName` is updated in place.
  void OpenDisk(std::unique_ptr<TStream>& stream, int32_t n, TFileOpenMode mode,
                std::string& fileName);
  // Copies a plain file under the Overwrite rule, 8 KiB at a time. Raises "Cannot open the file
  // %s", "Cannot create the file %s", "Cannot copy the file %s onto itself" (before opening
  // anything) when Dest names Source, "Error comparing file versions in TVtrlCompress",
  // EvcDiskFull, EUserAbortInstall ("Creating Install Aborted!") when InstallAborted is set, and
  // "The copy %s of %s is incomplete" when a read failed or a full disk's handler returned.
  // Abort set by a handler stops the copy quietly, leaving Dest partial.
  void CopyFile(const std::string& Source, const std::string& Dest);

 private:
  // Inflates the current member from `source` into DestFile, following it onto later disk
  // files. True when the zlib stream reached its end.
  bool InflateAcrossDisks(std::unique_ptr<TStream>& source);
  // The body of Extract and ExtractMembersAt: `memberAt(i)` gives the i-th header to extract.
  void ExtractEach(size_t count, const std::function<int32_t(size_t)>& memberAt);
  int32_t CopyBlock(TStream& source, std::unique_ptr<TStream>& disk, std::string& dir,
                    const std::string& name, std::string& target);
  void StatsFromHeader(const TFileHeader& header);
  // AddStatus with the source read up to `readUpTo` bytes (-1: the source stream's position).
  void StatusStep(int64_t readUpTo);
  void FireStatus() {
    if (OnStatus) OnStatus(this, stats_);
  }
  void LoadIfNeeded() {
    if (!headersLoaded_) LoadHeaders();
  }
  // Ends an operation that failed: EvcAborted -> OnAborted, EAbort -> nothing, else Abort = true
  // and rethrow. Called from a catch block.
  void HandleOperationError();
  // Whether headers_ is still the table of `archive` as the last Compress left it.
  bool TableStillWritten(TStream& archive);

  bool abort_ = false;
  std::string compressedFile_;
  TCompressionLevel compressionLevel_ = TCompressionLevel::colMax;
  std::string extractDirectory_;
  std::vector<std::string> filesToProcess_;
  std::unique_ptr<TStringList> storedFiles_;  // FilesToProcess for the stored form
  int32_t offset_ = 0;
  TOverwriteType overwrite_ = TOverwriteType::owAlways;
  std::string destinationName_;
  bool skipFile_ = false;
  int32_t threads_ = 0;
  bool checkOnly_ = false;  // CheckMembersAt: members are inflated, not written

  TMode mode_ = TMode::None;
  int32_t currentDisk_ = 0;
  TStream* destFile_ = nullptr;
  TStream* source_ = nullptr;
  TFileHeader* currentHeader_ = nullptr;
  TlzhFileStats stats_;
  TFileHeaders headers_;
  bool headersLoaded_ = false;
  // The archive the last Compress of this engine wrote, and its size then (-1: none, or the table
  // was replaced since). While the file keeps that size and member count, headers_ is its table.
  std::string writtenArchive_;
  int64_t writtenSize_ = -1;
  std::array<int32_t, archive_layout::kFileNumberSlots> fileNumbers_;
  std::vector<char> copyBuffer_;
};

}  // namespace vantrell
