// The walk of a source folder and its name checks (adding the files to a container is tested with
// the file container).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "i18n/cmp_TTranslator.h"
#include "model/routines_SourceFolder.h"
#include "platform/FileUtils.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

using testing::ScratchMachineTest;

class SourceFolderTest : public ScratchMachineTest {};

std::vector<std::string> Paths(const TSourceFolderScan& scan) {
  std::vector<std::string> out;
  for (const auto& f : scan.Files) out.push_back(f.SourceFilePath() + " -> " + f.Directory);
  return out;
}

TEST_F(SourceFolderTest, WalksFilesThenSubfoldersWithTheirDestinationSubPaths) {
  machine().WriteFile("C:\\src\\b.txt", "b");
  machine().WriteFile("C:\\src\\A.dll", "a");
  machine().WriteFile("C:\\src\\sub\\deep\\x.hlp", "x");
  machine().WriteFile("C:\\src\\sub\\y.ocx", "y");
  machine().WriteFile("C:\\src\\Other\\z", "z");
  const TSourceFolderScan scan = ScanSourceFolder("C:\\src\\");
  EXPECT_EQ(Paths(scan), (std::vector<std::string>{
                             "C:\\src\\A.dll -> ",
                             "C:\\src\\b.txt -> ",
                             "C:\\src\\Other\\z -> \\Other",
                             "C:\\src\\sub\\y.ocx -> \\sub",
                             "C:\\src\\sub\\deep\\x.hlp -> \\sub\\deep",
                         }));
  EXPECT_TRUE(scan.Refused.empty());
}

TEST_F(SourceFolderTest, EmptyFolderGivesNothingAndAMissingOneRaises) {
  ASSERT_TRUE(platform::ForceDirectories("C:\\hollow\\inner"));
  EXPECT_TRUE(ScanSourceFolder("C:\\hollow").Files.empty());
  EXPECT_THROW(ScanSourceFolder("C:\\missing"), IEFileContainer);
  machine().WriteFile("C:\\afile", "");
  EXPECT_THROW(ScanSourceFolder("C:\\afile"), IEFileContainer);
}

TEST_F(SourceFolderTest, RefusesNamesAnArchiveCannotHold) {
  // The host can hold names the machine cannot: write them below the drive's host folder.
  machine().WriteFile("C:\\src\\ok.txt", "");
  const std::string host = machine().HostPath("C:\\src");
  const std::string longName(100 - std::string("C:\\src\\").size() + 1, 'n');  // path of 101
  const std::string fitting(100 - std::string("C:\\src\\").size(), 'f');        // path of 100
  for (const std::string& name :
       {std::string("Dpkg::Control.3perl"), std::string("back\\slash"), std::string("ends."),
        std::string("ends "), std::string("ctl\x01"), longName, fitting}) {
    FILE* f = std::fopen((host + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr) << name;
    std::fclose(f);
  }
  ASSERT_EQ(0, system(("mkdir -p '" + host + "/bad|dir/inside'").c_str()));
  ASSERT_EQ(0, system(("touch '" + host + "/bad|dir/inside/f.txt'").c_str()));

  const TSourceFolderScan scan = ScanSourceFolder("C:\\src");
  EXPECT_EQ(Paths(scan), (std::vector<std::string>{"C:\\src\\" + fitting + " -> ",
                                                   "C:\\src\\ok.txt -> "}));
  std::vector<std::string> refused = scan.Refused;
  std::sort(refused.begin(), refused.end());
  std::vector<std::string> expected = {"C:\\src\\back\\slash", "C:\\src\\bad|dir",
                                       "C:\\src\\ctl\x01",     "C:\\src\\Dpkg::Control.3perl",
                                       "C:\\src\\ends ",       "C:\\src\\ends.",
                                       "C:\\src\\" + longName};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(refused, expected);
}

TEST(WindowsFileName, Table) {
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"readme.txt", true}, {"[", true},        {"a b", true},   {"a;b,c", true},
      {"", false},          {"a*b", false},     {"a?b", false},  {"a\"b", false},
      {"a<b", false},       {"a>b", false},     {"a|b", false},  {"a:b", false},
      {"a/b", false},       {"a\\b", false},    {"tab\t", false}, {"dot.", false},
      {"blank ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWindowsFileName(c.name), c.ok) << c.name;
}

}  // namespace
}  // namespace vantrell
