// Member headers and the header table.
#include <cctype>
#include <cmath>
#include <limits>

#include "archive/cmp_TVtrlCompress.h"
#include "framework/Classes.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace {

constexpr const char* kReadHeaders =
    "Could not read the file headers for the compressed file. The Archive file could possible be "
    "corrupt";
constexpr const char* kWriteHeaders = "Could not write the file headers for the compressed file";

std::string FirstField(const std::string& entry) { return entry.substr(0, entry.find(';')); }

bool IsBlankOrControl(unsigned char c) { return c <= ' '; }

// The key under which names that SameText takes as equal meet.
std::string NameKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

uint8_t PercentByte(double a, double b) {
  // A result above 255 keeps its low 8 bits, as the one-byte fields of the record hold.
  return static_cast<uint8_t>(static_cast<uint64_t>(RoundedRatio(a, b, 100.0)) & 0xFF);
}

void TFileHeader::LoadFromStream(TStream& stream) {
  archive_layout::HeaderBytes bytes{};
  if (archive_host::ReadSome(stream, bytes.data(), archive_layout::kHeaderSize, kReadHeaders, "") !=
      archive_layout::kHeaderSize)
    throw EVtrlCompress(kReadHeaders);
  static_cast<archive_layout::MemberHeader&>(*this) = archive_layout::DecodeHeader(bytes.data());
  FromArchive = true;
}

void TFileHeader::SaveToStream(TStream& stream) const {
  const archive_layout::HeaderBytes bytes = Bytes();
  if (stream.Write(bytes.data(), archive_layout::kHeaderSize) != archive_layout::kHeaderSize)
    throw archive_host::SystemError(kWriteHeaders);
}

void TFileHeader::BuildFromFile(const std::string& entry) {
  const std::string name = FirstField(entry);
  // The header holds 100 characters of the name. Cutting a longer one would open, and store the
  // data of, whatever file lies at the cut name, and the member could never be found again under
  // the name it was added with; refuse it before anything is opened or written.
  if (name.size() > static_cast<size_t>(archive_layout::kMaxNameLength))
    throw EVtrlCompress("The file name %s is too long to be stored in an archive", {name});
  FileName = name;
  {
    std::unique_ptr<TStream> file = archive_host::OpenFile(FileName, TFileOpenMode::fomRead);
    if (!file) throw archive_host::FileError("Cannot open the file %s", FileName);
    // A member stored without its date would be extracted with a made-up one.
    double date = 0.0;
    if (!archive_host::GetFileDate(*file, &date))
      throw EVtrlCompress("Cannot read the date of the file %s", {FileName});
    const int64_t size = file->Size();
    // The format's sizes and offsets are signed 32-bit; cutting the size would store a member
    // that can never be read back whole.
    if (size < 0 || size > std::numeric_limits<int32_t>::max())
      throw EVtrlCompress("The file %s is too large to be stored in an archive", {FileName});
    FileDate = date;
    FileSize = static_cast<int32_t>(size);
  }
  std::string version = archive_host::FileVersionText(FileName);
  if (version.size() > static_cast<size_t>(archive_layout::kMaxVersionLength))
    version.resize(archive_layout::kMaxVersionLength);
  Version = version;
}

bool TFileHeader::IsValid() const {
  for (unsigned char c : FileName)
    if (!IsBlankOrControl(c)) return true;
  return false;
}

TFileHeader& TFileHeaders::GetFileHeaders(int32_t index) const {
  if (index < 0 || index >= Count())
    throw EVtrlCompress("%d is an invalid TFileHeader index in TFileHeaders.GetFileHeaders",
                        {index});
  return *items_[static_cast<size_t>(index)];
}

void TFileHeaders::Add(std::unique_ptr<TFileHeader> header) {
  if (!header || !header->IsValid()) throw EVtrlCompress("Tried to add an invalid file header");
  // emplace keeps an earlier header of the same name: the first one is the one found.
  firstByName_.emplace(NameKey(header->FileName), Count());
  items_.push_back(std::move(header));
}

void TFileHeaders::Clear() {
  items_.clear();
  firstByName_.clear();
}

void TFileHeaders::AddFiles(const std::vector<std::string>& entries, bool keep) {
  if (!keep) Clear();
  int32_t position = 0;
  for (const std::string& entry : entries) {
    ++position;
    auto header = std::make_unique<TFileHeader>();
    header->BuildFromFile(entry);
    header->Number = position;
    Add(std::move(header));
  }
}

int32_t TFileHeaders::IndexOfName(const std::string& entry) const {
  const auto it = firstByName_.find(NameKey(FirstField(entry)));
  return it == firstByName_.end() ? -1 : it->second;
}

void TFileHeaders::LoadFromStream(TStream& stream, int64_t base) {
  Clear();
  stream.SetPosition(base);
  uint8_t prefix[archive_layout::kPrefixSize];
  constexpr const char* kReadCount = "Could not read the file header count for the compressed file";
  if (archive_host::ReadSome(stream, prefix, 4, kReadCount, "") != 4 ||
      archive_host::ReadSome(stream, prefix + 4, 1, kReadCount, "") != 1)
    throw EVtrlCompress(kReadCount);
  const archive_layout::Prefix fields = archive_layout::DecodePrefix(prefix);
  MultiPartition = fields.MultiPartition;
  if (fields.Count <= 0) return;

  // Headers never overlap, so a count the file cannot hold is damage; refusing it up front keeps
  // a huge count from running a long loop over a short file.
  const int64_t room = stream.Size() - base - archive_layout::kPrefixSize;
  if (room < static_cast<int64_t>(fields.Count) * archive_layout::kHeaderSize)
    throw EVtrlCompress(kReadHeaders);

  int64_t p = stream.Position();
  for (int32_t i = 0; i < fields.Count; ++i) {
    stream.SetPosition(p);
    auto header = std::make_unique<TFileHeader>();
    header->LoadFromStream(stream);
    // Both layouts put every header after the previous one; a chain that goes back or stands
    // still would loop over the same headers.
    const int64_t next = base + header->NextHeader;
    if (i + 1 < fields.Count && next < p + archive_layout::kHeaderSize)
      throw EVtrlCompress(kReadHeaders);
    p = next;
    Add(std::move(header));
  }
}

void TFileHeaders::SaveToStream(TStream& stream) {
  stream.SetPosition(0);
  const auto prefix = archive_layout::EncodePrefix(Count(), MultiPartition);
  if (stream.Write(prefix.data(), 4) != 4 || stream.Write(prefix.data() + 4, 1) != 1)
    throw archive_host::SystemError(kWriteHeaders);
  if (MultiPartition == 0) return;
  for (auto& header : items_) {
    header->NextHeader = static_cast<int32_t>(stream.Position() + archive_layout::kHeaderSize);
    header->SaveToStream(stream);
  }
}

void TFileHeaders::SumSizes(TlzhFileStats& stats) const {
  int64_t compressed = 0, size = 0;
  for (const auto& header : items_) {
    compressed += header->CompressedSize;
    size += header->FileSize;
  }
  // The record's totals are signed 32-bit; a table of damaged sizes wraps as the field does.
  stats.TotalCompressedSize = static_cast<int32_t>(static_cast<uint32_t>(compressed));
  stats.TotalSize = static_cast<int32_t>(static_cast<uint32_t>(size));
}

void TFileHeaders::SumTotals(TlzhFileStats& stats) const {
  stats.TotalDone = 0;
  stats.TotalPercent = 0;
  stats.MemberDone = false;
  SumSizes(stats);
  stats.TotalRatio = PercentByte(stats.TotalCompressedSize, stats.TotalSize);
}

}  // namespace vantrell
