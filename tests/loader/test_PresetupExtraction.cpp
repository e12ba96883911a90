// The loader's extraction on a machine: an interrupt (Ctrl-C) is a failure like any other, raised
// at the next write, and leaves what was unpacked where it is.
#include <gtest/gtest.h>

#include "framework/Exception.h"
#include "loader/PresetupExtraction.h"
#include "loader/PresetupTestArchive.h"
#include "platform/Files.h"
#include "platform/Interrupt.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

using testing_loader::BuildArchive;
using testing_loader::SampleBytes;

class PresetupExtraction : public testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    machine().WriteFile("C:\\CD\\setup.1",
                        BuildArchive({{"C:\\SRC\\install.exe", SampleBytes(20000)},
                                      {"C:\\SRC\\readme.txt", "hello"}}));
    machine().WriteFile("C:\\CD\\setup.exe", "MZ");  // shorter than a trailer: separate files
    p_ = OpenPresetupArchive(TSelfExtractInfo(), "C:\\CD\\setup.exe");
    headers_ = ReadPresetupHeaders(p_);
    platform::CreateDirectory("C:\\OUT");
  }
  void TearDown() override { platform::DisarmInterrupt(); }

  // The message the extraction raised, or "" when it finished.
  std::string Extract(LoaderProgress& progress) {
    try {
      ExtractPresetupFiles(p_, "C:\\OUT", headers_, progress);
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }

  static bool Exists(const std::string& path) {
    return platform::GetFileAttributes(path) != platform::INVALID_FILE_ATTRIBUTES;
  }

  PresetupArchive p_;
  std::vector<archive_layout::MemberHeader> headers_;
};

TEST_F(PresetupExtraction, AnInterruptStopsAtTheNextWriteAndKeepsWhatWasWritten) {
  platform::ArmInterrupt();
  LoaderProgress progress;
  int writes = 0;
  // Ctrl-C arrives while the first member is being written.
  progress.SetBar([&](int32_t) {
    if (++writes == 2) platform::RaiseInterrupt();
  });
  EXPECT_EQ(Extract(progress), kLoaderInterruptedMessage);
  EXPECT_EQ(writes, 2);  // no write after the one the interrupt came with
  EXPECT_EQ(machine().ReadFile("C:\\OUT\\install.exe"), SampleBytes(20000).substr(0, 2 * 4096));
  EXPECT_FALSE(Exists("C:\\OUT\\readme.txt"));
}

TEST_F(PresetupExtraction, AnInterruptBeforeTheFirstMemberCreatesNothing) {
  platform::ArmInterrupt();
  platform::RaiseInterrupt();
  LoaderProgress progress;
  EXPECT_EQ(Extract(progress), kLoaderInterruptedMessage);
  EXPECT_FALSE(Exists("C:\\OUT\\install.exe"));
  // Taken once: the next run goes through.
  EXPECT_EQ(Extract(progress), "");
  EXPECT_EQ(machine().ReadFile("C:\\OUT\\readme.txt"), "hello");
}

}  // namespace
}  // namespace vantrell
