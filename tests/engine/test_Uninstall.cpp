// The uninstaller's work on a record written as an installation writes it: servers unregistered
// before their files go, a file in use deleted at the restart, a file whose date alone changed
// kept, registry values and the keys left empty removed up to what is not the product's, folders
// left empty removed up to the system's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Uninstall.h"
#include "model/UninstallStamps.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Libraries.h"
#include "platform/Restart.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_API.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

namespace pf = platform;
const char kKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo";
const char kClassKey[] = "\\CLSID\\{6F1A2B3C-0D4E-4F50-8A61-72B3C4D5E6F7}";

class UninstallTest : public testing::ScratchMachineTest {
 protected:
  // A file installed as the installation records it, with its stamp.
  void Installed(const std::string& path, const std::string& kind, const std::string& text,
                 const std::string& contents = "data") {
    if (!contents.empty()) machine().WriteFile(path, contents);
    const std::string key = std::string(kKey) + "\\" + kind;
    const int n = std::stoi(ReadRegistryString(rrLocalMachine, key, "Entries", "0")) + 1;
    WriteRegistryString(rrLocalMachine, key, (kind == "ActiveX" || kind == "Files" ? "File" : "Entry") +
                                                 std::to_string(n), text);
    WriteRegistryString(rrLocalMachine, key, "Entries", std::to_string(n));
    if (kind == "Files" || kind == "ActiveX") RecordInstalledStamp(kKey, path, path);
  }
  static bool Exists(const std::string& path) {
    return pf::GetFileAttributes(path) != pf::INVALID_FILE_ATTRIBUTES;
  }
  static bool KeyThere(uint8_t root, const std::string& key) {
    TvtrlRegistry registry;
    SetRootKeyIndex(registry, root);
    return registry.KeyExists(key);
  }
};

TEST_F(UninstallTest, ServersFilesInUseAndChangedDatesAreEachHandledTheirWay) {
  const std::string server = "C:\\Program Files\\Demo\\server.dll";
  {
    std::ifstream in(VANTRELL_TEST_SERVER, std::ios::binary);
    machine().WriteFile(server, std::string(std::istreambuf_iterator<char>(in), {}));
  }
  Installed(server, "ActiveX", server + ";0", "");
  const pf::HMODULE module = pf::LoadLibrary(server);
  ASSERT_NE(module, pf::NULL_MODULE);
  using EntryPoint = int32_t (*)();
  ASSERT_EQ(reinterpret_cast<EntryPoint>(pf::GetProcAddress(module, "DllRegisterServer"))(), 0);
  pf::FreeLibrary(module);
  ASSERT_TRUE(KeyThere(rrClassesRoot, kClassKey));

  const std::string held = "C:\\Program Files\\Demo\\bin\\held.exe";
  const std::string redated = "C:\\Program Files\\Demo\\notes.txt";
  Installed(held, "Files", held);
  Installed(redated, "Files", redated);
  {
    pf::UniqueHandle h(pf::CreateFile(redated, pf::GENERIC_WRITE, 0, pf::OPEN_EXISTING));
    const pf::FILETIME t = pf::FileTimeFromDateTime(pf::EncodeDate(2001, 2, 3));
    ASSERT_TRUE(pf::SetFileTime(h.Get(), nullptr, nullptr, &t));
  }
  pf::UniqueHandle holder(pf::CreateFile(held, pf::GENERIC_READ, pf::FILE_SHARE_READ, pf::OPEN_EXISTING));
  ASSERT_TRUE(holder.Valid());

  const TUninstallReport report = Uninstall(ReadUninstallRecord("Demo"));
  EXPECT_FALSE(KeyThere(rrClassesRoot, kClassKey)) << "the server was not unregistered";
  EXPECT_FALSE(Exists(server));
  EXPECT_EQ(report.atRestart, std::vector<std::string>{held});
  ASSERT_EQ(pf::PendingDelayedMoves().size(), 1u);
  EXPECT_EQ(pf::PendingDelayedMoves()[0].source, held);
  EXPECT_TRUE(pf::PendingDelayedMoves()[0].target.empty());
  EXPECT_EQ(report.kept, std::vector<std::string>{redated});
  EXPECT_TRUE(report.failed.empty());
  // The folder holds what stays; the bin folder is still there with the held file.
  EXPECT_TRUE(Exists(redated));
  EXPECT_FALSE(KeyThere(rrLocalMachine, kKey));
}

TEST_F(UninstallTest, ValuesFilesAndTheKeysAndFoldersTheyLeaveEmptyGoUpToTheSystems) {
  WriteRegistryString(rrLocalMachine, "\\Software\\Maker", "Other", "stays");
  WriteRegistryString(rrLocalMachine, "\\Software\\Maker\\Demo\\Settings", "Version", "1");
  WriteRegistryString(rrLocalMachine, "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Demo", "x");
  Installed("", "RegistryValues", "4;\\Software\\Maker\\Demo\\Settings;Version", "");
  Installed("", "RegistryValues", "4;\\Software\\Microsoft\\Windows\\CurrentVersion\\Run;Demo", "");
  {
    // The system's Software\Microsoft, empty on this machine but for the product's key.
    TvtrlRegistry registry;
    SetRootKeyIndex(registry, rrCurrentConfig);
    ASSERT_TRUE(registry.OpenKey("\\Software\\Microsoft", true));
  }
  WriteRegistryString(rrCurrentConfig, "\\Software\\Microsoft", "Demo", "1");
  Installed("", "RegistryValues", "1;\\Software\\Microsoft;Demo", "");
  const std::string file = "C:\\Program Files\\Demo\\a\\b\\c.txt";
  Installed(file, "Files", file);
  // Installed with the read-only attribute: the product's file all the same.
  const std::string readOnly = "C:\\Program Files\\Demo\\a\\r.txt";
  Installed(readOnly, "Files", readOnly);
  ASSERT_TRUE(pf::SetFileAttributes(readOnly, pf::FILE_ATTRIBUTE_READONLY));
  RecordInstalledStamp(kKey, readOnly, readOnly);

  const TUninstallReport report = Uninstall(ReadUninstallRecord("Demo"));
  EXPECT_TRUE(report.failed.empty());
  EXPECT_FALSE(KeyThere(rrLocalMachine, "\\Software\\Maker\\Demo"));
  EXPECT_EQ(ReadRegistryString(rrLocalMachine, "\\Software\\Maker", "Other", ""), "stays");
  EXPECT_TRUE(KeyThere(rrLocalMachine, "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
  EXPECT_EQ(ReadRegistryString(rrCurrentConfig, "\\Software\\Microsoft", "Demo", "gone"), "gone");
  EXPECT_TRUE(KeyThere(rrCurrentConfig, "\\Software\\Microsoft"));
  EXPECT_FALSE(Exists("C:\\Program Files\\Demo"));
  EXPECT_TRUE(Exists("C:\\Program Files"));
}

// A record is outside input: an entry that could reach what the product did not install is
// refused before anything goes.
TEST_F(UninstallTest, ARecordReachingBeyondTheProductIsRefused) {
  const std::string startup = GetStartupDir();
  const std::string windows = GetWindowsDir();
  ASSERT_TRUE(pf::CreateDirectory(startup) || pf::DirectoryExists(startup));
  machine().WriteFile("C:\\Program Files\\Other\\other.exe", "x");
  struct Case {
    std::string kind, entry;
  } cases[] = {
      // Windows drops a name's trailing dots and blanks: these are the Startup folder.
      {"Files", startup + ".\\x.txt"},
      {"Files", startup + " \\x.txt"},
      // A link is a .lnk in a shell folder, the uninstaller a copy in the Windows folder.
      {"ShellLinks", "C:\\Program Files\\Other\\other.exe"},
      {"ShellLinks", startup + "\\other.exe"},
      {"UninstallProgram", "C:\\Program Files\\Other\\other.exe"},
      {"UninstallProgram", windows + "\\regedit.exe"},
  };
  for (const Case& c : cases) {
    DeleteRegistryTree(rrLocalMachine, kKey);
    WriteRegistryString(rrLocalMachine, kKey, "DisplayName", "Demo");
    if (c.kind == "UninstallProgram")
      WriteRegistryString(rrLocalMachine, kKey, c.kind, c.entry);
    else
      Installed("", c.kind, c.entry, "");
    try {
      ReadUninstallRecord("Demo");
      ADD_FAILURE() << c.kind << " " << c.entry << " was taken";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("is damaged"), std::string::npos) << e.Message();
    }
  }
  EXPECT_TRUE(pf::DirectoryExists(startup));
  EXPECT_TRUE(Exists("C:\\Program Files\\Other\\other.exe"));
}

// A shared count that is no count above 0 is someone else's damage: the file and its count stay.
TEST_F(UninstallTest, ASharedFileWhoseCountIsDamagedStays) {
  const char kShared[] = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
  const std::string file = "C:\\Program Files\\Common Files\\Maker\\shared.dll";
  Installed(file, "Files", file);
  for (const char* damaged : {"abc", "-3", "0"}) {
    if (std::string(damaged) == "abc")
      WriteRegistryString(rrLocalMachine, kShared, file, damaged);
    else
      WriteRegistryInteger(rrLocalMachine, kShared, file, std::stoi(damaged));
    const TUninstallReport report = Uninstall(ReadUninstallRecord("Demo"));
    EXPECT_TRUE(Exists(file)) << damaged;
    EXPECT_EQ(report.stillShared, std::vector<std::string>{file}) << damaged;
    TvtrlRegistry registry;
    SetRootKeyIndex(registry, rrLocalMachine);
    ASSERT_TRUE(registry.OpenKey(kShared, false));
    EXPECT_TRUE(registry.ValueExists(file)) << damaged;
    Installed(file, "Files", file);
  }
}

// An INI file left with nothing goes, but for the system's own.
TEST_F(UninstallTest, TheSystemsIniFilesStayWhenEmptied) {
  const std::string windows = GetWindowsDir();
  for (const std::string name : {"win.ini", "SYSTEM.INI"}) {
    const std::string ini = windows + "\\" + name;
    machine().WriteFile(ini, "[boot]\r\nshell=demo.exe\r\n");
    Installed("", "IniEntries", ini + ";boot;shell", "");
  }
  const std::string own = "C:\\Program Files\\Demo\\demo.ini";
  machine().WriteFile(own, "[Demo]\r\nFolder=x\r\n");
  Installed("", "IniEntries", own + ";Demo;Folder", "");
  Uninstall(ReadUninstallRecord("Demo"));
  EXPECT_TRUE(Exists(windows + "\\win.ini"));
  EXPECT_TRUE(Exists(windows + "\\SYSTEM.INI"));
  EXPECT_FALSE(Exists(own));
}

TEST_F(UninstallTest, AProductWithoutAnEntryIsNotInstalled) {
  try {
    ReadUninstallRecord("Nothing");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Nothing is not installed: there is no uninstall entry HKEY_LOCAL_MACHINE\\"
                           "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nothing");
  }
}

}  // namespace
}  // namespace vantrell
