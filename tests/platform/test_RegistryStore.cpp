/*
 * Drives the registry store, an SQLite file in the scratch machine's folder, through its
 * Windows-style calls and compares error codes, names and bytes. Handles opened through the
 * fixture's helpers are kept in one list and closed at teardown. RegistryShutdown invalidates the
 * handles and lets go of the file, so tests call it, then clear the list, before they reopen,
 * damage or inspect the database. Tests with several processes fork; a child answers by exit code,
 * and the parent does the asserting.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/HostCalls.h"
#include "platform/Machine.h"
#include "platform/RegistryStore.h"
#include "support/FaultLoop.h"
#include "support/ScratchMachine.h"

namespace vantrell::platform {
namespace {

class RegistryStoreTest : public vantrell::testing::ScratchMachineTest {
 protected:
  // Closes what the helpers opened and removes the commit hook, so that nothing set by one test
  // reaches the next. Handles of deleted keys may be in the list too, so the results are not
  // checked.
  void TearDown() override {
    for (HKEY k : open_) RegCloseKey(k);
    testing::SetRegistryBeforeCommitHook(nullptr);
  }
  // Creates the key, or opens it if it exists. It uses EXPECT because a fatal assertion cannot be
  // used in a function that returns a value; after a failure the caller gets whatever the call
  // left in k.
  HKEY Create(HKEY root, const std::string& path, REGSAM sam = KEY_ALL_ACCESS) {
    HKEY k = 0;
    EXPECT_EQ(RegCreateKeyEx(root, path, sam, &k), ERROR_SUCCESS) << path;
    open_.push_back(k);
    return k;
  }
  // Hands back the error code instead of asserting, so tests can use it for refusals too. A handle
  // is remembered just on success.
  LONG Open(HKEY root, const std::string& path, REGSAM sam, HKEY* k) {
    LONG rc = RegOpenKeyEx(root, path, 0, sam, k);
    if (rc == ERROR_SUCCESS) open_.push_back(*k);
    return rc;
  }
  // A failed query is recorded as a test failure. Pass type when the stored type matters as well.
  static std::string Get(HKEY k, const std::string& name, DWORD* type = nullptr) {
    std::string data;
    EXPECT_EQ(RegQueryValueEx(k, name, type, &data), ERROR_SUCCESS) << name;
    return data;
  }
  // SQLite may keep "-wal" and "-shm" files beside this one; tests that replace or remove the
  // database remove those too.
  std::string DbPath() { return machine().Directory() + "/registry.db"; }

  // Has to be cleared after RegistryShutdown, since the handles in it are no longer valid then.
  std::vector<HKEY> open_;
};

// Children of fork() answer through their exit code; gtest assertions stay in the parent.
int WaitChild(pid_t pid) {
  // Folds the ways a child can end into one number. Exit codes go up to 255, so 1000 plus the
  // signal cannot be mistaken for one: SIGKILL, 9, gives 1009. A failed wait gives -1.
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RegistryStoreTest, NamesAreCaseInsensitiveCasePreservingAndOrdered) {
  HKEY k = Create(HKEY_LOCAL_MACHINE, "Software\\Demo");
  // Created out of order, so that a sorted listing cannot come from the order of creation.
  for (const char* sub : {"beta", "Alpha", "_under", "gamma", "ALPHA2"}) Create(k, sub);
  // A second handle, opened with other spelling, is used for most of the reading, so the answers
  // come from the key and not from the handle that wrote it.
  HKEY again = 0;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\demo", KEY_READ, &again), ERROR_SUCCESS);
  std::vector<std::string> names;
  ASSERT_EQ(RegEnumKeyNames(again, &names), ERROR_SUCCESS);
  // Sorted as Windows compares names: upper-cased, so "_" comes after the letters.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma", "_under"}));
  std::string name;
  ASSERT_EQ(RegEnumKeyEx(again, 1, &name), ERROR_SUCCESS);
  EXPECT_EQ(name, "ALPHA2");
  // Indexes run from 0 to 4 for five subkeys; the first one past the end stops an enumeration with
  // this code.
  EXPECT_EQ(RegEnumKeyEx(again, 5, &name), ERROR_NO_MORE_ITEMS);

  // Values: creation order, and replacing one keeps its place and its first spelling.
  ASSERT_EQ(RegSetValueEx(k, "Zed", REG_SZ, "1"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, "apple", REG_SZ, "2"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, "", REG_SZ, "default"), ERROR_SUCCESS);
  // Finds "Zed" despite the case and replaces its data. The listing below still shows "Zed" in
  // first place, while reading it gives "3".
  ASSERT_EQ(RegSetValueEx(k, "ZED", REG_SZ, "3"), ERROR_SUCCESS);
  ASSERT_EQ(RegEnumValueNames(again, &names), ERROR_SUCCESS);
  EXPECT_EQ(names, (std::vector<std::string>{"Zed", "apple", ""}));
  EXPECT_EQ(Get(again, "zed"), "3");
  DWORD type = 0;
  std::string data;
  ASSERT_EQ(RegEnumValue(again, 2, &name, &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(data, "default");
  EXPECT_EQ(RegEnumValue(again, 3, &name), ERROR_NO_MORE_ITEMS);
  RegKeyInfo info;
  ASSERT_EQ(RegQueryInfoKey(again, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.subKeys, 5u);
  // The longest subkey names, "ALPHA2" and "_under", have 6 characters, and the longest value
  // name, "apple", has 5. The longest data is "default" with 7 bytes, so no terminating zero is
  // counted.
  EXPECT_EQ(info.maxSubKeyLen, 6u);
  EXPECT_EQ(info.values, 3u);
  EXPECT_EQ(info.maxValueNameLen, 5u);
  EXPECT_EQ(info.maxValueLen, 7u);
}

TEST_F(RegistryStoreTest, ValuesKeepTypeAndBytesAndSurviveReopen) {
  HKEY k = Create(HKEY_CURRENT_USER, "Types");
  // The length is given because the bytes include zeros, at which a plain literal would end.
  const std::string binary("\0\x01\xff\0", 4);
  ASSERT_EQ(RegSetValueEx(k, "s", REG_SZ, "text"), ERROR_SUCCESS);
  // Little-endian bytes of the number 42, as a REG_DWORD is stored.
  ASSERT_EQ(RegSetValueEx(k, "d", REG_DWORD, std::string("\x2a\0\0\0", 4)), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, "b", REG_BINARY, binary), ERROR_SUCCESS);
  // Backslashes separate keys in a path, but in a value name they are ordinary characters.
  ASSERT_EQ(RegSetValueEx(k, "a\\b\\c", REG_EXPAND_SZ, "%x%"), ERROR_SUCCESS);
  // Empty data and the default value, also from views that point nowhere.
  ASSERT_EQ(RegSetValueEx(k, "empty", REG_BINARY, std::string_view()), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(k, std::string_view(), REG_SZ, ""), ERROR_SUCCESS);
  // A REG_DWORD is four bytes; five are refused. The next check goes one character over the limit
  // for value names.
  EXPECT_EQ(RegSetValueEx(k, "bad", REG_DWORD, "12345"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(k, std::string(kMaxValueNameLength + 1, 'v'), REG_SZ, ""),
            ERROR_INVALID_PARAMETER);

  RegistryShutdown();  // all handles gone; the data must come from the file
  open_.clear();
  // After the shutdown the old number is not a handle any more. That differs from
  // ERROR_KEY_DELETED, which means a live handle to a key that is gone.
  EXPECT_EQ(RegQueryValueEx(k, "s", nullptr, nullptr), ERROR_INVALID_HANDLE);
  HKEY r = 0;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, "types", KEY_READ, &r), ERROR_SUCCESS);
  DWORD type = 0;
  EXPECT_EQ(Get(r, "S", &type), "text");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(Get(r, "d", &type), std::string("\x2a\0\0\0", 4));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(Get(r, "b", &type), binary);
  EXPECT_EQ(Get(r, "A\\B\\C", &type), "%x%");
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(Get(r, "empty", &type), "");
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(Get(r, "", &type), "");
  EXPECT_EQ(type, REG_SZ);
  // Data is not asked for here: passing null makes the call a plain test of existence.
  EXPECT_EQ(RegQueryValueEx(r, "missing", &type, nullptr), ERROR_FILE_NOT_FOUND);
  // The roots are separate trees.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Types", 0, KEY_READ, &r), ERROR_FILE_NOT_FOUND);
}

// An empty path opens the root itself, and one trailing backslash is ignored. A leading backslash,
// or two in a row even at the end, makes the path malformed. A part may have up to 255 characters:
// 255 is merely not found, 256 is an invalid parameter.
TEST_F(RegistryStoreTest, KeyPathsAreCheckedAsWindowsDoes) {
  Create(HKEY_LOCAL_MACHINE, "A\\B");
  struct Case {
    std::string path;
    LONG open;
  } cases[] = {
      {"", ERROR_SUCCESS},
      {"A", ERROR_SUCCESS},
      {"A\\", ERROR_SUCCESS},
      {"a\\b", ERROR_SUCCESS},
      {"A\\C", ERROR_FILE_NOT_FOUND},
      {"\\A", ERROR_BAD_PATHNAME},
      {"A\\\\B", ERROR_BAD_PATHNAME},
      {"A\\B\\\\", ERROR_BAD_PATHNAME},
      {std::string(256, 'k'), ERROR_INVALID_PARAMETER},
      {std::string(255, 'k'), ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    HKEY k = 0;
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, c.path, KEY_READ, &k), c.open) << c.path;
  }
  HKEY k = 0;
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "X\\\\Y", KEY_ALL_ACCESS, &k), ERROR_BAD_PATHNAME);
  // The malformed path was refused before "X" was created, so no first part is left over.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "X", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  // The longest permitted name can also be created, not just looked up.
  Create(HKEY_LOCAL_MACHINE, std::string(255, 'k'));
  EXPECT_EQ(RegOpenKeyEx(12345, "", 0, KEY_READ, &k), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(12345), ERROR_INVALID_HANDLE);
  // Closing a predefined root succeeds, so callers need not treat roots differently from handles
  // they opened. A made-up number is refused.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

// A key with subkeys cannot be deleted; the caller has to remove them first, from the bottom up.
// Handles to a deleted key stay open but answer ERROR_KEY_DELETED to reading, writing and creating
// below it.
TEST_F(RegistryStoreTest, DeleteFollowsNtRules) {
  HKEY parent = Create(HKEY_LOCAL_MACHINE, "P");
  HKEY child = Create(parent, "Child");
  ASSERT_EQ(RegSetValueEx(child, "v", REG_SZ, "x"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "P"), ERROR_ACCESS_DENIED);  // has a subkey
  ASSERT_EQ(RegDeleteKey(parent, "child"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(child, "v", nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueEx(child, "v", REG_SZ, "y"), ERROR_KEY_DELETED);
  HKEY k = 0;
  EXPECT_EQ(RegCreateKeyEx(child, "Below", KEY_ALL_ACCESS, &k), ERROR_KEY_DELETED);
  // A new key of the same name is a different key: the stale handle does not reach it.
  HKEY fresh = Create(parent, "Child");
  // The new key starts empty: the value "v" went with the old one.
  EXPECT_EQ(RegEnumValue(fresh, 0, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegQueryValueEx(child, "v", nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKey(parent, "Nothing"), ERROR_FILE_NOT_FOUND);
  // An empty path names the key the handle stands for, here a root, which cannot be removed.
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);  // a root
  EXPECT_EQ(RegDeleteValue(fresh, "none"), ERROR_FILE_NOT_FOUND);
  // The codes the store answers read as sentences where the machine tool shows them.
  for (DWORD code : {ERROR_KEY_DELETED, ERROR_BUSY, ERROR_REGISTRY_CORRUPT, ERROR_REGISTRY_IO_FAILED})
    EXPECT_NE(SysErrorMessage(code).rfind("Error ", 0), 0u) << code;
}

// The mark refuses changes to the value, creation of subkeys and deletion, while reading still
// works. It is checked at the time of the write and not just on opening: k was opened with full
// access before the mark, is refused while it is set, and works again without reopening once it is
// lifted.
TEST_F(RegistryStoreTest, ReadOnlyKeysOpenForReadingOnly) {
  HKEY k = Create(HKEY_LOCAL_MACHINE, "Locked");
  ASSERT_EQ(RegSetValueEx(k, "v", REG_SZ, "old"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetKeyReadOnly(HKEY_LOCAL_MACHINE, "Locked", true), ERROR_SUCCESS);

  HKEY r = 0;
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Locked", KEY_READ, &r), ERROR_SUCCESS);
  EXPECT_EQ(Get(r, "v"), "old");
  HKEY w = 0;
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Locked", KEY_READ | KEY_WRITE, &w), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Locked", KEY_ALL_ACCESS, &w), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Locked", KEY_ALL_ACCESS, &w), ERROR_ACCESS_DENIED);
  // Asking for read access does not help, because creating the subkey changes the locked parent.
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Locked\\Sub", KEY_READ, &w), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueEx(r, "v", REG_SZ, "new"), ERROR_ACCESS_DENIED);  // handle lacks the right
  EXPECT_EQ(RegSetValueEx(k, "v", REG_SZ, "new"), ERROR_ACCESS_DENIED);  // opened before the mark
  EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Locked"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get(r, "v"), "old");

  ASSERT_EQ(RegSetKeyReadOnly(HKEY_LOCAL_MACHINE, "Locked", false), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueEx(k, "v", REG_SZ, "new"), ERROR_SUCCESS);
}

// This root can be named but stores nothing: lookups find nothing, and writing or creating is
// denied.
TEST_F(RegistryStoreTest, PerformanceDataHandleHoldsNothing) {
  HKEY k = 0;
  EXPECT_EQ(RegOpenKeyEx(HKEY_PERFORMANCE_DATA, "Anything", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCreateKeyEx(HKEY_PERFORMANCE_DATA, "Anything", KEY_ALL_ACCESS, &k),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueEx(HKEY_PERFORMANCE_DATA, "v", REG_SZ, "x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueEx(HKEY_PERFORMANCE_DATA, "v", nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  // Short and long names are accepted, and case does not matter. An unknown name gives 0, which
  // callers can test for because it is no root.
  EXPECT_EQ(RegistryRootFromName("hklm"), HKEY_LOCAL_MACHINE);
  EXPECT_EQ(RegistryRootFromName("HKEY_DYN_DATA"), HKEY_DYN_DATA);
  EXPECT_EQ(RegistryRootFromName("HKEY_NOWHERE"), 0u);
  EXPECT_EQ(RegistryRootName(HKEY_CURRENT_CONFIG), "HKEY_CURRENT_CONFIG");
}

// Every commit a change makes, failed in turn: the call reports the fault and the key holds the
// old value, or the call succeeds and it holds the new one.
TEST_F(RegistryStoreTest, FailedCommitsLeaveOldOrNewState) {
  // Created before the faults begin, so the commits failed below belong to the two calls under
  // test.
  HKEY k = Create(HKEY_LOCAL_MACHINE, "F");
  ASSERT_EQ(RegSetValueEx(k, "v", REG_SZ, "old"), ERROR_SUCCESS);
  HKEY created = 0;
  LONG create = ERROR_SUCCESS;
  LONG set = ERROR_SUCCESS;
  int fired = 0;
  ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
      FaultKind::kRegistryCommit, ERROR_DISK_FULL, 10,
      [&](int) {
        // Reset on each round, since the check closes it and a failed create may leave it as it
        // was.
        created = 0;
        create = RegCreateKeyEx(HKEY_LOCAL_MACHINE, "F\\New\\Deeper", KEY_ALL_ACCESS, &created);
        // If the create failed, the value is not written and set takes over its error. That way
        // set is ERROR_SUCCESS exactly when "new" was stored.
        set = create == ERROR_SUCCESS ? RegSetValueEx(k, "v", REG_SZ, "new") : create;
      },
      [&](int, bool faultFired) {
        if (created) RegCloseKey(created);
        HKEY probe = 0;
        // Looks for the middle key of the path. Both new keys have to appear in one step, so after
        // a failed create not even "F\New" may exist.
        LONG exists = RegOpenKeyEx(HKEY_LOCAL_MACHINE, "F\\New", 0, KEY_READ, &probe);
        if (probe) RegCloseKey(probe);
        if (create != ERROR_SUCCESS) {
          EXPECT_EQ(create, ERROR_DISK_FULL);
          EXPECT_EQ(exists, ERROR_FILE_NOT_FOUND) << "half a path created";
        }
        // Read back through the handle from before the fault, which has to stay usable after a
        // failed commit.
        EXPECT_EQ(Get(k, "v"), set == ERROR_SUCCESS ? "new" : "old");
        if (!faultFired) {
          EXPECT_EQ(set, ERROR_SUCCESS);
        } else if (set != ERROR_SUCCESS) {
          EXPECT_EQ(set, ERROR_DISK_FULL);
          // The create went through but the write did not, so the new keys are removed for the
          // next round to create again. The deeper one goes first, because a key with a subkey
          // cannot be deleted.
          RegDeleteKey(HKEY_LOCAL_MACHINE, "F\\New\\Deeper");
          RegDeleteKey(HKEY_LOCAL_MACHINE, "F\\New");
        }
      },
      &fired));
}

TEST_F(RegistryStoreTest, DamagedOrForeignDatabaseIsReportedNeverReset) {
  HKEY k = Create(HKEY_LOCAL_MACHINE, "Before");
  // Lets go of the database before the file is overwritten from outside.
  RegistryShutdown();
  open_.clear();
  const std::string garbage = "this is not a database, and it must stay exactly as it is\n";
  {
    // A log left beside the file could otherwise be applied by SQLite to the replaced database.
    std::filesystem::remove(DbPath() + "-wal");
    std::filesystem::remove(DbPath() + "-shm");
    std::ofstream(DbPath(), std::ios::binary | std::ios::trunc)
        << garbage << std::string(4096, 'x');
  }
  // Neither reading nor creating may start an empty registry over the unreadable file: that would
  // destroy what could perhaps still be recovered.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Before", 0, KEY_READ, &k), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "After", KEY_ALL_ACCESS, &k),
            ERROR_REGISTRY_CORRUPT);
  EXPECT_NE(RegistryProblem().find(DbPath()), std::string::npos) << RegistryProblem();
  EXPECT_NE(RegistryProblem().find("damaged"), std::string::npos) << RegistryProblem();
  RegistryShutdown();
  std::ifstream in(DbPath(), std::ios::binary);
  std::stringstream kept;
  kept << in.rdbuf();
  // Compared byte for byte after the shutdown, so a write delayed until closing would show as
  // well.
  EXPECT_EQ(kept.str(), garbage + std::string(4096, 'x'));

  // A healthy SQLite database of some other program is refused too, and left alone.
  std::filesystem::remove(DbPath());
  // Opened with SQLite directly, to make a valid database that has no tables of the registry.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE notes(t); INSERT INTO notes VALUES('mine')", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "After", KEY_ALL_ACCESS, &k),
            ERROR_REGISTRY_CORRUPT);
  EXPECT_NE(RegistryProblem().find("not a registry database"), std::string::npos);
  RegistryShutdown();
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  // The expected error is "no such table": the store has not added its own tables to the foreign
  // database.
  EXPECT_EQ(sqlite3_exec(other, "SELECT * FROM keys", nullptr, nullptr, nullptr), SQLITE_ERROR);
  sqlite3_close(other);
}

// A registry database that lost part of itself is damaged, not empty: every call says so and
// nothing is rebuilt in its place.
TEST_F(RegistryStoreTest, RegistryDatabaseMissingATableOrRootIsDamaged) {
  // Each statement leaves a sound SQLite file that lacks one piece of the registry's layout: a
  // table, a row of keys, or a column.
  const char* damages[] = {
      "DROP TABLE vals",
      "DROP TABLE keys",
      "DELETE FROM keys WHERE id = 3",
      "ALTER TABLE keys DROP COLUMN readonly",
  };
  for (const char* damage : damages) {
    // The files are removed at the end of each round, so this builds a complete new store for the
    // next damage.
    HKEY k = Create(HKEY_LOCAL_MACHINE, "Software\\Kept");
    ASSERT_EQ(RegSetValueEx(k, "v", REG_SZ, "x"), ERROR_SUCCESS);
    RegistryShutdown();
    open_.clear();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, damage, nullptr, nullptr, nullptr), SQLITE_OK) << damage;
    sqlite3_close(db);

    HKEY r = 0;
    // Opens another root than the one written to, with an empty path. Even this simplest call is
    // refused when any of the four pieces is gone.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "", 0, KEY_READ, &r), ERROR_REGISTRY_CORRUPT)
        << damage;
    EXPECT_NE(RegistryProblem().find(DbPath()), std::string::npos) << damage;
    EXPECT_NE(RegistryProblem().find("damaged"), std::string::npos) << RegistryProblem();
    RegistryShutdown();
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
    // Succeeds if the meta table can still be read, even when no row matches, so the rest of the
    // damaged database was not thrown away.
    EXPECT_EQ(sqlite3_exec(db, "SELECT 1 FROM meta WHERE name = 'format'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::filesystem::remove(DbPath());
    std::filesystem::remove(DbPath() + "-wal");
    std::filesystem::remove(DbPath() + "-shm");
  }
}

// Competing writers have to wait for one another instead of failing or losing values. The names
// differ by process and number, so 8 times 1000 writes must give 8000 values.
TEST_F(RegistryStoreTest, EightProcessesWriteIntoOneKeyAtOnce) {
  constexpr int kProcesses = 8;
  constexpr int kValues = 1000;
  Create(HKEY_LOCAL_MACHINE, "Shared");
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      HKEY k = 0;
      // The key exists already, so this opens it with a handle of the child's own.
      if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Shared", KEY_ALL_ACCESS, &k) != ERROR_SUCCESS)
        _exit(2);
      for (int i = 0; i < kValues; ++i) {
        std::string name = "p" + std::to_string(p) + "v" + std::to_string(i);
        if (RegSetValueEx(k, name, REG_SZ, name) != ERROR_SUCCESS) _exit(3);
      }
      // _exit skips the clean-up that belongs to the parent's test run. The codes 2, 3 and 4 tell
      // whether opening, writing or flushing failed.
      _exit(RegFlushKey(k) == ERROR_SUCCESS ? 0 : 4);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) EXPECT_EQ(WaitChild(pid), 0);
  HKEY k = 0;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "Shared", KEY_READ, &k), ERROR_SUCCESS);
  RegKeyInfo info;
  ASSERT_EQ(RegQueryInfoKey(k, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.values, static_cast<DWORD>(kProcesses * kValues));
  EXPECT_EQ(Get(k, "p7v999"), "p7v999");
}

// Lookups are remembered only while one read snapshot lasts: a write of this process ends it, and
// changes of other processes show as soon as the caller's scope (or single call) is over.
TEST_F(RegistryStoreTest, ReadScopesNeverServeStaleAnswers) {
  HKEY k = Create(HKEY_LOCAL_MACHINE, "Scope\\Inner");
  ASSERT_EQ(RegSetValueEx(k, "v", REG_SZ, "a"), ERROR_SUCCESS);
  // Changes the value from another process and, if asked, deletes the key afterwards. Calls return
  // 0 on success, so a nonzero result goes straight to an exit code that names the step.
  auto childSets = [](const char* value, bool deleteKey) {
    pid_t pid = fork();
    if (pid == 0) {
      HKEY c = 0;
      if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Scope\\Inner", 0, KEY_ALL_ACCESS, &c)) _exit(2);
      if (RegSetValueEx(c, "v", REG_SZ, value)) _exit(3);
      RegCloseKey(c);
      if (deleteKey && RegDeleteKey(HKEY_LOCAL_MACHINE, "Scope\\Inner")) _exit(4);
      _exit(0);
    }
    return WaitChild(pid);
  };
  {
    RegistryReadScope scope;
    EXPECT_EQ(Get(k, "v"), "a");
    ASSERT_EQ(RegSetValueEx(k, "v", REG_SZ, "b"), ERROR_SUCCESS);
    EXPECT_EQ(Get(k, "v"), "b");  // our own write is seen at once
    // The child has to be able to write while this process holds its read snapshot; a reader must
    // not block it.
    EXPECT_EQ(childSets("c", false), 0);
    EXPECT_EQ(Get(k, "v"), "b");  // the scope reads one snapshot
  }
  // The end of the scope drops the snapshot, and the child's "c" appears.
  EXPECT_EQ(Get(k, "v"), "c");
  EXPECT_EQ(childSets("d", false), 0);
  EXPECT_EQ(Get(k, "v"), "d");  // without a scope every call sees the latest state

  HKEY probe = 0;
  {
    RegistryReadScope scope;
    // Makes the store remember where this path leads. The child then deletes the key, and after
    // the scope neither the remembered path nor the old handle k may still answer.
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "SCOPE\\inner", KEY_READ, &probe), ERROR_SUCCESS);
    EXPECT_EQ(childSets("e", true), 0);
  }
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Scope\\Inner", 0, KEY_READ, &probe),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueEx(k, "v", nullptr, nullptr), ERROR_KEY_DELETED);
}

TEST_F(RegistryStoreTest, WriterKilledInsideTransactionLeavesReadableStore) {
  HKEY k = Create(HKEY_LOCAL_MACHINE, "Crash");
  ASSERT_EQ(RegSetValueEx(k, "v", REG_SZ, "committed"), ERROR_SUCCESS);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HKEY c = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Crash", KEY_ALL_ACCESS, &c) != ERROR_SUCCESS) _exit(2);
    // Grow the transaction past one page so the log holds real uncommitted frames, then die
    // between the last statement and the commit.
    if (RegSetValueEx(c, "big", REG_BINARY, std::string(100000, 'b')) != ERROR_SUCCESS) _exit(3);
    testing::SetRegistryBeforeCommitHook([] { kill(getpid(), SIGKILL); });
    RegSetValueEx(c, "v", REG_SZ, std::string(200000, 'u'));
    // Reached if the hook did not kill the process, and then the parent sees 4 instead of the
    // signal.
    _exit(4);
  }
  EXPECT_EQ(WaitChild(pid), 1000 + SIGKILL);

  RegistryShutdown();  // read the file afresh, as a new process would
  open_.clear();
  HKEY r = 0;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, "Crash", KEY_ALL_ACCESS, &r), ERROR_SUCCESS);
  EXPECT_EQ(Get(r, "v"), "committed");
  // Checks the size to make sure the large committed value is whole.
  EXPECT_EQ(Get(r, "big").size(), 100000u);
  // The dead writer must not leave a lock behind: the store takes new writes and flushes them.
  EXPECT_EQ(RegSetValueEx(r, "v", REG_SZ, "later"), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(r), ERROR_SUCCESS);
  EXPECT_EQ(Get(r, "v"), "later");
  EXPECT_EQ(RegistryProblem(), "");
}

}  // namespace
}  // namespace vantrell::platform
