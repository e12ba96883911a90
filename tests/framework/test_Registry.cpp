/*
 * Exercises TRegistry on the scratch machine's registry: moving between keys, typed values,
 * deleting, read-only keys and a damaged database. A TRegistry keeps a root and at most one open
 * key; names without a leading backslash are looked up from the open key, or from the root when
 * none is open. Absent keys and values are mostly reported through return values, while wrong
 * types, refused writes and damage raise ERegistryException.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "framework/Registry.h"
#include "framework/Strings.h"
#include "platform/Machine.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

using namespace platform;

class RegistryTest : public vantrell::testing::ScratchMachineTest {
 protected:
  // The file behind the registry, which one test overwrites directly.
  std::string Database() { return machine().Directory() + "/registry.db"; }
};

TEST_F(RegistryTest, CurrentPathFollowsAbsoluteAndRelativeOpens) {
  TRegistry reg;
  EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
  EXPECT_TRUE(reg.LazyWrite());
  // A new object has a root but no open key, and a key handle of 0 says so.
  EXPECT_EQ(reg.CurrentKey(), 0u);
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // The second argument allows creation: the same path fails with false and is then made,
  // including the parent A.
  EXPECT_FALSE(reg.OpenKey("\\A\\B", false));
  ASSERT_TRUE(reg.OpenKey("\\A\\B", true));
  EXPECT_EQ(reg.CurrentPath(), "A\\B");
  // No leading backslash, so C is opened below the current A\B.
  ASSERT_TRUE(reg.OpenKey("C", true));
  EXPECT_EQ(reg.CurrentPath(), "A\\B\\C");
  // A leading backslash starts again from the root and replaces the open key.
  ASSERT_TRUE(reg.OpenKey("\\A", false));
  EXPECT_EQ(reg.CurrentPath(), "A");
  EXPECT_TRUE(reg.KeyExists("B\\C"));    // relative to the current key
  EXPECT_TRUE(reg.KeyExists("\\A\\B"));  // absolute
  // B exists only below A, so the absolute form must miss it even though A is the current key.
  EXPECT_FALSE(reg.KeyExists("\\B"));
  EXPECT_TRUE(reg.HasSubKeys());
  reg.CloseKey();
  EXPECT_EQ(reg.CurrentKey(), 0u);
  EXPECT_EQ(reg.CurrentPath(), "");
  EXPECT_TRUE(reg.KeyExists("A\\B\\C"));  // no key open: relative to the root
  // Changing the root closes the key.
  ASSERT_TRUE(reg.OpenKey("A", false));
  reg.SetRootKey(HKEY_CURRENT_USER);
  EXPECT_EQ(reg.CurrentKey(), 0u);
  // A was created under HKEY_LOCAL_MACHINE, so it is not found under the other root.
  EXPECT_FALSE(reg.KeyExists("A"));
}

TEST_F(RegistryTest, ValuesOfEachKindRoundTrip) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Values", true));
  reg.WriteString("s", "hello");
  reg.WriteInteger("i", -42);
  reg.WriteFloat("f", 3.25);
  reg.WriteBool("b", true);
  // The length is given because the data starts with a zero byte.
  reg.WriteBinaryData("raw", std::string("\0\1", 2));
  EXPECT_EQ(reg.ReadString("s"), "hello");
  EXPECT_EQ(reg.ReadInteger("i"), -42);
  EXPECT_DOUBLE_EQ(reg.ReadFloat("f"), 3.25);
  EXPECT_TRUE(reg.ReadBool("b"));
  EXPECT_EQ(reg.GetDataType("f"), rdBinary);  // doubles are 8 bytes of binary data
  EXPECT_EQ(reg.GetDataSize("f"), 8);
  EXPECT_EQ(reg.GetDataType("i"), rdInteger);
  // A missing value has size -1, which keeps it apart from an empty one.
  EXPECT_EQ(reg.GetDataSize("missing"), -1);
  EXPECT_EQ(reg.ReadString("missing"), "");
  // Value names match without regard to case.
  EXPECT_TRUE(reg.ValueExists("S"));
  EXPECT_FALSE(reg.ValueExists("t"));

  TStringList names;
  reg.GetValueNames(names);
  // Names come back in the order they were written, unlike the key names in a later test, which
  // are sorted.
  EXPECT_EQ(names.CommaText(), "s,i,f,b,raw");
  EXPECT_TRUE(reg.DeleteValue("raw"));
  EXPECT_FALSE(reg.DeleteValue("raw"));

  // Pairs a read that must fail with the message it must give. The closures run in the loop
  // further down, after the table has been adjusted.
  struct Bad {
    std::function<void()> read;
    std::string message;
  } bad[] = {
      {[&] { reg.ReadInteger("s"); }, "Invalid data type for 's'"},
      {[&] { reg.ReadString("i"); }, "Invalid data type for 'i'"},
      {[&] { reg.ReadFloat("raw2"); }, "Failed to get data for 'raw2'"},
      {[&] { reg.ReadInteger("missing"); }, "Failed to get data for 'missing'"},
  };
  // Written after the table was built but before its reads run, so the third row meets a value of
  // 3 bytes instead of a missing one, and its message is replaced to match.
  reg.WriteBinaryData("raw2", "abc");
  bad[2].message = "Invalid data type for 'raw2'";  // binary, but not 8 bytes
  for (const Bad& b : bad) {
    try {
      b.read();
      ADD_FAILURE() << "no error for " << b.message;
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), b.message);
    }
  }
  reg.CloseKey();
  // No key open: nothing to read, nothing to write into.
  EXPECT_EQ(reg.ReadString("s"), "");
  EXPECT_THROW(reg.ReadInteger("i"), ERegistryException);
  try {
    reg.WriteString("s", "x");
    ADD_FAILURE();
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 's'");
  }
}

TEST_F(RegistryTest, DeleteKeyRemovesTheTreeAndKeyNamesAreSorted) {
  TRegistry reg;
  // Created out of order, and one with two levels below it, so that the sorting and the deletion
  // of a whole tree are both tested.
  for (const char* path : {"\\T\\b", "\\T\\A\\deep\\deeper", "\\T\\c"})
    ASSERT_TRUE(reg.CreateKey(path));
  ASSERT_TRUE(reg.OpenKey("\\T", false));
  TStringList names;
  reg.GetKeyNames(names);
  EXPECT_EQ(names.CommaText(), "A,b,c");
  // Closed first, so that the key about to be deleted is not the open one.
  reg.CloseKey();
  EXPECT_TRUE(reg.DeleteKey("\\T"));
  EXPECT_FALSE(reg.KeyExists("\\T"));
  // The second deletion finds nothing and answers false without raising.
  EXPECT_FALSE(reg.DeleteKey("\\T"));
}

TEST_F(RegistryTest, ReadOnlyKeyAndLazyWrite) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Locked", true));
    reg.WriteString("v", "x");
    reg.SetLazyWrite(false);  // closing flushes
    reg.CloseKey();
  }
  // Set through the platform call, after the value was written and the key closed.
  ASSERT_EQ(RegSetKeyReadOnly(HKEY_CURRENT_USER, "Locked", true), ERROR_SUCCESS);
  TRegistry reg;
  // OpenKey asks for full access, so it fails even though the key exists; OpenKeyReadOnly below
  // succeeds.
  EXPECT_FALSE(reg.OpenKey("\\Locked", false));  // all access refused
  EXPECT_TRUE(reg.KeyExists("\\Locked"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Locked"));
  EXPECT_EQ(reg.ReadString("v"), "x");
  EXPECT_THROW(reg.WriteString("v", "y"), ERegistryException);
  EXPECT_THROW(reg.CreateKey("\\Locked\\Sub"), ERegistryException);
}

TEST_F(RegistryTest, DamagedDatabaseRaisesNamingTheFile) {
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // registry is first used.
  std::ofstream(Database(), std::ios::binary) << std::string(8192, '\x5a');
  TRegistry reg;
  try {
    reg.KeyExists("\\Software");
    ADD_FAILURE() << "a damaged registry looked like a missing key";
  } catch (const ERegistryException& e) {
    // The message must name the file, so that damage can be told from a missing key.
    EXPECT_NE(e.Message().find(Database()), std::string::npos) << e.Message();
  }
  EXPECT_THROW(reg.OpenKey("\\Software", true), ERegistryException);
}

}  // namespace
}  // namespace vantrell
