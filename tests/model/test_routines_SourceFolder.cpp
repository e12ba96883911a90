// The walk of a source folder and its name checks (adding the files to a container is tested with
// the file container).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FileModelSupport.h"
#include "archive/ArchiveTestSupport.h"
#include "framework/StoredForms.h"
#include "framework/Streams.h"
#include "i18n/cmp_TTranslator.h"
#include "system/cmp_TVtrlRegistry.h"
#include "model/routines_SourceFolder.h"
#include "platform/FileUtils.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

using testing::ScratchMachineTest;

class SourceFolderTest : public ScratchMachineTest {};

// Puts source path and destination sub-path in one string, so that a single vector comparison
// checks both and the order of the walk.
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
  // The folder holds only another empty folder, so the walk goes down and still finds nothing,
  // which is no error. A path that does not exist and a path that names a file both raise.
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
  // The single quotes keep the shell from taking the bar as a pipe. The folder is refused as one
  // entry: the expected lists name C:\src\bad|dir but neither the folder nor the file inside it,
  // so the walk does not enter a refused folder.
  ASSERT_EQ(0, system(("mkdir -p '" + host + "/bad|dir/inside'").c_str()));
  ASSERT_EQ(0, system(("touch '" + host + "/bad|dir/inside/f.txt'").c_str()));

  const TSourceFolderScan scan = ScanSourceFolder("C:\\src");
  EXPECT_EQ(Paths(scan), (std::vector<std::string>{"C:\\src\\" + fitting + " -> ",
                                                   "C:\\src\\ok.txt -> "}));
  // Both lists are sorted before the comparison, so the order in which names are refused is left
  // open.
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
  // Covers single names only: the empty name, reserved characters, a control character, and a dot
  // or blank at the end. Brackets, semicolons, commas and inner blanks are allowed. Length depends
  // on the folder as well and is tried in the walk above.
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

namespace vantrell {
namespace {

class AddSourceFolderTest : public testing::FileModelTest {
 protected:
  // A nested tree of 200 files of mixed kinds below C:\tree.
  void MakeTree() {
    // The empty entry gives files without an extension.
    const char* kinds[] = {".txt", ".bin", ".dll", ".ocx", ".hlp", ".exe", "", ".cnt"};
    // The index decides everything, so the tree is the same on each run. Depth is i % 4, the
    // branch suffix i % 3 and the extension i % 8: file 7 becomes
    // C:\tree\level0_1\level1_1\level2_1\file7.cnt. The number keeps the bare file names unique,
    // which the extraction test needs because it puts them into one folder.
    for (int i = 0; i < 200; ++i) {
      std::string dir = "C:\\tree";
      for (int level = 0; level < i % 4; ++level) dir += "\\level" + std::to_string(level) + "_" + std::to_string(i % 3);
      const std::string path = dir + "\\file" + std::to_string(i) + kinds[i % 8];
      // Every fifth file is empty, except that the next line replaces the content of the .bin
      // files: file 25 would be empty by this rule but gets noise, since 25 % 8 is 1.
      std::string bytes = i % 5 == 0 ? std::string() : testing::TextBytes(100 + 37 * i);
      if (i % 8 == 1) bytes = testing::NoiseBytes(3000 + i, static_cast<uint32_t>(i));
      machine().WriteFile(path, bytes);
      tree[path] = bytes;
    }
  }
  // Expected content by full machine path, the same path that is later used to pick a member from
  // the archive.
  std::map<std::string, std::string> tree;
};

TEST_F(AddSourceFolderTest, ATreeCompressesAndComesBackIdenticalAlsoFromItsStoredForm) {
  MakeTree();
  auto* box = MakeContainer("Box", "C:\\out\\tree.1");
  const std::vector<TCustomInstallFile*> added = AddSourceFolder(box, "C:\\tree");
  ASSERT_EQ(added.size(), 200u);
  EXPECT_EQ(box->FileCount(), 200);
  for (auto* f : added) {
    // Gives the components names taken from their files before the form is written out further
    // down.
    SetUniqueComponentName(f, f->SourceFileName());
    // Only files with sfNone are held to the rule that the destination repeats the source
    // sub-path; for C:\tree\level0_1 that is \level0_1.
    if (f->SystemFile() == sfNone) {
      const std::string sub = f->SourceDirectory().substr(std::string("C:\\tree").size());
      EXPECT_EQ(f->Directory(), sub) << f->SourceFilePath();
    }
  }
  box->Compress(TCompressOptions{coForceNetFilesLocal});

  // Maps member name to file number. Equal names would fall together in the map, so a size of 200
  // also proves that the names are distinct.
  auto membersOf = [](const std::string& archive) {
    std::map<std::string, int32_t> members;
    TVtrlCompress engine(nullptr);
    engine.SetCompressedFile(archive);
    for (int32_t i = 0; i < engine.Count(); ++i) {
      const TFileHeader& h = engine.Headers().GetFileHeaders(i);
      members[h.FileName] = h.FileNumber;
    }
    return members;
  };
  const std::map<std::string, int32_t> members = membersOf("C:\\out\\tree.1");
  ASSERT_EQ(members.size(), 200u);
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile("C:\\out\\tree.1");
  for (const auto& [path, bytes] : tree) {
    engine.SetExtractDirectory("C:\\check");
    engine.SetFilesToProcess({path});
    engine.Extract();
    // Compared inside EXPECT_TRUE, so that a failure prints the path and not the file's bytes.
    EXPECT_TRUE(machine().ReadFile("C:\\check\\" + platform::ExtractFileName(path)) == bytes) << path;
  }

  // The project read back from its stored form packs the same members under the same numbers.
  TStringStream stored;
  WriteComponent(stored, form_.get());
  // Destroys the project, so box and the pointers in added must not be used from here on. The
  // archive is deleted too, so that the numbers compared at the end can only come from the second
  // Compress.
  form_.reset();
  platform::DeleteFile("C:\\out\\tree.1");
  form_ = std::make_unique<TForm>(nullptr);
  // Writing left the position at the end of the stream; reading has to start at the front.
  stored.SetPosition(0);
  ReadComponent(stored, form_.get());
  auto* read = static_cast<TFileContainer*>(form_->FindComponent("Box"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->FileCount(), 200);
  read->Compress(TCompressOptions{coForceNetFilesLocal});
  EXPECT_EQ(membersOf("C:\\out\\tree.1"), members);
}

TEST_F(AddSourceFolderTest, NothingIsAddedWhenAnyFileIsRefused) {
  MakeTree();
  auto* box = MakeContainer("Box", "C:\\out\\tree.1");
  // MakeTree creates this folder, for example for file 1, so the host files can be put straight
  // into it.
  const std::string host = machine().HostPath("C:\\tree\\level0_1");
  for (const char* bad : {"/a:b.txt", "/c|d.txt"}) {
    FILE* f = std::fopen((host + bad).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  // The message has to list both refused files, each on its own line, not just the first one met.
  // The 200 acceptable files must leave no trace either, neither in the container nor in the
  // global list.
  const std::string message = MessageOf([&] { AddSourceFolder(box, "C:\\tree"); });
  EXPECT_NE(message.find("\r\nC:\\tree\\level0_1\\a:b.txt"), std::string::npos) << message;
  EXPECT_NE(message.find("\r\nC:\\tree\\level0_1\\c|d.txt"), std::string::npos) << message;
  EXPECT_NE(message.find("more than 100 characters, which a shorter source folder avoids"), std::string::npos) << message;
  EXPECT_EQ(box->FileCount(), 0);
  EXPECT_EQ(AllInstallFiles->Count(), 0);
}

TEST_F(AddSourceFolderTest, AFolderAddedTwiceOrTooLargeIsRefusedWhole) {
  machine().WriteFile("C:\\small\\one.txt", "1");
  machine().WriteFile("C:\\small\\sub\\two.txt", "2");
  auto* box = MakeContainer("Box", "C:\\out\\small.1");
  EXPECT_EQ(AddSourceFolder(box, "C:\\small").size(), 2u);
  // The spelling differs only in case and still counts as the same file. The message repeats the
  // folder as the caller wrote it.
  EXPECT_EQ(MessageOf([&] { AddSourceFolder(box, "C:\\SMALL"); }),
            "There is already a file with the name :C:\\SMALL\\one.txt");
  EXPECT_EQ(box->FileCount(), 2);
  std::vector<TCustomInstallFile*> filler;
  // Leaves room for exactly one more install file, so a folder of two must be refused before the
  // first is created. A second container is used below because the first already holds these names
  // and would refuse them for that reason.
  while (AllInstallFiles->Count() < kUniqueIDCount - 1)
    filler.push_back(Create<TCustomInstallFile>(form_.get()));
  auto* other = MakeContainer("Other", "C:\\out\\other.1");
  EXPECT_EQ(MessageOf([&] { AddSourceFolder(other, "C:\\small"); }),
            "The folder C:\\small holds 2 files, but only 1 more install files can be created");
  EXPECT_EQ(other->FileCount(), 0);
}

}  // namespace
}  // namespace vantrell
