/*
 * Drives the TvtrlRegistry class and the free routines for reading, writing, deleting and RunOnce
 * registration against the registry of a scratch machine. Several tests first make a key
 * read-only, fail store commits or damage the database file, then check which failures come back
 * as a default, as false or as an exception. The platform calls take paths without a leading
 * backslash, while the class and the routines are given absolute paths that start with one. The
 * last test covers the naming of components and does not touch the registry.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "framework/Component.h"
#include "framework/FrameworkErrors.h"
#include "platform/HostCalls.h"
#include "platform/Machine.h"
#include "support/FaultLoop.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_API.h"

namespace vantrell {
namespace {

using namespace platform;

class TvtrlRegistryTest : public vantrell::testing::ScratchMachineTest {
 protected:
  void SetVersion(uint32_t platformId, uint32_t major, uint32_t minor) {
    machine().SetWindowsVersion(platformId, major, minor);
  }
  // Creates the key if needed and then makes it read-only, so a value meant to be in it has to be
  // written beforehand. A failed ASSERT here leaves only this helper, not the test that called it.
  static void Lock(HKEY root, const std::string& path) {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKeyEx(root, path, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_EQ(RegSetKeyReadOnly(root, path, true), ERROR_SUCCESS);
  }
};

TEST_F(TvtrlRegistryTest, RootConversions) {
  EXPECT_EQ(RootKeyToIndex(HKEY_LOCAL_MACHINE, rrClassesRoot), rrLocalMachine);
  // A root outside the six known ones gives the fallback passed as second argument, here rrUsers.
  EXPECT_EQ(RootKeyToIndex(HKEY_PERFORMANCE_DATA, rrUsers), rrUsers);
  // The order matters: a root's position in this table is the index that both conversions must
  // agree on, from 0 for HKEY_CLASSES_ROOT to 5 for HKEY_USERS.
  const HKEY table[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER,
                        HKEY_DYN_DATA,     HKEY_LOCAL_MACHINE,  HKEY_USERS};
  for (uint8_t i = 0; i < 6; ++i) {
    EXPECT_EQ(RootKeyToIndex(table[i], rrClassesRoot), i);
    TvtrlRegistry reg;
    SetRootKeyIndex(reg, i);
    EXPECT_EQ(reg.RootKey(), table[i]);
  }
  TvtrlRegistry reg;
  reg.SetRootKey(HKEY_USERS);
  // 6 is one past the last index, and such an index leaves the root as it was.
  SetRootKeyIndex(reg, 6);
  EXPECT_EQ(reg.RootKey(), HKEY_USERS);
}

TEST_F(TvtrlRegistryTest, OpenKeyAbsoluteThenRelative) {
  TvtrlRegistry reg;
  SetRootKeyIndex(reg, rrLocalMachine);
  EXPECT_TRUE(reg.IsRelative("C"));
  EXPECT_TRUE(reg.IsRelative(""));
  EXPECT_FALSE(reg.IsRelative("\\A"));
  ASSERT_TRUE(reg.OpenKey("\\A\\B", true));
  EXPECT_EQ(reg.CurrentPath(), "A\\B");
  // Without a leading backslash the path continues from the current key, so C opens below A\B.
  ASSERT_TRUE(reg.OpenKey("C", true));
  EXPECT_EQ(reg.CurrentPath(), "A\\B\\C");
  EXPECT_TRUE(reg.KeyExists("\\A\\B\\C"));
  EXPECT_FALSE(reg.OpenKey("Missing", false));
  EXPECT_EQ(reg.CurrentPath(), "A\\B\\C");  // a failed open keeps the current key

  // A key the user may only read exists, but does not open for reading and writing.
  Lock(HKEY_LOCAL_MACHINE, "RO");
  EXPECT_TRUE(reg.KeyExists("\\RO"));
  EXPECT_FALSE(reg.OpenKey("\\RO", false));
  EXPECT_FALSE(reg.OpenKey("\\RO", true));
  // Zero stands for a handle that could not be opened. The read-only variant succeeds on the same
  // key, and its handle is then the caller's to close.
  EXPECT_EQ(reg.OpenKeyHandle("\\RO"), 0u);
  HKEY h = reg.OpenKeyHandleReadOnly("\\RO");
  EXPECT_NE(h, 0u);
  RegCloseKey(h);
}

TEST_F(TvtrlRegistryTest, DeleteRegistryTreeRemovesNestedKeys) {
  for (const char* key : {"\\Tree\\One", "\\Tree\\Two\\Inner", "\\Tree\\Three", "\\Keep"})
    WriteRegistryString(rrLocalMachine, key, "v", "x");
  DeleteRegistryTree(rrLocalMachine, "\\Tree");
  TvtrlRegistry reg;
  SetRootKeyIndex(reg, rrLocalMachine);
  EXPECT_FALSE(reg.KeyExists("\\Tree"));
  EXPECT_TRUE(reg.KeyExists("\\Keep"));
  // Deleting a tree that does not exist is no error.
  EXPECT_NO_THROW(DeleteRegistryTree(rrLocalMachine, "\\Nothing\\Here"));

  // DeleteKey of the class keeps the current key; a subkey that refuses ends the walk instead of
  // being retried forever, and the parent stays.
  WriteRegistryString(rrLocalMachine, "\\D\\Sub\\Leaf", "v", "x");
  // Stuck sits beside a deletable branch, so the walk under D meets both a key it can remove and
  // one that refuses.
  Lock(HKEY_LOCAL_MACHINE, "D\\Stuck");
  ASSERT_TRUE(reg.OpenKey("\\Keep", false));
  EXPECT_FALSE(reg.DeleteKey("\\D"));
  EXPECT_EQ(reg.CurrentPath(), "Keep");
  // The value v was written in Keep, so finding it shows that the open key itself, and not just
  // the path text, outlived the delete.
  EXPECT_TRUE(reg.ValueExists("v"));
  EXPECT_TRUE(reg.KeyExists("\\D\\Stuck"));
  // The free routine stays silent about the key it could not remove, where DeleteKey answers
  // false.
  EXPECT_NO_THROW(DeleteRegistryTree(rrLocalMachine, "\\D"));
  EXPECT_TRUE(reg.KeyExists("\\D\\Stuck"));
}

TEST_F(TvtrlRegistryTest, WriteAndReadRoutines) {
  WriteRegistryString(rrCurrentUser, "\\Software\\Demo", "Name", "value");
  WriteRegistryInteger(rrCurrentUser, "\\Software\\Demo", "Count", 7);
  EXPECT_EQ(ReadRegistryString(rrCurrentUser, "\\Software\\Demo", "Name", "d"), "value");
  EXPECT_EQ(ReadRegistryInteger(rrCurrentUser, "\\Software\\Demo", "Count", -1), 7);
  struct Case {
    uint8_t root;
    std::string path, name;
  } defaults[] = {
      {rrLocalMachine, "\\Software\\Demo", "Name"},  // other root
      {rrCurrentUser, "\\Software\\Demo", "Other"},  // missing value
      {rrCurrentUser, "\\Software\\None", "Name"},   // missing key
      {rrCurrentUser, "\\Software\\Demo", "Count"},  // an integer read as a string
  };
  for (const Case& c : defaults)
    EXPECT_EQ(ReadRegistryString(c.root, c.path, c.name, "dflt"), "dflt") << c.path << c.name;
  // The type mismatch counts in the other direction too: a string read as an integer gives the
  // default.
  EXPECT_EQ(ReadRegistryInteger(rrCurrentUser, "\\Software\\Demo", "Name", -1), -1);

  // Only readable: the routines open for reading and writing, so the default comes back.
  WriteRegistryString(rrLocalMachine, "\\Software\\Locked", "Name", "hidden");
  // The key is locked only after its value is written; a default coming back then shows that the
  // value is out of reach, not missing.
  ASSERT_EQ(RegSetKeyReadOnly(HKEY_LOCAL_MACHINE, "Software\\Locked", true), ERROR_SUCCESS);
  EXPECT_EQ(ReadRegistryString(rrLocalMachine, "\\Software\\Locked", "Name", "dflt"), "dflt");
}

TEST_F(TvtrlRegistryTest, FailedWritesRaiseWithTheirMessages) {
  Lock(HKEY_LOCAL_MACHINE, "Software\\Demo");
  try {
    WriteRegistryInteger(rrLocalMachine, "\\Software\\Demo", "Count", 1);
    ADD_FAILURE();
  } catch (const EIRCannotWriteValue& e) {
    // A failed integer write carries only the key as its message, while the string write below
    // spells out key, identifier and value.
    EXPECT_EQ(e.Message(), "\\Software\\Demo");
  }
  try {
    WriteRegistryString(rrLocalMachine, "\\Software\\Demo", "Ident", "Text");
    ADD_FAILURE();
  } catch (const EIRCannotWriteValue& e) {
    EXPECT_EQ(e.Message(),
              "Cannot install into registry. Key: \\Software\\Demo Ident: Ident Value Text");
  }
}

// Every store commit of a write, failed in turn: the routine raises its error and the value is
// the old one, or it succeeds and the value is the new one. Never a broken key.
TEST_F(TvtrlRegistryTest, WriteRegistryStringUnderCommitFaults) {
  WriteRegistryString(rrLocalMachine, "\\Software\\F", "v", "old");
  // The first key already holds "old", the second needs two new levels created, so faults can also
  // strike while keys are being made.
  for (const std::string key : {"\\Software\\F", "\\Software\\F\\New\\Key"}) {
    SCOPED_TRACE(key);
    bool raised = false;
    int fired = 0;
    ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
        FaultKind::kRegistryCommit, ERROR_REGISTRY_IO_FAILED, 20,
        [&](int) {
          // The action can run many times, so the flag is cleared at its start; otherwise an
          // earlier error would count for a later run that succeeded.
          raised = false;
          try {
            WriteRegistryString(rrLocalMachine, key, "v", "new");
          } catch (const EIRCannotWriteValue& e) {
            raised = true;
            EXPECT_NE(e.Message().find(key), std::string::npos);
          }
        },
        [&](int, bool faultFired) {
          // A fired fault and a raised error must go together: a fault may not be swallowed, and
          // no error may appear without one.
          EXPECT_EQ(raised, faultFired);
          std::string now = ReadRegistryString(rrLocalMachine, key, "v", "absent");
          // After an error the existing key must still read "old" and the new one "absent", the
          // default given to the read; without an error both read "new".
          EXPECT_EQ(now, raised ? (key == "\\Software\\F" ? "old" : "absent") : "new");
        },
        &fired));
  }
}

TEST_F(TvtrlRegistryTest, RegisterRunOnceNumbersAndFollowsTheVersion) {
  const std::string runOnce = "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
  // NT 5.0 (the default machine) keeps it per user.
  WriteRegistryString(rrCurrentUser, runOnce, "X", "first");
  WriteRegistryString(rrCurrentUser, runOnce, "X1", "second");
  // With true the routine looks for a free name: X and X1 are taken, so the command lands in X2.
  // With false, as below, it overwrites X itself.
  ASSERT_TRUE(RegisterRunOnce("X", "third", true));
  EXPECT_EQ(ReadRegistryString(rrCurrentUser, runOnce, "X2", ""), "third");
  EXPECT_EQ(ReadRegistryString(rrCurrentUser, runOnce, "X", ""), "first");
  ASSERT_TRUE(RegisterRunOnce("X", "replaced", false));
  EXPECT_EQ(ReadRegistryString(rrCurrentUser, runOnce, "X", ""), "replaced");

  // The per-user root is expected for NT 4.0 and 5.1. NT 3.51, NT 6.0 and the 9x platform use the
  // local machine root, so the rule has a lower and an upper bound.
  struct Case {
    uint32_t platformId, major, minor;
    uint8_t root;
  } cases[] = {
      {VER_PLATFORM_WIN32_NT, 4, 0, rrCurrentUser},
      {VER_PLATFORM_WIN32_NT, 5, 1, rrCurrentUser},
      {VER_PLATFORM_WIN32_NT, 3, 51, rrLocalMachine},
      {VER_PLATFORM_WIN32_NT, 6, 0, rrLocalMachine},
      {VER_PLATFORM_WIN32_WINDOWS, 4, 10, rrLocalMachine},
  };
  int i = 0;
  for (const Case& c : cases) {
    SetVersion(c.platformId, c.major, c.minor);
    // Fresh names V0 to V4 keep the numbering out of play and stop a value written for one version
    // from satisfying the check of another.
    std::string name = "V" + std::to_string(i++);
    ASSERT_TRUE(RegisterRunOnce(name, "cmd", true));
    uint8_t other = c.root == rrCurrentUser ? rrLocalMachine : rrCurrentUser;
    EXPECT_EQ(ReadRegistryString(c.root, runOnce, name, ""), "cmd") << name;
    EXPECT_EQ(ReadRegistryString(other, runOnce, name, ""), "") << name;
  }

  Lock(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
  // A refused write is reported as false here, where WriteRegistryString would raise.
  EXPECT_FALSE(RegisterRunOnce("Y", "cmd", false));
}

// A broken registry database is not the same as missing keys: the routines say so, naming it.
TEST_F(TvtrlRegistryTest, DamagedDatabaseIsNotReadAsDefaults) {
  // The registry is shut down before its file is overwritten, so the calls below have to open the
  // damaged file.
  RegistryShutdown();
  const std::string db = machine().Directory() + "/registry.db";
  { std::ofstream(db, std::ios::binary | std::ios::trunc) << std::string(6000, '#'); }
  std::function<void()> calls[] = {
      [] { ReadRegistryString(rrLocalMachine, "\\Software", "v", "default"); },
      [] { ReadRegistryInteger(rrLocalMachine, "\\Software", "v", 0); },
      [] { WriteRegistryString(rrLocalMachine, "\\Software", "v", "x"); },
      [] { RegisterRunOnce("X", "cmd", true); },
  };
  for (auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
      // The message must contain the path of the database, which a failure about one key or value
      // would not give.
      EXPECT_NE(e.Message().find(db), std::string::npos) << e.Message();
    }
  }
  // Deleting is the exception: it stays silent even when the database cannot be read.
  EXPECT_NO_THROW(DeleteRegistryTree(rrLocalMachine, "\\Software"));
}

// Stand-ins for the install file classes of the model, recognised by class name.
class TCustomInstallFile : public TComponent {
  VANTRELL_CLASS(TCustomInstallFile, TComponent)
 public:
  using TComponent::TComponent;
};
class TInstallFile : public TCustomInstallFile {
  VANTRELL_CLASS(TInstallFile, TCustomInstallFile)
 public:
  using TCustomInstallFile::TCustomInstallFile;
};

TEST_F(TvtrlRegistryTest, SetUniqueComponentName) {
  // The components share one owner, and a name has to be unique among them: the second
  // MainTranslator gets a 1 appended.
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  SetUniqueComponentName(a, "MainTranslator");
  SetUniqueComponentName(b, "MainTranslator");
  EXPECT_EQ(a->Name(), "MainTranslator");
  EXPECT_EQ(b->Name(), "MainTranslator1");

  auto* f1 = new TInstallFile(&owner);
  auto* f2 = new TInstallFile(&owner);
  auto* f3 = new TInstallFile(&owner);
  SetUniqueComponentName(f1, "readme.txt");
  SetUniqueComponentName(f2, "readme.txt");
  SetUniqueComponentName(f3, "my file.d-at");
  // Install files get the prefix IF and a name made from the file name: a dot becomes an
  // underscore, while the blank and the hyphen of "my file.d-at" are dropped.
  EXPECT_EQ(f1->Name(), "IFreadme_txt");
  EXPECT_EQ(f2->Name(), "IFreadme_txt1");
  EXPECT_EQ(f3->Name(), "IFmyfile_dat");

  // A base that no number can make an identifier is refused at once instead of looping.
  auto* c = new TComponent(&owner);
  // "1st" starts with a digit, and so would "1st1", so adding numbers could never give a valid
  // name.
  EXPECT_THROW(SetUniqueComponentName(c, "1st"), EComponentError);
}

}  // namespace
}  // namespace vantrell
