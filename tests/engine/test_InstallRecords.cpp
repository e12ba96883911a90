#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/InstallRecords.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/RegistryStore.h"
#include "support/FaultLoop.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_API.h"

namespace vantrell {
namespace {

using namespace platform;

constexpr char kExe[] = "C:\\Setup\\install.exe";

class InstallRecordsTest : public vantrell::testing::ScratchMachineTest {
 protected:
  void SetUp() override { machine().WriteFile(kExe, "the installation executable"); }

  static std::vector<std::string> Records() {
    TvtrlRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(kInstallRecordsKey, false)) return {};
    return reg.KeyNames();
  }
  static bool KeyExists(const std::string& key) {
    TvtrlRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    return reg.KeyExists(key);
  }
  static void MakeKey(const std::string& key) {
    TvtrlRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(key, true)) << key;
  }
  static std::string Value(const std::string& key, const std::string& name) {
    TvtrlRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(key, false)) return "<no key>";
    return reg.ValueExists(name) ? reg.ReadBinaryData(name) : "<none>";
  }
  static std::string Text(const std::string& key, const std::string& name) {
    TvtrlRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKey(key, false)) return "<no key>";
    return reg.ValueExists(name) ? reg.ReadString(name) : "<none>";
  }
  // A record of another executable, as an earlier installation left it.
  static void MakeForeignRecord(const std::string& name) {
    TvtrlRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(std::string(kInstallRecordsKey) + "\\" + name, true));
    reg.WriteString("Path", "C:\\Other\\setup.exe");
    reg.WriteFloat("CreationDate", 1000.0);
    reg.WriteInteger("Size", 7);
  }
  static TInstallRecordQuery Query(bool create, const std::string& exe = kExe) {
    TInstallRecordQuery q;
    q.executable = exe;
    q.create = create;
    q.runClock = 45000.25;
    return q;
  }
  static double DateOf(const std::string& file) {
    WIN32_FIND_DATA data{};
    EXPECT_TRUE(GetFileAttributesEx(file, &data));
    return DateTimeFromFileTime(data.ftLastWriteTime);
  }
};

TEST_F(InstallRecordsTest, CreationTakesTheFirstFreeNumberAndWritesEveryValue) {
  MakeForeignRecord("Install0");
  MakeForeignRecord("Install2");
  const std::string key = FindInstallRecord(Query(true));
  EXPECT_EQ(key, "\\SOFTWARE\\Vantrell\\Install\\Install1");
  EXPECT_EQ(Text(key, "Path"), kExe);
  {
    TvtrlRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(key, false));
    EXPECT_EQ(reg.GetDataType("Size"), rdInteger);
    EXPECT_EQ(reg.ReadInteger("Size"), 27);
    for (const char* name : {"CreationDate", "LastRunDate"}) {
      EXPECT_EQ(reg.GetDataType(name), rdBinary) << name;  // doubles as 8-byte binary values
      EXPECT_EQ(reg.GetDataSize(name), 8) << name;
    }
    EXPECT_DOUBLE_EQ(reg.ReadFloat("CreationDate"), DateOf(kExe));
    EXPECT_EQ(reg.ReadFloat("LastRunDate"), 45000.25);
  }
  EXPECT_EQ(Value(key, "SelfExtract"), "<none>");

  // Found again, not made twice; a second executable gets the next free number.
  EXPECT_EQ(FindInstallRecord(Query(false)), key);
  machine().WriteFile("C:\\Two\\other.exe", "another executable, another size");
  TInstallRecordQuery other = Query(true, "C:\\Two\\other.exe");
  other.selfExtract = "D:\\dist\\setup.exe";
  const std::string second = FindInstallRecord(other);
  EXPECT_EQ(second, "\\SOFTWARE\\Vantrell\\Install\\Install3");
  EXPECT_EQ(Text(second, "SelfExtract"), "D:\\dist\\setup.exe");
}

TEST_F(InstallRecordsTest, TheRecordFollowsTheFileNotThePath) {
  const std::string key = FindInstallRecord(Query(true));
  ASSERT_FALSE(key.empty());
  // A copy keeps size and date (CopyFile keeps the last-write time).
  ASSERT_TRUE(CopyFile(kExe, "C:\\Elsewhere.exe", false));
  TInstallRecordQuery moved = Query(false, "C:\\Elsewhere.exe");
  moved.runClock = 46000;
  EXPECT_EQ(FindInstallRecord(moved), key);
  EXPECT_EQ(Text(key, "Path"), "C:\\Elsewhere.exe");
  double lastRun;
  std::memcpy(&lastRun, Value(key, "LastRunDate").data(), 8);
  EXPECT_EQ(lastRun, 46000);

  // An executable whose size or date changed is another file: no record, and a new one is made.
  machine().WriteFile(kExe, "the installation executable, rebuilt");
  EXPECT_EQ(FindInstallRecord(Query(false)), "");
  EXPECT_EQ(FindInstallRecord(Query(true)), "\\SOFTWARE\\Vantrell\\Install\\Install1");
  machine().WriteFile("C:\\Same.exe", "the installation executable");
  FILETIME old = FileTimeFromDateTime(DateOf(kExe) - 1.0);
  {
    UniqueHandle h(CreateFile("C:\\Same.exe", GENERIC_WRITE, 0, OPEN_EXISTING));
    ASSERT_TRUE(h);
    ASSERT_TRUE(SetFileTime(h.Get(), nullptr, nullptr, &old));
  }
  EXPECT_EQ(FindInstallRecord(Query(false, "C:\\Same.exe")), "");
}

TEST_F(InstallRecordsTest, LookupWithoutCreationMakesNoKey) {
  EXPECT_EQ(FindInstallRecord(Query(false)), "");
  EXPECT_FALSE(KeyExists(kInstallRecordsKey));
  EXPECT_FALSE(KeyExists(kVantrellSoftwareKey));
  // A record missing one of the identifying values is passed over, never matched or reused.
  const std::string key = FindInstallRecord(Query(true));
  {
    TvtrlRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(key, false));
    reg.DeleteValue("Size");
  }
  EXPECT_EQ(FindInstallRecord(Query(false)), "");
  // A missing executable finds nothing either.
  EXPECT_EQ(FindInstallRecord(Query(true, "C:\\Missing.exe")), "");
}

TEST_F(InstallRecordsTest, RemovalDeletesLocalCopiesAndEmptyParents) {
  const std::string key = FindInstallRecord(Query(true));
  machine().WriteFile("C:\\Temp\\Docs.1", "fetched archive");
  WriteRegistryString(rrLocalMachine, key + "\\Docs", "LocalFile", "C:\\Temp\\Docs.1");
  WriteRegistryString(rrLocalMachine, key + "\\Gone", "LocalFile", "C:\\Temp\\Missing.1");
  WriteRegistryString(rrLocalMachine, key + "\\Blank", "LocalFile", "   ");
  WriteRegistryString(rrLocalMachine, key + "\\Unfinished", "IFapp_exe", "0");

  RemoveInstallRecord(key);
  EXPECT_EQ(GetFileAttributes("C:\\Temp\\Docs.1"), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(KeyExists(key));
  EXPECT_FALSE(KeyExists(kInstallRecordsKey));
  EXPECT_FALSE(KeyExists(kVantrellSoftwareKey));

  // A copy fetched into the temporary folder gives back the name reserved for it there; a file
  // of that form elsewhere, or one that holds something, is not the reservation and stays.
  const std::string fetched = ChangeFileExt(CreateTempFileName(true), ".1");
  machine().WriteFile(fetched, "fetched archive");
  machine().WriteFile("C:\\Temp\\batA.1", "a file of the user's");
  machine().WriteFile("C:\\Temp\\batA.tmp", "");
  const std::string withNotes = ChangeFileExt(CreateTempFileName(true), ".1");
  machine().WriteFile(ChangeFileExt(withNotes, ".tmp"), "notes");
  const std::string again = FindInstallRecord(Query(true));
  WriteRegistryString(rrLocalMachine, again + "\\Net", "LocalFile", fetched);
  WriteRegistryString(rrLocalMachine, again + "\\User", "LocalFile", "C:\\Temp\\batA.1");
  WriteRegistryString(rrLocalMachine, again + "\\Notes", "LocalFile", withNotes);
  RemoveInstallRecord(again);
  EXPECT_EQ(GetFileAttributes(fetched), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes(ChangeFileExt(fetched, ".tmp")), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributes("C:\\Temp\\batA.tmp"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributes(ChangeFileExt(withNotes, ".tmp")), INVALID_FILE_ATTRIBUTES);

  // With something else below \Software\Vantrell, that key stays; so does a second record.
  MakeKey("\\Software\\Vantrell\\Settings");
  MakeForeignRecord("Install0");
  const std::string mine = FindInstallRecord(Query(true));
  RemoveInstallRecord(mine);
  EXPECT_EQ(Records(), std::vector<std::string>{"Install0"});
  RemoveInstallRecord(std::string(kInstallRecordsKey) + "\\Install0");
  EXPECT_FALSE(KeyExists(kInstallRecordsKey));
  EXPECT_TRUE(KeyExists("\\Software\\Vantrell\\Settings"));
  RemoveInstallRecord("");  // no record in use: nothing to do
  RemoveInstallRecord(mine);  // already gone
}

TEST_F(InstallRecordsTest, LanguageOfTheRecord) {
  const std::string key = FindInstallRecord(Query(true));
  ASSERT_EQ(GlobalTranslator, nullptr);
  EXPECT_EQ(ReadLanguage(key), vlUser);
  EXPECT_NO_THROW(SaveLanguage(key));  // nothing to save without a translator
  EXPECT_EQ(Text(key, "Language"), "<none>");
  {
    TTranslator translator(nullptr);
    translator.SetTranslateIntoLanguage(vlFrench);
    EXPECT_EQ(ReadLanguage(key), vlFrench);  // the translator's language is the default
    SaveLanguage(key);
    translator.SetTranslateIntoLanguage(vlGerman);
    EXPECT_EQ(ReadLanguage(key), vlFrench);
  }
  WriteRegistryInteger(rrLocalMachine, key, "Language", 200);  // names no language
  EXPECT_EQ(ReadLanguage(key), vlUser);
  WriteRegistryString(rrLocalMachine, key, "Language", "German");  // of another type
  EXPECT_EQ(ReadLanguage(key), vlUser);
  EXPECT_EQ(ReadLanguage(""), vlUser);
}

// Whatever registry commit fails while a record is made, the lookup answers empty and the
// registry holds no record or a whole one.
TEST_F(InstallRecordsTest, AFailedCommitLeavesNoPartOfARecord) {
  std::string key;
  int fired = 0;
  ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
      FaultKind::kRegistryCommit, ERROR_ACCESS_DENIED, 50,
      [&](int) {
        DeleteRegistryTree(rrLocalMachine, kVantrellSoftwareKey);
        key = FindInstallRecord(Query(true));
      },
      [&](int, bool faultFired) {
        const std::vector<std::string> records = Records();
        if (key.empty()) {
          EXPECT_TRUE(faultFired);
          EXPECT_TRUE(records.empty()) << "left " << records.front();
          return;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(FindInstallRecord(Query(false)), key);  // whole: it identifies the file
      },
      &fired));
}

TEST_F(InstallRecordsTest, ADamagedDatabaseNeverEscapesRemovalOrLanguage) {
  const std::string key = FindInstallRecord(Query(true));
  RegistryShutdown();
  { std::ofstream(machine().Directory() + "/registry.db", std::ios::binary | std::ios::trunc)
        << std::string(6000, '#'); }
  EXPECT_NO_THROW(RemoveInstallRecord(key));
  EXPECT_EQ(ReadLanguage(key), vlUser);
  // The lookup says so instead of answering "no record".
  EXPECT_THROW(FindInstallRecord(Query(false)), ERegistryException);
}

}  // namespace
}  // namespace vantrell
