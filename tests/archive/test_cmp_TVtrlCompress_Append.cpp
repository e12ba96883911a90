// Appending when the machine cannot tell whether the archive exists: the engine must not take the
// archive for missing and create it again over its members.
#include "ArchiveTestSupport.h"
#include "platform/HostCalls.h"
#include "support/FaultLoop.h"

namespace vantrell::testing {
namespace {

class ArchiveAppendTest : public ScratchMachineTest {};

TEST_F(ArchiveAppendTest, AnArchiveOfUnknownExistenceIsNeverRecreated) {
  machine().WriteFile("C:\\src\\a.txt", TextBytes(3000));
  machine().WriteFile("C:\\src\\b.txt", TextBytes(4000));
  auto pack = [](const std::string& file, bool append) {
    TVtrlCompress engine(nullptr);
    engine.SetCompressedFile("C:\\out\\a.1");
    engine.SetFilesToProcess({file});
    engine.Compress(append, 1);
  };
  pack("C:\\src\\a.txt", false);
  const std::string old = machine().ReadFile("C:\\out\\a.1");
  bool raised = false;
  int fired = 0;
  ASSERT_NO_FATAL_FAILURE(ForEachFailingCall(
      platform::FaultKind::kStat, platform::ERROR_ACCESS_DENIED, 500,
      [&](int) {
        machine().WriteFile("C:\\out\\a.1", old);
        raised = false;
        try {
          pack("C:\\src\\b.txt", true);
        } catch (const Exception&) {
          raised = true;
        }
      },
      [&](int, bool) {
        TVtrlCompress reader(nullptr);
        reader.SetCompressedFile("C:\\out\\a.1");
        if (!raised) {
          EXPECT_EQ(reader.Count(), 2);
          return;
        }
        // Never recreated: the first member is still there, unless the failed append left an
        // archive the engine refuses as damaged.
        try {
          ASSERT_GE(reader.Count(), 1);
          EXPECT_EQ(reader.Headers().GetFileHeaders(0).FileName, "C:\\src\\a.txt");
        } catch (const EVtrlCompress&) {
        }
      },
      &fired));
}


// An engine that appends one member at a time keeps the table it wrote; it must read the table
// again once anyone else changed the archive.
TEST_F(ArchiveAppendTest, AnArchiveChangedByOthersIsReadAgainBeforeAnAppend) {
  for (const char* name : {"a", "b", "c", "d"})
    machine().WriteFile(std::string("C:\\src\\") + name + ".txt", TextBytes(2000));
  TVtrlCompress mine(nullptr), other(nullptr);
  for (TVtrlCompress* e : {&mine, &other}) e->SetCompressedFile("C:\\out\\a.1");
  auto append = [](TVtrlCompress& e, const std::string& file, int32_t number) {
    e.SetFilesToProcess({file});
    e.Compress(true, number);
    ASSERT_FALSE(e.Abort());
  };
  append(mine, "C:\\src\\a.txt", 1);
  append(mine, "C:\\src\\b.txt", 2);
  append(other, "C:\\src\\c.txt", 3);
  append(mine, "C:\\src\\d.txt", 4);
  TVtrlCompress reader(nullptr);
  reader.SetCompressedFile("C:\\out\\a.1");
  ASSERT_EQ(reader.Count(), 4);
  for (int32_t n = 1; n <= 4; ++n) EXPECT_GE(reader.IndexOfFileNumber(n), 0) << n;

  // A count changed in place (the same size) is noticed too: the damaged table is not written
  // over with the remembered one.
  std::string bytes = machine().ReadFile("C:\\out\\a.1");
  bytes[0] = '\x7f';
  machine().WriteFile("C:\\out\\a.1", bytes);
  mine.SetFilesToProcess({"C:\\src\\a.txt"});
  EXPECT_THROW(mine.Compress(true, 5), EVtrlCompress);
}

}  // namespace
}  // namespace vantrell::testing
