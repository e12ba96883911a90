/*
 * Checks the nodes that write ini entries, registry values and shell links, each by reading back
 * what it wrote. InstallHelpers is called directly to do a node's own writing, and
 * WriteUninstallEntries afterwards records the result in numbered entries below the uninstall key.
 * Relative file names are completed with the node's directory, which the fixture sets to C:\Demo.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/Forms.h"
#include "framework/IniFiles.h"
#include "model/cmp_TInstallKinds.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_API.h"

namespace vantrell {
namespace {

constexpr char kUninstall[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo";

class InstallKindsTest : public vantrell::testing::ScratchMachineTest {
 protected:
  template <class T>
  T* Make(const std::string& name) {
    T* node = Create<T>(form_.get());
    node->SetName(name);
    node->SetDirectory("C:\\Demo");
    return node;
  }
  static std::string Uninstall(const std::string& kind, const std::string& name) {
    return ReadRegistryString(rrLocalMachine, std::string(kUninstall) + "\\" + kind, name,
                              "<none>");
  }
  std::unique_ptr<TForm> form_ = std::make_unique<TForm>(nullptr);
};

TEST_F(InstallKindsTest, IniEntryWritesItsValueAndRecordsIt) {
  // The comment line stands for content the entry does not own: changing one value must leave the
  // rest of the file as it was.
  machine().WriteFile("C:\\Demo\\demo.ini", "; kept\r\n[Options]\r\nColour=red\r\n");
  auto* entry = Make<TInstallIniEntry>("Ini1");
  entry->SetFileName("demo.ini");
  entry->SetSection("Options");
  entry->SetIdent("Colour");
  entry->SetValue("blue");
  entry->InstallHelpers();
  EXPECT_EQ(TIniFile("C:\\Demo\\demo.ini").ReadString("Options", "Colour", ""), "blue");
  EXPECT_NE(machine().ReadFile("C:\\Demo\\demo.ini").find("; kept"), std::string::npos);

  entry->WriteUninstallEntries(kUninstall);
  entry->WriteUninstallEntries(kUninstall);
  // Each call adds an entry and raises the count, so the same node recorded twice gives Entry1 and
  // Entry2 and a count of 2.
  EXPECT_EQ(Uninstall("IniEntries", "Entries"), "2");
  EXPECT_EQ(Uninstall("IniEntries", "Entry2"), "C:\\Demo\\demo.ini;Options;Colour");
}

TEST_F(InstallKindsTest, RegistryValueWritesUnderItsRootOrRefusesABadOne) {
  auto* value = Make<TInstallRegistryValue>("Key1");
  value->SetRootKey(rrCurrentUser);
  value->SetKey("\\Software\\Demo");
  value->SetValueName("Path");
  value->SetValue("C:\\Demo");
  value->InstallHelpers();
  EXPECT_EQ(ReadRegistryString(rrCurrentUser, "\\Software\\Demo", "Path", ""), "C:\\Demo");
  value->WriteUninstallEntries(kUninstall);
  // The leading field is the root key as a number, followed by the key and the value name.
  EXPECT_EQ(Uninstall("RegistryValues", "Entry1"), "2;\\Software\\Demo;Path");

  value->SetRootKey(9);
  EXPECT_THROW(value->InstallHelpers(), IEInstallContainer);
}

TEST_F(InstallKindsTest, IntegerRegistryValuesAreDecimalOrHexadecimalWithin32Bits) {
  struct Case {
    const char* text;
    bool taken;
    int32_t value;
  };
  // Accepted values run from -2147483648 to 4294967295. The upper half does not fit a signed
  // integer and keeps its 32 bits instead, so 4294967295 comes out as -1. A minus sign is taken in
  // decimal only, and a plus, a space or a second prefix is refused.
  const Case cases[] = {
      {"16", true, 16},         {"-5", true, -5},           {"0x10", true, 16},
      {"0XfF", true, 255},      {"4294967295", true, -1},   {"0xFFFFFFFF", true, -1},
      {"-2147483648", true, INT32_MIN},
      {"4294967296", false, 0}, {"0x100000000", false, 0},  {"-2147483649", false, 0},
      {"", false, 0},           {"0x", false, 0},           {"+1", false, 0},
      {" 1", false, 0},         {"1a", false, 0},           {"0x-1", false, 0},
      {"0x0x1", false, 0},      {"-", false, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(ParseRegistryInteger(c.text, &value), c.taken) << c.text;
    if (c.taken) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }

  auto* count = Make<TInstallRegistryValue>("Count1");
  // No root key is set here; the value is read back below from the local machine, the root a new
  // node starts with.
  count->SetKey("\\Software\\Demo");
  count->SetValueName("Count");
  count->SetValueType(rvInteger);
  count->SetValue("0x10");
  count->InstallHelpers();
  EXPECT_EQ(ReadRegistryInteger(rrLocalMachine, "\\Software\\Demo", "Count", 0), 16);
  // The setter takes the text as it is; the refusal comes at installation.
  count->SetValue("ten");
  EXPECT_THROW(count->InstallHelpers(), IEInstallContainer);
}

TEST_F(InstallKindsTest, ShellLinksGoToTheMenuOrTheDesktopAsWholeLinkFiles) {
  auto* menu = Make<TInstallShellLink>("Link1");
  menu->SetLinkName("Demo");
  menu->SetMenuFolder("Demo Suite");
  menu->SetTarget("demo.exe");
  menu->SetArguments("/quiet");
  menu->InstallHelpers();
  const std::string link = GetProgramsMenuDir() + "\\Demo Suite\\Demo.lnk";
  TIniFile file(link);
  EXPECT_EQ(file.ReadString("Link", "Target", ""), "C:\\Demo\\demo.exe");
  EXPECT_EQ(file.ReadString("Link", "Arguments", ""), "/quiet");
  // Neither a working folder nor an icon was set, so they follow from the directory and the
  // target.
  EXPECT_EQ(file.ReadString("Link", "WorkingFolder", ""), "C:\\Demo");
  EXPECT_EQ(file.ReadString("Link", "IconFile", ""), "C:\\Demo\\demo.exe");
  EXPECT_EQ(file.ReadInteger("Link", "IconIndex", -1), 0);
  menu->WriteUninstallEntries(kUninstall);
  EXPECT_EQ(Uninstall("ShellLinks", "Entry1"), link);

  auto* desktop = Make<TInstallDesktopLink>("Link2");
  desktop->SetLinkName("Demo");
  desktop->SetTarget("C:\\Other\\tool.exe");
  desktop->SetWorkingFolder("C:\\Work");
  desktop->SetIconFile("icons\\demo.ico");
  desktop->InstallHelpers();
  TIniFile onDesktop(GetDesktopDir() + "\\Demo.lnk");
  // A full path is kept as given and does not get the node's directory put before it.
  EXPECT_EQ(onDesktop.ReadString("Link", "Target", ""), "C:\\Other\\tool.exe");
  EXPECT_EQ(onDesktop.ReadString("Link", "WorkingFolder", ""), "C:\\Work");
  // A relative icon is the installed one, as a relative target is: a link file holds full paths.
  EXPECT_EQ(onDesktop.ReadString("Link", "IconFile", ""), "C:\\Demo\\icons\\demo.ico");
  EXPECT_EQ(desktop->RegisteredType(), 8000);

  // Has a target but no link name, and so nothing to name the link file after.
  auto* unnamed = Make<TInstallShellLink>("Link3");
  unnamed->SetTarget("demo.exe");
  EXPECT_THROW(unnamed->InstallHelpers(), IEInstallContainer);
}

}  // namespace
}  // namespace vantrell
