// Installation records in the registry (see InstallRecords.h for the layout).
//
// Every registry change of the store is its own transaction, so a record cannot be written in one
// step. The creation writes the values one by one and, when one of them fails, deletes the key it
// made: a record is either whole or absent. A lookup skips records that lack one of the values it
// identifies by, so even a record left half-written by a killed process does no harm.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/InstallRecords.h"
#include "framework/Exception.h"
#include "framework/Format.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_API.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace {

using namespace platform;

struct ExecutableIdentity {
  double date = 0;
  int32_t size = 0;
};

bool ReadIdentity(const std::string& file, ExecutableIdentity& identity) {
  UniqueHandle handle(
      CreateFile(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
  if (!handle) return false;
  int64_t size = 0;
  FILETIME lastWrite{};
  if (!GetFileSizeEx(handle.Get(), &size) ||
      !GetFileTime(handle.Get(), nullptr, nullptr, &lastWrite))
    return false;
  TDateTime date = 0;
  if (!TryDateTimeFromFileTime(lastWrite, &date)) return false;
  identity.date = date;
  identity.size = static_cast<int32_t>(size);  // the record keeps a 32-bit size
  return true;
}

bool Identifies(TvtrlRegistry& reg, const ExecutableIdentity& identity) {
  try {
    reg.ReadString("Path");  // a record without its path is not whole
    const double date = reg.ReadFloat("CreationDate");
    const int32_t size = reg.ReadInteger("Size");
    return std::fabs(date - identity.date) < kRecordDateTolerance && size == identity.size;
  } catch (const ERegistryException&) {
    return false;
  }
}

// Writes the values of a new record into the open key; false when one fails.
bool WriteNewRecord(TvtrlRegistry& reg, const TInstallRecordQuery& query,
                    const ExecutableIdentity& identity) {
  try {
    reg.WriteString("Path", query.executable);
    reg.WriteFloat("LastRunDate", query.runClock);
    reg.WriteFloat("CreationDate", identity.date);
    reg.WriteInteger("Size", identity.size);
    if (!query.selfExtract.empty()) reg.WriteString("SelfExtract", query.selfExtract);
    return true;
  } catch (const ERegistryException&) {
    return false;
  }
}

// Closes the current key with a flush, so the record is on disk when the caller goes on.
void CloseFlushed(TvtrlRegistry& reg) {
  reg.SetLazyWrite(false);
  reg.CloseKey();
}

}  // namespace

std::string FindInstallRecord(const TInstallRecordQuery& query) {
  ExecutableIdentity identity;
  if (!ReadIdentity(query.executable, identity)) return {};

  const std::string parent = kInstallRecordsKey;
  TvtrlRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // A lookup that may not make a record makes no key either: a program that only looked (at
  // design time, or a run that never started) leaves the registry as it found it.
  if (!reg.OpenKey(parent, query.create)) return {};
  const std::vector<std::string> names = reg.KeyNames();
  reg.CloseKey();

  for (const std::string& name : names) {
    const std::string key = parent + "\\" + name;
    if (!reg.OpenKey(key, false)) continue;
    if (!Identifies(reg, identity)) {
      reg.CloseKey();
      continue;
    }
    try {
      reg.WriteFloat("LastRunDate", query.runClock);
      reg.WriteString("Path", query.executable);
    } catch (const ERegistryException&) {
      return {};
    }
    CloseFlushed(reg);
    return key;
  }

  if (!query.create) return {};
  auto used = [&](const std::string& candidate) {
    for (const std::string& name : names)
      if (SameText(name, candidate)) return true;
    return false;
  };
  for (int32_t n = 0;; ++n) {
    const std::string name = Format("Install%d", {n});
    if (used(name)) continue;
    const std::string key = parent + "\\" + name;
    if (!reg.OpenKey(key, true)) return {};
    if (!WriteNewRecord(reg, query, identity)) {
      reg.CloseKey();
      reg.DeleteKey(key);
      return {};
    }
    CloseFlushed(reg);
    return key;
  }
}

void RemoveInstallRecord(const std::string& recordKey) {
  if (recordKey.empty()) return;
  // A damaged registry database raises from every call; the removal ends then with what it got
  // done, since it runs where a failure can no longer be helped (the end of an installation).
  try {
    TvtrlRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(recordKey, false)) return;
    const std::vector<std::string> subkeys = reg.KeyNames();
    reg.CloseKey();
    for (const std::string& name : subkeys) {
      const std::string key = recordKey + "\\" + name;
      if (reg.OpenKey(key, false)) {
        try {
          const std::string localFile = reg.ReadString("LocalFile");
          if (!IsBlank(localFile)) {
            DeleteFile(localFile);
            // A fetched copy's name was reserved in the temporary folder; it is free again.
            ReleaseTempFileName(localFile);
          }
        } catch (const ERegistryException&) {
          // a "LocalFile" of another type names no file
        }
        reg.CloseKey();
      }
      reg.DeleteKey(key);
    }
    reg.DeleteKey(recordKey);
    for (const char* parent : {kInstallRecordsKey, kVantrellSoftwareKey}) {
      if (!reg.OpenKey(parent, false)) return;
      const bool empty = !reg.HasSubKeys();
      reg.CloseKey();
      if (empty) reg.DeleteKey(parent);
    }
  } catch (const Exception&) {
  }
}

TVtrlLanguage ReadLanguage(const std::string& recordKey) {
  const TVtrlLanguage fallback =
      GlobalTranslator ? GlobalTranslator->TranslateIntoLanguage() : vlUser;
  try {
    const auto value = static_cast<uint8_t>(
        ReadRegistryInteger(rrLocalMachine, recordKey, "Language", fallback));
    // A byte that names no language is as good as a missing value.
    return value <= vlVietnamese ? static_cast<TVtrlLanguage>(value) : fallback;
  } catch (const Exception&) {
    return fallback;
  }
}

void SaveLanguage(const std::string& recordKey) {
  if (!GlobalTranslator) return;
  WriteRegistryInteger(rrLocalMachine, recordKey, "Language",
                       GlobalTranslator->TranslateIntoLanguage());
}

}  // namespace vantrell
