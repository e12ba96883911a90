// The loader's extraction on a machine: an interrupt (Ctrl-C) is a failure like any other, raised
// at the next write, and leaves what was unpacked where it is.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/Exception.h"
#include "loader/PresetupExtraction.h"
#include "loader/PresetupTestArchive.h"
#include "platform/DateTime.h"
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

// Members inflated on several threads against one after the other, on an archive whose middle
// member is cut short: the same files with the same dates, the same message, and a bar that
// only rises.
TEST_F(PresetupExtraction, ThreadsLeaveWhatOneMemberAfterTheOtherLeaves) {
  std::vector<testing_loader::TestMember> members;
  for (int i = 0; i < 9; ++i)
    members.emplace_back("C:\\SRC\\m" + std::to_string(i) + ".bin", SampleBytes(60000 + 997 * i),
                         36526.5 + i);
  members[4].cut = 8;
  machine().WriteFile("C:\\CD\\setup.1", BuildArchive(members));
  p_ = OpenPresetupArchive(TSelfExtractInfo(), "C:\\CD\\setup.exe");
  headers_ = ReadPresetupHeaders(p_);

  struct Result {
    std::string message;
    // name: bytes, and the date of a complete member (a member cut short keeps the time it was
    // written, which no two runs share)
    std::map<std::string, std::pair<std::string, double>> files;
    bool rising = true;
  };
  auto run = [&](const std::string& folder, unsigned threads) {
    Result r;
    platform::CreateDirectory(folder);
    LoaderProgress progress;
    int32_t last = 0;
    progress.SetBar([&](int32_t position) {
      r.rising = r.rising && position >= last;
      last = position;
    });
    try {
      ExtractPresetupFiles(p_, folder, headers_, progress, threads);
    } catch (const Exception& e) {
      r.message = e.Message();
    }
    for (int i = 0; i < 9; ++i) {
      const std::string path = folder + "\\m" + std::to_string(i) + ".bin";
      if (!Exists(path)) continue;
      platform::UniqueHandle h(platform::CreateFile(path, platform::GENERIC_READ,
                                                    platform::FILE_SHARE_READ, platform::OPEN_EXISTING));
      platform::FILETIME written{};
      platform::GetFileTime(h.Get(), nullptr, nullptr, &written);
      const std::string bytes = machine().ReadFile(path);
      const bool complete = bytes.size() == members[i].data.size();
      r.files[path.substr(folder.size())] = {bytes,
                                             complete ? platform::DateTimeFromFileTime(written) : 0};
    }
    return r;
  };
  const Result one = run("C:\\ONE", 1);
  const Result threads = run("C:\\PAR", 4);
  EXPECT_EQ(one.message, "error");
  EXPECT_EQ(one.files.size(), 5u);  // four complete members and the cut one as far as it went
  EXPECT_EQ(threads.message, one.message);
  EXPECT_TRUE(threads.files == one.files);

  EXPECT_TRUE(one.rising && threads.rising);
}

}  // namespace
}  // namespace vantrell
