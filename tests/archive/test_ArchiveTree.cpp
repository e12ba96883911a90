// Folder trees in archives: the files below a folder in a fixed order, and where a stored name
// lands below the target folder (never outside it, whatever the archive says).
#include <gtest/gtest.h>

#include "archive/ArchiveTree.h"
#include "i18n/exceptions_Vantrell.h"
#include "platform/Files.h"
#include "support/ScratchMachine.h"

namespace vantrell::testing {
namespace {

TEST(ArchiveTree, TreeTargetKeepsPlainRelativePathsAndFlattensEverythingElse) {
  const struct {
    const char* stored;
    const char* lands;
  } cases[] = {
      {"readme.txt", "readme.txt"},
      {"bin\\app.exe", "bin\\app.exe"},
      {"a/b\\c.txt", "a\\b\\c.txt"},  // either separator, stored the machine's way
      {"C:\\build\\app.exe", "app.exe"},
      {"\\lead\\x.txt", "x.txt"},
      {"\\\\server\\share\\x.txt", "x.txt"},
      {"..\\..\\evil.txt", "evil.txt"},
      {"a\\..\\..\\evil.txt", "evil.txt"},
      {".\\x.txt", "x.txt"},
      {".. \\x.txt", "x.txt"},    // Windows drops the blank: ".." again
      {"a.\\x.txt", "x.txt"},     // would open "a"
      {"a\\\\x.txt", "x.txt"},    // an empty name between two backslashes
      {"a\\x<y.txt", "x<y.txt"},  // flattened; creating it then fails as for any such name
      {"C:evil.txt", "evil.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(archive_tree::TreeTarget(c.stored), c.lands) << c.stored;
}

TEST(ArchiveTree, FilesBelowListsFilesBeforeFoldersByNameAndSkipsEmptyFolders) {
  ScratchMachine machine;
  for (const char* f : {"C:\\t\\b.txt", "C:\\t\\A.txt", "C:\\t\\z\\1.txt", "C:\\t\\m\\n\\2.txt"})
    machine.WriteFile(f, "x");
  platform::CreateDirectory("C:\\t\\empty");
  EXPECT_EQ(archive_tree::FilesBelow("C:\\t\\"),
            (std::vector<std::string>{"A.txt", "b.txt", "m\\n\\2.txt", "z\\1.txt"}));
  try {
    archive_tree::FilesBelow("C:\\none");
    ADD_FAILURE() << "no error for a missing folder";
  } catch (const EVtrlCompress& e) {
    EXPECT_EQ(e.Message(), "Cannot list the folder C:\\none");
    EXPECT_FALSE(e.Reason().empty());
  }
}

}  // namespace
}  // namespace vantrell::testing
