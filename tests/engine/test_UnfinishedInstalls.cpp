/*
 * Tests how an installation is interrupted by a restart, resumed and cleaned up afterwards. Items
 * still to be done are kept in the registry under the installation's record and come back as
 * name;kind texts, which are then parsed into their two parts. A RunOnce command starts the
 * program again after the reboot, with switches that tell it where it came from. Clean-up takes
 * two steps, because a running program cannot delete itself: the folder is emptied first, and a
 * batch file removes the rest once the program has ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/UnfinishedInstalls.h"
#include "i18n/cmp_TTranslator.h"
#include "platform/Batch.h"
#include "platform/Files.h"
#include "platform/Restart.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TVtrlRegistry.h"

namespace vantrell {
namespace {

using namespace platform;

// Relative to HKEY_LOCAL_MACHINE, the root under which the tests look for the list and the record.
constexpr char kRecord[] = "\\SOFTWARE\\Vantrell\\Install\\Install0";

class UnfinishedInstallsTest : public vantrell::testing::ScratchMachineTest {};

// Gives the error text for comparison. A call that wrongly succeeds yields a text that matches no
// expected message, and an exception of another type passes through and fails the test.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const IEInstall& error) {
    return error.Message();
  }
  return "<no IEInstall>";
}

TEST_F(UnfinishedInstallsTest, ListKeepsEntriesInOrderUntilCleared) {
  AddUnfinished(kRecord, "IFmain_exe", kUnfinishedComplete);
  AddUnfinished(kRecord, "C:\\Program\\old.dll", kUnfinishedDeleteFile);
  EXPECT_EQ(ReadUnfinishedList(kRecord),
            (std::vector<std::string>{"IFmain_exe;0", "C:\\Program\\old.dll;1"}));
  // The item is the value's name and the kind its data. A path such as C:\Program\old.dll can be a
  // value name, but not a key name, since backslashes separate keys.
  EXPECT_EQ(ReadRegistryString(rrLocalMachine, std::string(kRecord) + "\\Unfinished",
                               "IFmain_exe", "<none>"),
            "0");

  ClearUnfinishedList(kRecord);
  EXPECT_TRUE(ReadUnfinishedList(kRecord).empty());
  ClearUnfinishedList(kRecord);  // a missing list is no error
  // The record itself is left alone.
  TvtrlRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(reg.KeyExists(kRecord));
}

TEST_F(UnfinishedInstallsTest, ListWithoutRecordIsRefused) {
  const std::string expected =
      "The TInstall could not either write or read unfinished business from the registry";
  // An empty record key is an error for all three calls, even for clearing, whereas a list missing
  // under a real record is not.
  EXPECT_EQ(MessageOf([] { AddUnfinished("", "IFa", 0); }), expected);
  EXPECT_EQ(MessageOf([] { ReadUnfinishedList(""); }), expected);
  EXPECT_EQ(MessageOf([] { ClearUnfinishedList(""); }), expected);
}

TEST(UnfinishedEntry, ParsesNameAndKindOrRefusesTheItem) {
  struct Case {
    const char* item;
    const char* name;
    int32_t kind;
  };
  // Only the first two fields count, so IFc;2;extra gives kind 2. An empty name is accepted, and a
  // kind such as 7 is passed on as it stands.
  for (const Case& c : std::vector<Case>{{"IFa;0", "IFa", 0},
                                         {"C:\\x.dll;1", "C:\\x.dll", 1},
                                         {"IFb;7", "IFb", 7},
                                         {"IFc;2;extra", "IFc", 2},
                                         {";1", "", 1}}) {
    const TUnfinishedEntry entry = ParseUnfinishedEntry(c.item);
    EXPECT_EQ(entry.name, c.name) << c.item;
    EXPECT_EQ(entry.kind, c.kind) << c.item;
  }
  // The kind must be a whole number that fits 32 bits: 1x has a trailing letter, and 99999999999
  // is above 2147483647. The message quotes the item unsplit.
  for (const char* bad : {"IFa;x", "IFa;", "IFa", "IFa;1x", "IFa;99999999999"}) {
    EXPECT_EQ(MessageOf([&] { ParseUnfinishedEntry(bad); }),
              std::string("There is an invalid entry for the unfinished install list ") + bad);
  }
}

TEST_F(UnfinishedInstallsTest, TheInvalidEntryErrorIsTranslated) {
  TTranslator translator(nullptr);
  TStringList english, german;
  // The lists hold the pattern with its %s, so the text has to be translated before the item is
  // filled in; the finished English message would match no line.
  english.Add("1;There is an invalid entry for the unfinished install list %s");
  german.Add("1;Ung\xFCltiger Eintrag in der Liste der unfertigen Installation: %s");
  translator.lgEnglish()->SetStrings(&english);
  translator.lgGerman()->SetStrings(&german);
  translator.SetTranslateIntoLanguage(vlGerman);
  EXPECT_EQ(MessageOf([] { ParseUnfinishedEntry("IFa;x"); }),
            "Ung\xFCltiger Eintrag in der Liste der unfertigen Installation: IFa;x");
}

TEST(ResumeCommand, BothFormsWithAndWithoutCleanUp) {
  // The second path is split: its file name goes into -e and its folder into -s. Each switch with
  // a value is quoted as a whole, so a path with blanks stays one argument.
  TResumeCommandInput selfExtracting{"C:\\WINDOWS\\TEMP\\vtr1\\install.exe", "D:\\dist\\setup.exe",
                                     true, true};
  EXPECT_EQ(ResumeCommandText(selfExtracting),
            "\"C:\\WINDOWS\\TEMP\\vtr1\\install.exe\" -r \"-esetup.exe\" \"-sD:\\dist\" -c");
  TResumeCommandInput plain{"C:\\Setup\\install.exe", "D:\\dist\\install.exe", false, false};
  // With both flags off, -e and -c are left out, but -r and the source folder remain.
  EXPECT_EQ(ResumeCommandText(plain), "\"C:\\Setup\\install.exe\" -r \"-sD:\\dist\"");
}

TEST_F(UnfinishedInstallsTest, TwoRegistrationsGetUniqueNames) {
  RegisterResumeCommand("\"C:\\a.exe\" -r \"-sC:\\\"");
  // RunOnce values are told apart by name, so reusing the first name would replace the first
  // command; the second gets a number instead.
  RegisterResumeCommand("\"C:\\b.exe\" -r \"-sC:\\\"");
  std::vector<std::string> names;
  for (const RunOnceCommand& command : PendingRunOnceCommands()) names.push_back(command.name);
  EXPECT_EQ(names, (std::vector<std::string>{"VantrellUnfinished", "VantrellUnfinished1"}));
}

TEST_F(UnfinishedInstallsTest, RebootIsRequestedOnlyWhereTheVersionAllows) {
  struct Case {
    uint32_t platformId, major, minor;
    bool requested;
  };
  for (const Case& c : std::vector<Case>{{1, 4, 10, true},    // 98
                                         {1, 4, 90, true},    // Me
                                         {2, 4, 0, true},     // NT 4, with the privilege
                                         {2, 5, 0, true},     // 2000
                                         {2, 3, 51, false}}) {  // NT 3.51: not tried
    // Without this, the request left by the Windows 2000 row would still be found in the NT 3.51
    // row, where none may exist.
    ClearRebootRequest();
    machine().SetWindowsVersion(c.platformId, c.major, c.minor);
    EXPECT_EQ(RequestReboot(), c.requested) << c.major << "." << c.minor;
    RebootRequest request;
    EXPECT_EQ(GetRebootRequest(&request), c.requested) << c.major << "." << c.minor;
    if (c.requested) {
      // The flags are exactly EWX_REBOOT, so no forcing flag is added that would close other
      // programs without asking.
      EXPECT_EQ(request.flags, EWX_REBOOT);
    }
  }
}

TEST_F(UnfinishedInstallsTest, OnlyAFolderTheLoaderMadeIsCleanedUp) {
  ASSERT_EQ(GetTempPath(), "C:\\WINDOWS\\TEMP\\");
  struct Case {
    const char* folder;
    bool loaders;
  };
  // The folder must lie directly in the temp folder, and its name must be vtl, in either case,
  // followed by at least one more character; a trailing backslash does not matter. A wrong yes for
  // the temp folder itself would expose other programs' files to the clean-up.
  for (const Case& c : std::vector<Case>{{"C:\\WINDOWS\\TEMP\\vtl1A2B", true},
                                         {"c:\\windows\\temp\\VTL9\\", true},
                                         {"C:\\WINDOWS\\TEMP", false},  // unpacked straight in
                                         {"C:\\WINDOWS\\TEMP\\", false},
                                         {"C:\\WINDOWS\\TEMP\\vtl", false},
                                         {"C:\\WINDOWS\\TEMP\\other", false},
                                         {"C:\\WINDOWS\\TEMP\\vtl1\\sub", false},
                                         {"Z:\\usr\\local\\bin", false},  // installed by hand
                                         {"", false}}) {
    EXPECT_EQ(IsLoaderFolder(c.folder), c.loaders) << c.folder;
  }
}

TEST_F(UnfinishedInstallsTest, CleanUpEmptiesTheFolderAndItsBatchRemovesTheRest) {
  const std::string folder = "C:\\WINDOWS\\TEMP\\vtr7";
  const std::string exe = folder + "\\install.exe";
  machine().WriteFile(exe, "program");
  machine().WriteFile(folder + "\\files.1", "archive");
  machine().WriteFile(folder + "\\sub\\inner.txt", "inner");
  // The running executable: held without delete sharing, so it survives the emptying.
  UniqueHandle running(CreateFile(exe, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  ASSERT_TRUE(running);

  // The held executable must not stop the emptying: the archive goes, the executable stays.
  EmptyFolder(folder);
  EXPECT_EQ(GetFileAttributes(folder + "\\files.1"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributes(exe), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributes(folder + "\\sub"), INVALID_FILE_ATTRIBUTES);  // folders stay

  const std::string batch = WriteCleanUpBatch(exe);
  ASSERT_EQ(batch.substr(batch.size() - 4), ".bat");
  const std::string pif = batch.substr(0, batch.size() - 4) + ".PIF";
  // The order matters: DELTREE takes the folder with what EmptyFolder left, such as sub, and the
  // batch erases itself last, since its lines are read from the file as it runs.
  EXPECT_EQ(machine().ReadFile(batch), "ERASE " + exe + "\r\nDELTREE /Y " + folder +
                                           "\r\nERASE " + pif + "\r\nERASE " + batch + "\r\n");

  // While this handle is open, the batch could delete neither the executable nor the folder around
  // it.
  running.Reset();  // the program has ended
  const BatchResult result = RunBatchFile(batch, [](const std::string&) {});
  EXPECT_TRUE(result.completed) << result.message;
  EXPECT_EQ(GetFileAttributes(folder), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributes(batch), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace vantrell
