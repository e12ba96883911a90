// The framework's registry class TRegistry: one object walks the registry of the machine
// (platform/RegistryStore.h) from a root key through one current key at a time.
//
// State: the root key (default HKEY_CURRENT_USER), the current key (0 = none open), the current
// key path (without a leading backslash, empty when no key is open), the access the object opens
// keys with (default KEY_ALL_ACCESS) and LazyWrite (default true; when false, closing a key
// flushes it to disk first). Changing the root closes the current key.
//
// Key paths: a path starting with a backslash is absolute (taken from the root key, the backslash
// dropped); any other path is relative (taken from the current key when one is open, else from
// the root key).
//
// Errors: key operations answer false when the registry refuses; value operations raise
// ERegistryException: "Failed to get data for '%s'" (missing value, no key open),
// "Invalid data type for '%s'" (value of another type), "Failed to set data for '%s'" (write
// refused or failed). A registry database that is damaged or cannot be opened raises
// ERegistryException with the store's sentence naming the file, from every operation, so that a
// broken machine is never mistaken for missing keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/Exception.h"
#include "platform/RegistryStore.h"

namespace vantrell {

class TStrings;

using platform::HKEY;
using platform::REGSAM;

class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
  TRegDataType RegData = rdUnknown;
  int32_t DataSize = 0;
};

struct TRegKeyInfo {
  int32_t NumSubKeys = 0;
  int32_t MaxSubKeyLen = 0;
  int32_t NumValues = 0;
  int32_t MaxValueLen = 0;
  int32_t MaxDataLen = 0;
};

class TRegistry : public TObject {
  VANTRELL_CLASS(TRegistry, TObject)
 public:
  TRegistry();
  explicit TRegistry(REGSAM access);
  // Closes the current key (flushing it when LazyWrite is false).
  ~TRegistry() override;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return rootKey_; }
  // Closes the current key, then takes the new root.
  void SetRootKey(HKEY value);
  HKEY CurrentKey() const { return currentKey_; }
  const std::string& CurrentPath() const { return currentPath_; }
  bool LazyWrite() const { return lazyWrite_; }
  void SetLazyWrite(bool value) { lazyWrite_ = value; }
  REGSAM Access() const { return access_; }
  void SetAccess(REGSAM value) { access_ = value; }

  // Closes the current key when one is open; flushes it first when LazyWrite is false.
  void CloseKey();
  // Creates the key (and the missing keys above it) without opening it. Raises
  // ERegistryException "Failed to create key %s" when the registry refuses.
  bool CreateKey(const std::string& key);
  // Opens the key with Access (creating it when canCreate) and makes it the current key; the
  // current path follows (relative paths append to it). False when the registry refuses.
  virtual bool OpenKey(const std::string& key, bool canCreate);
  // As OpenKey without creating, with read access only.
  bool OpenKeyReadOnly(const std::string& key);
  // Deletes the key with every key below it; false when the key itself could not be deleted.
  virtual bool DeleteKey(const std::string& key);
  // Whether the key can be opened for reading.
  virtual bool KeyExists(const std::string& key);

  // Value operations on the current key.
  bool DeleteValue(const std::string& name);
  bool ValueExists(const std::string& name);
  // Answers false (and leaves `info` empty) when the value does not exist.
  bool GetDataInfo(const std::string& name, TRegDataInfo& info);
  // The size of the value's data in bytes, -1 when it does not exist.
  int32_t GetDataSize(const std::string& name);
  TRegDataType GetDataType(const std::string& name);
  bool HasSubKeys();
  bool GetKeyInfo(TRegKeyInfo& info);
  // Replace the list's lines with the subkey names (sorted without regard to case) or the value
  // names (in creation order) of the current key; empty when no key is open.
  void GetKeyNames(TStrings& list);
  void GetValueNames(TStrings& list);
  std::vector<std::string> KeyNames();
  std::vector<std::string> ValueNames();

  // A missing value reads as the empty string.
  std::string ReadString(const std::string& name);
  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  int32_t ReadInteger(const std::string& name);
  void WriteInteger(const std::string& name, int32_t value);
  bool ReadBool(const std::string& name);
  void WriteBool(const std::string& name, bool value);
  // Doubles are kept as 8 bytes of binary data.
  double ReadFloat(const std::string& name);
  void WriteFloat(const std::string& name, double value);
  std::string ReadBinaryData(const std::string& name);
  void WriteBinaryData(const std::string& name, const std::string& data);

 protected:
  // True unless the path starts with a backslash.
  virtual bool IsRelative(const std::string& key) const;
  // The key a path is taken from: the current key for a relative path when one is open, else the
  // root key.
  HKEY GetBaseKey(bool relative) const;
  // Closes the current key and takes `value` (already open) with its path.
  void ChangeKey(HKEY value, const std::string& path);
  // Takes `value` and its path as the current key WITHOUT closing the one held: for a derived
  // class that remembers the current key and puts it back itself.
  void SwapCurrentKey(HKEY value, const std::string& path) {
    currentKey_ = value;
    currentPath_ = path;
  }
  // Raises ERegistryException with the store's sentence when `code` says the database is broken;
  // answers whether the code is ERROR_SUCCESS otherwise.
  static bool Check(platform::LONG code);

 private:
  void PutData(const std::string& name, platform::DWORD type, const std::string& data);
  // Reads a value of one of the expected data types; raises as documented above.
  std::string GetData(const std::string& name, TRegDataType expected, TRegDataType alternative);

  HKEY rootKey_ = platform::HKEY_CURRENT_USER;
  HKEY currentKey_ = 0;
  std::string currentPath_;
  bool lazyWrite_ = true;
  REGSAM access_ = platform::KEY_ALL_ACCESS;
};

}  // namespace vantrell
