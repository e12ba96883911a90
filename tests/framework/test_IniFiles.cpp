/*
 * Checks TIniFile against the exact bytes of files on a scratch machine. Writes go straight to the
 * file and must leave comments, blank lines and other sections as they were, while names match
 * without regard to case. A failed read gives the default when reading a value but raises when
 * changing one, so that a file that could not be read is not overwritten.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "framework/IniFiles.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  testing::ScratchMachine machine;
};

TEST_F(IniFileTest, WritesKeepTheRestOfTheFile) {
  machine.WriteFile(
      "C:\\WINDOWS\\WININIT.INI",
      "; kept\r\n[Other]\r\nA=1\r\n\r\n[rename]\r\nNUL=C:\\OLD.DLL\r\n\r\n[Last]\r\nZ = \"quoted\" "
      "\r\n");
  TIniFile ini("C:\\WINDOWS\\WININIT.INI");
  // "Rename" finds the existing [rename] section, whose own spelling is kept. The new key goes
  // after the last key there, before the blank line that separates the sections.
  ini.WriteString("Rename", "C:\\APP\\NEW.DLL", "C:\\APP\\NEW.TMP");
  // Replaces A=1 in place. The key takes the new spelling, a, but the header stays [Other].
  ini.WriteString("OTHER", "a", "2");
  // A section that does not exist yet is appended at the end of the file.
  ini.WriteInteger("Fresh", "Count", -5);
  EXPECT_EQ(machine.ReadFile("C:\\WINDOWS\\WININIT.INI"),
            "; "
            "kept\r\n[Other]\r\na=2\r\n\r\n[rename]\r\nNUL=C:\\OLD.DLL\r\nC:\\APP\\NEW.DLL=C:"
            "\\APP\\NEW.TMP\r\n\r\n"
            "[Last]\r\nZ = \"quoted\" \r\n[Fresh]\r\nCount=-5\r\n");
  // Blanks around the name and value and the enclosing quotes are dropped when reading, though the
  // file keeps them.
  EXPECT_EQ(ini.ReadString("last", "z", "?"), "quoted");
  EXPECT_EQ(ini.ReadInteger("Fresh", "Count", 0), -5);
  EXPECT_EQ(ini.ReadInteger("Last", "Z", 7), 7);  // not a number
  // The value is now 2, so a number other than 1 also reads as true.
  EXPECT_TRUE(ini.ReadBool("Other", "A", false));
  EXPECT_EQ(ini.ReadString("Missing", "x", "dflt"), "dflt");

  TStringList names;
  ini.ReadSection("Rename", &names);
  EXPECT_EQ(names.CommaText(), "NUL,C:\\APP\\NEW.DLL");
  // The list still holds the key names from ReadSection; the result below shows that it is
  // replaced, not extended.
  ini.ReadSections(&names);
  EXPECT_EQ(names.CommaText(), "Other,rename,Last,Fresh");
  ini.DeleteKey("rename", "nul");
  ini.EraseSection("Other");
  EXPECT_FALSE(ini.SectionExists("Other"));
  EXPECT_FALSE(ini.ValueExists("Rename", "NUL"));
  EXPECT_TRUE(ini.ValueExists("Rename", "c:\\app\\new.dll"));
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndIsCreatedByTheFirstWrite) {
  TIniFile ini("C:\\new.ini");
  EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
  EXPECT_FALSE(ini.SectionExists("S"));
  ini.WriteBool("S", "On", true);
  EXPECT_EQ(machine.ReadFile("C:\\new.ini"), "[S]\r\nOn=1\r\n");
  // The first write creates a file but no directories, so a path through a missing one raises.
  TIniFile nowhere("C:\\no\\such\\dir\\x.ini");
  EXPECT_THROW(nowhere.WriteString("S", "K", "v"), EFCreateError);
}

TEST_F(IniFileTest, AChangeToAFileThatCannotBeReadLeavesItAlone) {
  const std::string text = "[Rename]\r\nNUL=C:\\OLD.DLL\r\n[Other]\r\nA=1\r\n";
  machine.WriteFile("C:\\WININIT.INI", text);
  TIniFile ini("C:\\WININIT.INI");
  // Each of the three ways to change the file has to read it first.
  const std::function<void()> changes[] = {
      [&] { ini.WriteString("Rename", "NUL", "C:\\NEW.DLL"); },
      [&] { ini.EraseSection("Other"); },
      [&] { ini.DeleteKey("Other", "A"); },
  };
  for (const auto& change : changes) {
    // Makes the first read fail while this object is in scope, so each change meets a fault of its
    // own.
    platform::ScopedFault fault(platform::FaultKind::kRead, 1, platform::ERROR_READ_FAULT);
    EXPECT_THROW(change(), EReadError);
  }
  EXPECT_EQ(machine.ReadFile("C:\\WININIT.INI"), text);
  {
    // Reading answers the default instead.
    platform::ScopedFault fault(platform::FaultKind::kRead, 1, platform::ERROR_READ_FAULT);
    EXPECT_EQ(ini.ReadString("Other", "A", "d"), "d");
  }
  // With the fault gone the same object reads the real value, so the failure was not remembered.
  EXPECT_EQ(ini.ReadString("Other", "A", "d"), "1");
}

}  // namespace
}  // namespace vantrell
