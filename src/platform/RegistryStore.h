// The machine's registry: keys and values kept in the SQLite database `registry.db` of the machine
// directory, behind Windows-style calls.
//
// Semantics, as the library expects them of a Windows NT registry:
// - Six predefined roots (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
//   HKEY_CURRENT_CONFIG, HKEY_DYN_DATA). HKEY_PERFORMANCE_DATA is a valid handle with no keys and
//   no values below it: opening a subkey answers ERROR_FILE_NOT_FOUND, creating one or writing a
//   value ERROR_ACCESS_DENIED.
// - Key and value names are compared without regard to ASCII case and keep the case they were
//   created with. Subkeys enumerate sorted without regard to case; values in creation order
//   (replacing a value keeps its place).
// - Values are typed byte strings (REG_SZ text is stored without a terminating zero).
// - A key that still has subkeys cannot be deleted (ERROR_ACCESS_DENIED).
// - A key may be marked read-only (RegSetKeyReadOnly): opening it with any right beyond KEY_READ
//   answers ERROR_ACCESS_DENIED, as for a user without write access; it still opens for reading.
// - Every changing call is one transaction; a process killed in the middle leaves the store as
//   before the call. A RegistryTransaction makes a series of calls one transaction. Many processes may use one store at once (WAL journal, busy timeout).
// - RegFlushKey makes everything committed so far durable on disk (the write-ahead log is synced).
//
// Sub key paths are backslash-separated names relative to the given key. An empty path means the
// key itself; one trailing backslash is ignored, as Windows does. A leading backslash or an empty
// name inside the path answers ERROR_BAD_PATHNAME; a key name longer than 255 characters
// ERROR_INVALID_PARAMETER (the Windows limit). Value names may hold any character, backslashes
// included, up to 16383 characters.
//
// Errors: every call answers ERROR_SUCCESS or a Windows error code (and leaves it as the last
// error as well). A database that cannot be opened, is not a registry database or is damaged
// answers ERROR_REGISTRY_CORRUPT (or ERROR_REGISTRY_IO_FAILED when the file cannot be opened at
// all) on every call; RegistryProblem() then gives a sentence that names the file. The store never
// replaces or resets a database it cannot read. A store kept locked by other processes for more
// than 30 seconds answers ERROR_BUSY. Tests fail the n-th commit through the host-call seam
// (FaultKind::kRegistryCommit, HostCalls.h): that call answers the fault's code and stores nothing.
//
// Handles belong to the process that opened them. A child made by fork() must not use handles of
// its parent; it opens its own (the store notices the fork and opens a fresh connection).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Errors.h"

namespace vantrell::platform {

using HKEY = uintptr_t;
using REGSAM = DWORD;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

// Access rights.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM DELETE_ACCESS = 0x00010000;  // the standard right DELETE
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM WRITE_DAC = 0x00040000;
inline constexpr REGSAM WRITE_OWNER = 0x00080000;
inline constexpr REGSAM KEY_READ =
    READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
inline constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;

// Dispositions of RegCreateKeyEx.
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr size_t kMaxKeyNameLength = 255;
inline constexpr size_t kMaxValueNameLength = 16383;

// The figures RegQueryInfoKey gives.
struct RegKeyInfo {
  DWORD subKeys = 0;
  DWORD maxSubKeyLen = 0;
  DWORD values = 0;
  DWORD maxValueNameLen = 0;
  DWORD maxValueLen = 0;
};

// Opens an existing key. ERROR_FILE_NOT_FOUND when a key of the path is missing,
// ERROR_ACCESS_DENIED when the key is read-only and `sam` asks for more than KEY_READ,
// ERROR_INVALID_HANDLE for a handle that is not open.
LONG RegOpenKeyEx(HKEY key, std::string_view subKey, DWORD options, REGSAM sam, HKEY* result);
// Opens a key, creating it and any missing key on its path. `disposition` (may be null) tells
// which happened. ERROR_ACCESS_DENIED when a key to create lies below a read-only key, or when the
// key is read-only and `sam` asks for more than KEY_READ.
LONG RegCreateKeyEx(HKEY key, std::string_view subKey, REGSAM sam, HKEY* result,
                    DWORD* disposition = nullptr);
// Closes a handle; closing a predefined root is a no-op. ERROR_INVALID_HANDLE for others.
LONG RegCloseKey(HKEY key);
// Deletes a key without subkeys, with its values (an empty `subKey` deletes the handle's own
// key). ERROR_FILE_NOT_FOUND when missing, ERROR_ACCESS_DENIED when it has subkeys, is read-only
// or is a root. Handles still open on it answer ERROR_KEY_DELETED afterwards.
LONG RegDeleteKey(HKEY key, std::string_view subKey);
// Deletes one value. ERROR_FILE_NOT_FOUND when missing; ERROR_ACCESS_DENIED without KEY_SET_VALUE.
LONG RegDeleteValue(HKEY key, std::string_view valueName);
// Reads one value: its type and bytes (either may be null). ERROR_FILE_NOT_FOUND when missing;
// ERROR_ACCESS_DENIED without KEY_QUERY_VALUE.
LONG RegQueryValueEx(HKEY key, std::string_view valueName, DWORD* type, std::string* data);
// Creates or replaces one value. ERROR_ACCESS_DENIED without KEY_SET_VALUE; a failed commit
// answers its error code and leaves the previous value.
LONG RegSetValueEx(HKEY key, std::string_view valueName, DWORD type, std::string_view data);
// The name of the index-th subkey in sorted order; ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKeyEx(HKEY key, DWORD index, std::string* name);
// The index-th value in creation order; ERROR_NO_MORE_ITEMS past the end. Any output may be null.
LONG RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type = nullptr,
                  std::string* data = nullptr);
LONG RegQueryInfoKey(HKEY key, RegKeyInfo* info);
// Makes every committed change durable on disk.
LONG RegFlushKey(HKEY key);

// All subkey names (sorted) or value names (in creation order) in one call: what a loop of
// RegEnumKeyEx / RegEnumValue gives, without a query per index.
LONG RegEnumKeyNames(HKEY key, std::vector<std::string>* names);
LONG RegEnumValueNames(HKEY key, std::vector<std::string>* names);

// Marks an existing key read-only (or writable again), as a key without write access for the
// user. For tests and the machine tool. ERROR_FILE_NOT_FOUND when the key is missing.
LONG RegSetKeyReadOnly(HKEY key, std::string_view subKey, bool readOnly);

// The full path of the database of the current machine.
std::string RegistryDatabasePath();
// A sentence about the last failure of the database itself (cannot open, not a registry database,
// damaged), naming the file; empty when there has been none.
std::string RegistryProblem();
// How many key handles of the process are open (the roots do not count): tests check that every
// path closed what it opened.
size_t OpenRegistryKeyCount();
// Closes the process's connection and every open handle (they answer ERROR_INVALID_HANDLE
// afterwards). The next call opens the database of the then current machine; tests call it when
// they switch machines.
void RegistryShutdown();

// The root handle for a name of the REGEDIT4 text form ("HKEY_LOCAL_MACHINE") or its short form
// ("HKLM"), without regard to case; 0 when unknown. RegistryRootName gives the long name.
HKEY RegistryRootFromName(std::string_view name);
std::string RegistryRootName(HKEY root);

// Lets several calls read from one snapshot of the store, taking its file locks once: for short
// sequences such as "open the key, test the value, read it". A changing call inside the scope ends
// the snapshot first (and later reads start a fresh one), so writes always see the latest state.
// Keep scopes short: a snapshot held open keeps the journal from being folded into the database.
class RegistryReadScope {
 public:
  RegistryReadScope();
  ~RegistryReadScope();
  RegistryReadScope(const RegistryReadScope&) = delete;
  RegistryReadScope& operator=(const RegistryReadScope&) = delete;
};

// Makes the changing calls made while it is open one transaction: they are all stored when
// Commit succeeds, and none of them when it fails, is never reached, or the process dies first.
// Each call inside still succeeds or fails as a whole, and reads inside see the changes so far.
// It holds the store's write lock until it ends, so other processes wait (up to the busy
// timeout); keep it to one job such as an import. One per process at a time (a second answers
// ERROR_BUSY from Began). RegFlushKey belongs after Commit.
class RegistryTransaction {
 public:
  RegistryTransaction();
  ~RegistryTransaction();  // rolls back unless Commit succeeded
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;

  // ERROR_SUCCESS, or why it could not begin (the codes of the calls, ERROR_BUSY).
  LONG Began() const { return began_; }
  // Stores everything; answers the code of the failure otherwise (nothing is stored then).
  LONG Commit();

 private:
  LONG began_ = ERROR_SUCCESS;
  bool open_ = false;
};

namespace testing {
// Called inside every changing transaction after its statements and before its commit, so a test
// can kill the process exactly there. Null (the default) for none.
void SetRegistryBeforeCommitHook(std::function<void()> hook);
}  // namespace testing

}  // namespace vantrell::platform
