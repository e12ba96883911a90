/*
 * Wraps the platform's registry calls in an object that holds a root key and at most one open
 * current key. A key path starting with a backslash is taken from the root; another is taken from
 * the current key, or from the root when none is open. Value methods work on the current key, so
 * OpenKey or OpenKeyReadOnly comes first. Result codes pass through Check, which separates
 * ordinary failures from a damaged registry. The typed readers and writers convert between C++
 * values and the stored bytes, mostly through GetData and PutData.
 */
#include "framework/Registry.h"

#include <cstring>

#include "framework/Strings.h"

namespace vantrell {

using namespace platform;

namespace {

// Types not listed become rdUnknown, which the typed readers refuse.
TRegDataType DataTypeOf(DWORD type) {
  switch (type) {
    case REG_SZ:
      return rdString;
    case REG_EXPAND_SZ:
      return rdExpandString;
    case REG_DWORD:
      return rdInteger;
    case REG_BINARY:
      return rdBinary;
    default:
      return rdUnknown;
  }
}

std::string Quoted(const char* format, const std::string& name) { return Format(format, {name}); }

}  // namespace

TRegistry::TRegistry() = default;

TRegistry::TRegistry(REGSAM access) : access_(access) {}

TRegistry::~TRegistry() {
  // A destructor must not raise: a flush that fails here is lost like any lazy write.
  if (currentKey_ != 0) {
    if (!lazyWrite_) RegFlushKey(currentKey_);
    RegCloseKey(currentKey_);
  }
}

// Ordinary failures, such as a missing key, come back as false for the caller to interpret. It
// raises only for a corrupt registry or an I/O failure, and then only if RegistryProblem gives a
// text.
bool TRegistry::Check(LONG code) {
  if (code == ERROR_SUCCESS) return true;
  if (code == static_cast<LONG>(ERROR_REGISTRY_CORRUPT) ||
      code == static_cast<LONG>(ERROR_REGISTRY_IO_FAILED)) {
    std::string problem = RegistryProblem();
    if (!problem.empty()) throw ERegistryException(problem);
  }
  return false;
}

void TRegistry::SetRootKey(HKEY value) {
  // The current key belongs to the old root, so it is closed before the root changes. If the flush
  // in CloseKey raises, the old root stays set.
  CloseKey();
  rootKey_ = value;
}

void TRegistry::CloseKey() {
  if (currentKey_ == 0) return;
  HKEY key = currentKey_;
  // The fields are cleared first, so if Check raises below, the object already counts as closed
  // and the destructor does not close the handle again.
  currentKey_ = 0;
  currentPath_.clear();
  LONG flushed = lazyWrite_ ? ERROR_SUCCESS : RegFlushKey(key);
  RegCloseKey(key);
  // Checked last, so that a failed flush cannot keep the handle from being closed.
  Check(flushed);
}

bool TRegistry::IsRelative(const std::string& key) const { return key.empty() || key[0] != '\\'; }

HKEY TRegistry::GetBaseKey(bool relative) const {
  return (currentKey_ == 0 || !relative) ? rootKey_ : currentKey_;
}

void TRegistry::ChangeKey(HKEY value, const std::string& path) {
  // Take the new key before the old one is flushed, so that a failing flush cannot leak it.
  HKEY old = currentKey_;
  currentKey_ = value;
  currentPath_ = path;
  if (old == 0) return;
  LONG flushed = lazyWrite_ ? ERROR_SUCCESS : RegFlushKey(old);
  RegCloseKey(old);
  // If this raises, the new key is already the current one.
  Check(flushed);
}

bool TRegistry::CreateKey(const std::string& key) {
  bool relative = IsRelative(key);
  // "\Software\App" becomes "Software\App", opened from the root.
  std::string path = relative ? key : key.substr(1);
  HKEY created = 0;
  if (!Check(RegCreateKeyEx(GetBaseKey(relative), path, access_, &created)))
    throw ERegistryException(Format("Failed to create key %s", {key}));
  // Creating a key does not make it current; only OpenKey and OpenKeyReadOnly do that.
  RegCloseKey(created);
  return true;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  bool relative = IsRelative(key);
  std::string path = relative ? key : key.substr(1);
  HKEY opened = 0;
  // An empty path names the base key itself, so it is opened even when canCreate is set.
  LONG code = (!canCreate || path.empty())
                  ? RegOpenKeyEx(GetBaseKey(relative), path, 0, access_, &opened)
                  : RegCreateKeyEx(GetBaseKey(relative), path, access_, &opened);
  // The current key and path stay as they were when opening fails.
  if (!Check(code)) return false;
  // Must come before ChangeKey, which overwrites currentPath_. With "Software" open, opening "App"
  // records "Software\App"; with no key open the path stands alone.
  if (relative && currentKey_ != 0) path = currentPath_ + "\\" + path;
  ChangeKey(opened, path);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  bool relative = IsRelative(key);
  std::string path = relative ? key : key.substr(1);
  HKEY opened = 0;
  // Asks for KEY_READ instead of access_ and never creates the key.
  if (!Check(RegOpenKeyEx(GetBaseKey(relative), path, 0, KEY_READ, &opened))) return false;
  if (relative && currentKey_ != 0) path = currentPath_ + "\\" + path;
  ChangeKey(opened, path);
  return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
  bool relative = IsRelative(key);
  std::string path = relative ? key : key.substr(1);
  HKEY base = GetBaseKey(relative);
  // Windows NT refuses to delete a key with subkeys, so the tree goes first, deepest keys first.
  HKEY opened = 0;
  if (Check(RegOpenKeyEx(base, path, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &opened))) {
    std::vector<std::string> names;
    // The names are collected before any deletion, so the enumeration does not run over a changing
    // key.
    RegEnumKeyNames(opened, &names);
    for (const std::string& name : names) {
      TRegistry child(access_);
      // The child has no current key, so the subkey name resolves against opened. It only borrows
      // that handle: its destructor closes currentKey_, not the root.
      child.rootKey_ = opened;
      child.DeleteKey(name);
    }
    RegCloseKey(opened);
  }
  // Runs even if the key could not be opened above, and its result alone decides the answer; the
  // results of the subkey deletions are not looked at.
  return Check(RegDeleteKey(base, path));
}

bool TRegistry::KeyExists(const std::string& key) {
  bool relative = IsRelative(key);
  std::string path = relative ? key : key.substr(1);
  HKEY opened = 0;
  if (!Check(RegOpenKeyEx(GetBaseKey(relative), path, 0, KEY_READ, &opened))) return false;
  RegCloseKey(opened);
  return true;
}

bool TRegistry::DeleteValue(const std::string& name) {
  return Check(RegDeleteValue(currentKey_, name));
}

bool TRegistry::GetDataInfo(const std::string& name, TRegDataInfo& info) {
  // Reset first, so a failed query does not leave the caller's old contents.
  info = TRegDataInfo{};
  DWORD type = REG_NONE;
  std::string data;
  if (!Check(RegQueryValueEx(currentKey_, name, &type, &data))) return false;
  info.RegData = DataTypeOf(type);
  info.DataSize = static_cast<int32_t>(data.size());
  return true;
}

bool TRegistry::ValueExists(const std::string& name) {
  TRegDataInfo info;
  return GetDataInfo(name, info);
}

int32_t TRegistry::GetDataSize(const std::string& name) {
  TRegDataInfo info;
  // -1 marks a value that cannot be read, as distinct from 0 for one that is present but empty.
  return GetDataInfo(name, info) ? info.DataSize : -1;
}

TRegDataType TRegistry::GetDataType(const std::string& name) {
  TRegDataInfo info;
  // rdUnknown covers both an unreadable value and one of an unlisted type; ValueExists tells them
  // apart.
  return GetDataInfo(name, info) ? info.RegData : rdUnknown;
}

bool TRegistry::GetKeyInfo(TRegKeyInfo& info) {
  info = TRegKeyInfo{};
  RegKeyInfo raw;
  if (!Check(RegQueryInfoKey(currentKey_, &raw))) return false;
  info.NumSubKeys = static_cast<int32_t>(raw.subKeys);
  info.MaxSubKeyLen = static_cast<int32_t>(raw.maxSubKeyLen);
  info.NumValues = static_cast<int32_t>(raw.values);
  // The names shift here: MaxValueLen is the longest value name, while MaxDataLen takes
  // raw.maxValueLen, the largest data.
  info.MaxValueLen = static_cast<int32_t>(raw.maxValueNameLen);
  info.MaxDataLen = static_cast<int32_t>(raw.maxValueLen);
  return true;
}

bool TRegistry::HasSubKeys() {
  TRegKeyInfo info;
  return GetKeyInfo(info) && info.NumSubKeys > 0;
}

std::vector<std::string> TRegistry::KeyNames() {
  std::vector<std::string> names;
  // With no key open the result is an empty list, not an error.
  if (currentKey_ != 0) Check(RegEnumKeyNames(currentKey_, &names));
  return names;
}

std::vector<std::string> TRegistry::ValueNames() {
  std::vector<std::string> names;
  if (currentKey_ != 0) Check(RegEnumValueNames(currentKey_, &names));
  return names;
}

void TRegistry::GetKeyNames(TStrings& list) {
  // Read before the list is touched, so if the enumeration raises, the list keeps its lines and no
  // BeginUpdate is left without its EndUpdate.
  std::vector<std::string> names = KeyNames();
  list.BeginUpdate();
  list.Clear();
  for (const std::string& n : names) list.Add(n);
  list.EndUpdate();
}

void TRegistry::GetValueNames(TStrings& list) {
  std::vector<std::string> names = ValueNames();
  list.BeginUpdate();
  list.Clear();
  for (const std::string& n : names) list.Add(n);
  list.EndUpdate();
}

// The Write methods end here, and a failed write raises instead of returning false.
void TRegistry::PutData(const std::string& name, DWORD type, const std::string& data) {
  if (!Check(RegSetValueEx(currentKey_, name, type, data)))
    throw ERegistryException(Quoted("Failed to set data for '%s'", name));
}

// Unlike ReadString, raises when the value is missing. A caller that accepts a single type passes
// it twice.
std::string TRegistry::GetData(const std::string& name, TRegDataType expected,
                               TRegDataType alternative) {
  DWORD type = REG_NONE;
  std::string data;
  if (!Check(RegQueryValueEx(currentKey_, name, &type, &data)))
    throw ERegistryException(Quoted("Failed to get data for '%s'", name));
  TRegDataType got = DataTypeOf(type);
  if (got != expected && got != alternative)
    throw ERegistryException(Quoted("Invalid data type for '%s'", name));
  return data;
}

std::string TRegistry::ReadString(const std::string& name) {
  DWORD type = REG_NONE;
  std::string data;
  LONG code = RegQueryValueEx(currentKey_, name, &type, &data);
  if (!Check(code)) return std::string();  // missing (or no key open) reads as empty
  TRegDataType got = DataTypeOf(type);
  if (got != rdString && got != rdExpandString)
    throw ERegistryException(Quoted("Invalid data type for '%s'", name));
  // Data written by other programs may carry the terminating zero of the Windows form.
  size_t end = data.find('\0');
  // Cuts at the first zero byte, so "abc" followed by a zero and anything else reads as "abc".
  if (end != std::string::npos) data.resize(end);
  return data;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  PutData(name, REG_SZ, value);
}

void TRegistry::WriteExpandString(const std::string& name, const std::string& value) {
  PutData(name, REG_EXPAND_SZ, value);
}

int32_t TRegistry::ReadInteger(const std::string& name) {
  std::string data = GetData(name, rdInteger, rdInteger);
  if (data.size() != 4) throw ERegistryException(Quoted("Invalid data type for '%s'", name));
  // Lowest byte first, whatever the host's order: the bytes 02 01 00 00 give 258. The unsigned
  // casts stop a high byte from spreading its sign.
  uint32_t v = static_cast<uint8_t>(data[0]) |
               static_cast<uint32_t>(static_cast<uint8_t>(data[1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(data[2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(data[3])) << 24;
  return static_cast<int32_t>(v);
}

void TRegistry::WriteInteger(const std::string& name, int32_t value) {
  // Unsigned, so the shifts are well defined for negative values: -2 is stored as FE FF FF FF, and
  // ReadInteger turns it back into -2.
  uint32_t v = static_cast<uint32_t>(value);
  std::string data{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                   static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
  PutData(name, REG_DWORD, data);
}

// Any nonzero integer reads as true; a missing value raises rather than reading as false.
bool TRegistry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }

void TRegistry::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

double TRegistry::ReadFloat(const std::string& name) {
  std::string data = GetData(name, rdBinary, rdBinary);
  if (data.size() != sizeof(double))
    throw ERegistryException(Quoted("Invalid data type for '%s'", name));
  double value;
  // The bytes are copied as they lie in memory, so the stored form follows the host's layout of a
  // double. The size check above keeps the copy within the data.
  std::memcpy(&value, data.data(), sizeof value);
  return value;
}

void TRegistry::WriteFloat(const std::string& name, double value) {
  std::string data(sizeof value, '\0');
  std::memcpy(data.data(), &value, sizeof value);
  PutData(name, REG_BINARY, data);
}

std::string TRegistry::ReadBinaryData(const std::string& name) {
  // Zero bytes are kept, unlike in ReadString.
  return GetData(name, rdBinary, rdBinary);
}

void TRegistry::WriteBinaryData(const std::string& name, const std::string& data) {
  PutData(name, REG_BINARY, data);
}

}  // namespace vantrell
