// The journal that puts archives back when a compression fails.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "archive/cmp_TVtrlCompress.h"
#include "model/CompressJournal.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "support/FaultLoop.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

// Runs the real compression engine under the journal. The two sources differ in letter and length,
// so an archive with the wrong member cannot equal the expected bytes.
class CompressJournalTest : public testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    machine().WriteFile("C:\\src\\a.txt", std::string(5000, 'a'));
    machine().WriteFile("C:\\src\\b.txt", std::string(7000, 'b'));
  }
  // With append the file joins the members already in the archive, otherwise the archive is
  // written anew. The assertion ends only this helper, not the test that called it.
  void Pack(const std::string& archive, const std::string& file, bool append) {
    TVtrlCompress engine(nullptr);
    engine.SetCompressedFile(archive);
    engine.SetFilesToProcess({file});
    engine.Compress(append, 1);
    ASSERT_FALSE(engine.Abort());
  }
  // Uses a new engine, so the count does not come from the engine that packed.
  int32_t Members(const std::string& archive) {
    TVtrlCompress engine(nullptr);
    engine.SetCompressedFile(archive);
    return engine.Count();
  }
  // Files in C:\out, to see that nothing was left aside.
  int FilesIn(const std::string& dir) {
    platform::WIN32_FIND_DATA d;
    platform::UniqueHandle find(platform::FindFirstFile(dir + "\\*", &d));
    if (!find) return 0;
    int n = 0;
    // FindFirstFile has already delivered one entry, so it is counted before the next is asked
    // for. A folder without a match gives 0.
    do ++n;
    while (platform::FindNextFile(find.Get(), &d));
    return n;
  }
};

TEST_F(CompressJournalTest, UndoDeletesNewArchivesAndCutsGrownOnesBack) {
  Pack("C:\\out\\old.1", "C:\\src\\a.txt", false);
  const std::string before = machine().ReadFile("C:\\out\\old.1");
  {
    TCompressJournalScope scope;
    // The journal has to hear of each write before it happens, since undo needs the length the
    // archive had then.
    ASSERT_TRUE(scope.Journal().BeforeWrite("C:\\out\\old.1", true));
    Pack("C:\\out\\old.1", "C:\\src\\b.txt", true);
    // Announced as C:\OUT and written as C:\out: the journal must treat both spellings as one
    // archive.
    ASSERT_TRUE(scope.Journal().BeforeWrite("C:\\OUT\\new.1", true));
    Pack("C:\\out\\new.1", "C:\\src\\a.txt", true);
    ASSERT_EQ(Members("C:\\out\\old.1"), 2);
  }
  // The scope ended without Commit, which is what triggers the undo. Comparing all bytes also
  // shows that the archive's table is the old one.
  EXPECT_EQ(machine().ReadFile("C:\\out\\old.1"), before);
  EXPECT_FALSE(platform::FileExists("C:\\out\\new.1"));
  EXPECT_EQ(FilesIn("C:\\out"), 1);
  EXPECT_EQ(TCompressJournal::Current(), nullptr);
}

TEST_F(CompressJournalTest, ReplacedAndRemovedArchivesComeBackOnUndoAndGoOnCommit) {
  Pack("C:\\out\\one.1", "C:\\src\\a.txt", false);
  Pack("C:\\out\\two.1", "C:\\src\\b.txt", false);
  const std::string one = machine().ReadFile("C:\\out\\one.1");
  const std::string two = machine().ReadFile("C:\\out\\two.1");
  // Undo has to run first, because it puts both archives back and so gives the commit round the
  // same start.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "undo");
    {
      TCompressJournalScope scope;
      ASSERT_TRUE(scope.Journal().Remove("C:\\out\\one.1"));
      EXPECT_FALSE(platform::FileExists("C:\\out\\one.1"));
      ASSERT_TRUE(scope.Journal().BeforeWrite("C:\\out\\two.1", false));
      Pack("C:\\out\\two.1", "C:\\src\\a.txt", false);
      {
        TCompressJournalScope inner;  // joins: ending it changes nothing
        inner.Commit();
      }
      if (commit) scope.Commit();
    }
    if (commit) {
      EXPECT_FALSE(platform::FileExists("C:\\out\\one.1"));
      // Only two.1 may be left. The count would also reveal a copy that the journal had set aside
      // and not deleted.
      EXPECT_EQ(FilesIn("C:\\out"), 1);
    } else {
      EXPECT_EQ(machine().ReadFile("C:\\out\\one.1"), one);
      EXPECT_EQ(machine().ReadFile("C:\\out\\two.1"), two);
      EXPECT_EQ(FilesIn("C:\\out"), 2);
    }
  }
}

TEST_F(CompressJournalTest, AnArchiveThatCannotBeCutBackIsMarkedDamaged) {
  Pack("C:\\out\\old.1", "C:\\src\\a.txt", false);
  // Taken before the append, without a journal, so the test can make the restoring itself fail.
  const TArchiveSnapshot snapshot = TArchiveSnapshot::Take("C:\\out\\old.1");
  Pack("C:\\out\\old.1", "C:\\src\\b.txt", true);
  {
    // The cut fails: rather than keep a table with the appended member, the archive is marked.
    platform::ScopedFault fault(platform::FaultKind::kSeek, 1, platform::ERROR_INVALID_PARAMETER);
    snapshot.Restore();
  }
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile("C:\\out\\old.1");
  // A damaged mark must stop the headers from loading, so that the appended member cannot be read
  // as valid.
  EXPECT_THROW(engine.LoadHeaders(), EVtrlCompress);
}

TEST_F(CompressJournalTest, AnArchiveWhoseExistenceCannotBeToldIsNeitherRemovedNorWritten) {
  Pack("C:\\out\\old.1", "C:\\src\\a.txt", false);
  const std::string before = machine().ReadFile("C:\\out\\old.1");
  int fired = 0;
  // Optional, so that one callback can open the scope and the other can end it, with the checks
  // made on both sides of the undo.
  std::optional<TCompressJournalScope> scope;
  bool removed = false;
  ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
      platform::FaultKind::kStat, platform::ERROR_ACCESS_DENIED, 50,
      [&](int) {
        scope.emplace();
        removed = scope->Journal().Remove("C:\\out\\old.1");
        scope->Journal().BeforeWrite("C:\\out\\new.1", false);
      },
      [&](int, bool) {
        // What could not be told is refused, never taken for a file that is not there.
        if (removed) {
          EXPECT_FALSE(platform::FileExists("C:\\out\\old.1"));
        }
        // Ends the scope without a commit: whatever the round managed to remove must come back.
        scope.reset();
        // Compared inside EXPECT_TRUE, which keeps the binary contents out of a failure message.
        EXPECT_TRUE(machine().ReadFile("C:\\out\\old.1") == before);
        EXPECT_EQ(FilesIn("C:\\out"), 1);
      },
      &fired));
}

}  // namespace
}  // namespace vantrell
