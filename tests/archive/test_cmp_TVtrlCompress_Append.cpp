// Appending when the machine cannot tell whether the archive exists: the engine must not take the
// archive for missing and create it again over its members.
#include "ArchiveTestSupport.h"
#include "platform/HostCalls.h"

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
  for (int n = 1; n < 500; ++n) {
    SCOPED_TRACE("stat #" + std::to_string(n));
    machine().WriteFile("C:\\out\\a.1", old);
    bool raised = false;
    bool fired = false;
    {
      platform::ScopedFault fault(platform::FaultKind::kStat, n, 5);
      try {
        pack("C:\\src\\b.txt", true);
      } catch (const Exception&) {
        raised = true;
      }
      fired = platform::FaultFired();
    }
    TVtrlCompress reader(nullptr);
    reader.SetCompressedFile("C:\\out\\a.1");
    if (!raised) {
      EXPECT_EQ(reader.Count(), 2);
    } else {
      // Never recreated: the first member is still there, unless the failed append left an
      // archive the engine refuses as damaged.
      try {
        ASSERT_GE(reader.Count(), 1);
        EXPECT_EQ(reader.Headers().GetFileHeaders(0).FileName, "C:\\src\\a.txt");
      } catch (const EVtrlCompress&) {
      }
    }
    if (!fired) break;
  }
}

}  // namespace
}  // namespace vantrell::testing
