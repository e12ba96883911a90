/*
 * Turns records of file size, date, name and version into the bytes of the remote file list and
 * back. On the build side WriteRemoteFileList encodes the records and puts them on disk; on the
 * installation side ReadRemoteFileList loads and parses them, and ApplyRemoteFileList hands the
 * values to the matching install files. Both directions use the same field widths, so a change to
 * one must be made in the other.
 */
#include "engine/RemoteFileList.h"

#include <cstring>

#include "framework/FrameworkErrors.h"
#include "framework/Streams.h"
#include "i18n/cmp_TTranslator.h"
#include "model/cmp_TCustomInstallFile.h"
#include "platform/Files.h"
#include "platform/LittleEndian.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace p = platform;

namespace {

const char kNameTooLongMessage[] =
    "The install file %s cannot be listed in the remote file list: its name has %d characters, "
    "and the list holds at most 39";
const char kCreateMessage[] = "Cannot create the remote file list %s";
const char kWriteMessage[] = "Cannot write the remote file list %s";
const char kReadMessage[] = "Cannot read the remote list of files: %s";

// Offsets within one record. Each follows from the field before it: 16 + 40 gives 56 for the
// version, and 56 + 24 gives the record size of 80.
constexpr int kOffDate = 8;
constexpr int kOffName = 16;
constexpr int kOffVersion = 56;

// Starts at the highest byte, p[3], so the bytes 02 01 00 00 give 258. The cast to unsigned char
// keeps bytes from 80 hex up from spreading their sign.
int32_t GetInt32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return static_cast<int32_t>(v);
}

// Text of a zero-terminated field of `size` bytes, at most `limit` characters.
std::string FieldText(const char* p, size_t size, size_t limit) {
  const void* zero = std::memchr(p, 0, size);
  const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : size;
  return std::string(p, length < limit ? length : limit);
}

// Fills the field with zeros and copies at most size - 1 characters, so a terminating zero is
// there even for a text that is too long.
void PutField(std::string& out, const std::string& text, size_t size) {
  std::string field(size, '\0');
  std::memcpy(field.data(), text.data(), text.size() < size ? text.size() : size - 1);
  out += field;
}

}  // namespace

void CheckRemoteFileName(const std::string& name) {
  // The field's last byte is needed for the zero, so 39 characters pass and 40 do not.
  if (name.size() >= static_cast<size_t>(kRemoteFileNameField))
    throw IEInstall(kNameTooLongMessage, {name, static_cast<int64_t>(name.size())});
}

std::string EncodeRemoteFileList(const std::vector<TRemoteFileRecord>& records) {
  for (const TRemoteFileRecord& r : records) CheckRemoteFileName(r.Name);
  std::string out;
  out.reserve(4 + records.size() * kRemoteFileRecordSize);
  p::Put32(out, static_cast<uint32_t>(records.size()));
  for (const TRemoteFileRecord& r : records) {
    p::Put32(out, static_cast<uint32_t>(r.FileSize));
    p::Put32(out, 0);
    // The bits of the double are taken as an integer so that the low half can be written first.
    uint64_t date = 0;
    std::memcpy(&date, &r.FileDate, sizeof date);
    p::Put32(out, static_cast<uint32_t>(date));
    p::Put32(out, static_cast<uint32_t>(date >> 32));
    PutField(out, r.Name, kRemoteFileNameField);
    PutField(out, r.Version.substr(0, kRemoteFileMaxVersion), kRemoteFileVersionField);
  }
  return out;
}

void WriteRemoteFileList(const std::string& path, const std::vector<TRemoteFileRecord>& records) {
  const std::string bytes = EncodeRemoteFileList(records);
  bool written = false;
  {
    // The block ends before the deletion below, as a file opened without sharing cannot be deleted
    // while its handle is open.
    p::UniqueHandle file(p::CreateFile(path, p::GENERIC_WRITE, 0, p::CREATE_ALWAYS));
    if (!file) throw IEInstall(kCreateMessage, {path});
    p::DWORD done = 0;
    written = p::WriteFile(file.Get(), bytes.data(), static_cast<p::DWORD>(bytes.size()), &done) &&
              done == bytes.size();
  }
  if (!written) {
    p::DeleteFile(path);
    throw IEInstall(kWriteMessage, {path});
  }
}

std::vector<TRemoteFileRecord> ParseRemoteFileList(std::string_view bytes,
                                                   const std::string& sourceName) {
  if (bytes.size() < 4) throw IEInstall(kReadMessage, {sourceName});
  const int32_t count = GetInt32(bytes.data());
  std::vector<TRemoteFileRecord> records;
  // at never passes the end of bytes, because a full record was found before each step, so the
  // subtraction below cannot wrap. With a count of 2 and 100 bytes, the first record has 96 bytes
  // left and is read; the second has 16 and raises.
  size_t at = 4;
  for (int32_t i = 0; i < count; ++i, at += kRemoteFileRecordSize) {
    // Checked record by record, so a count the file cannot hold fails before anything is sized
    // by it.
    if (bytes.size() - at < static_cast<size_t>(kRemoteFileRecordSize))
      throw IEInstall(kReadMessage, {sourceName});
    const char* r = bytes.data() + at;
    TRemoteFileRecord record;
    record.FileSize = GetInt32(r);
    std::memcpy(&record.FileDate, r + kOffDate, sizeof record.FileDate);
    record.Name = FieldText(r + kOffName, kRemoteFileNameField, kRemoteFileNameField);
    record.Version = FieldText(r + kOffVersion, kRemoteFileVersionField, kRemoteFileMaxVersion);
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<TRemoteFileRecord> ReadRemoteFileList(const std::string& path) {
  std::string bytes;
  try {
    TFileStream file(path, fmOpenRead | fmShareDenyNone);
    bytes = file.ReadRest();
  } catch (const EStreamError&) {
    throw IEInstall(kReadMessage, {path});
  }
  // Outside the try, since a parse error already carries the path.
  return ParseRemoteFileList(bytes, path);
}

void ApplyRemoteFileList(const std::vector<TRemoteFileRecord>& records) {
  for (const TRemoteFileRecord& record : records) {
    for (int32_t i = 0; i < AllInstallFiles->Count(); ++i) {
      TCustomInstallFile* file = AllInstallFiles->Items(i);
      if (!SameText(file->Name(), record.Name)) continue;
      file->SetListedInfo(record.FileSize, record.FileDate, record.Version);
      break;
    }
  }
}

}  // namespace vantrell
