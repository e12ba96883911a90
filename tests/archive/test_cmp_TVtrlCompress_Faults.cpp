// Fault injection: the Nth open, read or write of the machine fails, for every N until no fault
// fires. Each run must either succeed with correct output or fail with an error, every file
// closed, and no extracted member left looking complete.
#include <filesystem>

#include "ArchiveTestSupport.h"
#include "framework/FrameworkErrors.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "support/FaultLoop.h"

namespace vantrell::testing {
namespace {

using platform::FaultKind;

struct Fault {
  FaultKind kind;
  platform::DWORD code;
  int64_t shortBytes;
};

const Fault kFaults[] = {
    {FaultKind::kOpen, platform::ERROR_ACCESS_DENIED, -1},
    {FaultKind::kOpen, platform::ERROR_SHARING_VIOLATION, -1},
    {FaultKind::kRead, platform::ERROR_READ_FAULT, -1},
    {FaultKind::kWrite, platform::ERROR_DISK_FULL, -1},  // nothing written
    {FaultKind::kWrite, platform::ERROR_DISK_FULL, 7},   // after a few bytes
    {FaultKind::kSeek, platform::ERROR_INVALID_PARAMETER, -1},
    {FaultKind::kSetTime, platform::ERROR_ACCESS_DENIED, -1},
};

class ArchiveFaultTest : public ScratchMachineTest {
 protected:
  const std::vector<std::pair<std::string, std::string>> sources = {
      {"C:\\src\\a.txt", TextBytes(150000)},
      {"C:\\src\\empty.txt", ""},
      {"C:\\src\\n.bin", NoiseBytes(70000)}};

  void SetUp() override {
    for (const auto& [name, data] : sources) machine().WriteFile(name, data);
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& s : sources) out.push_back(s.first);
    return out;
  }

  void Pack(const std::string& archive) {
    TVtrlCompress writer(nullptr);
    writer.SetCompressedFile(archive);
    writer.SetFilesToProcess(Names());
    writer.Compress(false, 0);
    ASSERT_FALSE(writer.Abort());
  }

  // Extracts everything from `archive` into C:\check and compares (no faults armed).
  void ExpectGood(const std::string& archive) {
    TVtrlCompress reader(nullptr);
    reader.SetCompressedFile(archive);
    reader.SetExtractDirectory("C:\\check");
    reader.SetFilesToProcess(Names());
    reader.Extract();
    for (const auto& [name, data] : sources)
      EXPECT_EQ(machine().ReadFile("C:\\check\\" + archive_layout::FileNamePart(name)), data);
  }

  // Runs `operation` with the n-th call of the fault's kind failing, for n = 1, 2, ... until a run
  // sees no fault. `check` gets whether the operation raised. Not every operation makes every
  // kind of call in the table.
  template <class Op, class Check>
  void ForEveryN(const Fault& fault, Op operation, Check check) {
    SCOPED_TRACE("short " + std::to_string(fault.shortBytes));
    bool raised = false;
    int fired = 0;
    ForEachFailingCall(
        fault.kind, fault.code, 1000,
        [&](int) {
          raised = false;
          try {
            operation();
          } catch (const EVtrlCompress&) {
            raised = true;
          } catch (const EStreamError&) {
            raised = true;
          }
        },
        [&](int, bool faultFired) {
          EXPECT_EQ(platform::OpenHandleCount(), 0u);
          check(raised);
          if (!faultFired) {
            EXPECT_FALSE(raised);
          }
        },
        &fired, fault.shortBytes, NeverCalled::kAllowed);
  }
};

TEST_F(ArchiveFaultTest, Compress) {
  for (const Fault& fault : kFaults) {
    TVtrlCompress engine(nullptr);
    ForEveryN(
        fault,
        [&] {
          engine.SetCompressedFile("C:\\out\\f.1");
          engine.SetFilesToProcess(Names());
          engine.Compress(false, 0);
        },
        [&](bool raised) {
          EXPECT_EQ(engine.Abort(), raised);
          EXPECT_TRUE(engine.FilesToProcess().empty());
          if (!raised) ExpectGood("C:\\out\\f.1");
        });
  }
}

// A file whose date cannot be read is not stored without it.
TEST_F(ArchiveFaultTest, CompressNeverStoresAMemberWithoutItsDate) {
  TVtrlCompress engine(nullptr);
  ForEveryN(
      {FaultKind::kStat, platform::ERROR_ACCESS_DENIED, -1},
      [&] {
        engine.SetCompressedFile("C:\\out\\f.1");
        engine.SetFilesToProcess(Names());
        engine.Compress(false, 0);
      },
      [&](bool raised) {
        if (raised) return;
        TVtrlCompress reader(nullptr);
        reader.SetCompressedFile("C:\\out\\f.1");
        ASSERT_EQ(reader.Count(), static_cast<int32_t>(sources.size()));
        for (int32_t i = 0; i < reader.Count(); ++i) {
          const TFileHeader& header = reader.Headers().GetFileHeaders(i);
          double date = 0;
          ASSERT_TRUE(platform::FileAge(header.FileName, &date));
          EXPECT_NEAR(header.FileDate, date, 1.0 / 86400) << header.FileName;
        }
      });
}

TEST_F(ArchiveFaultTest, Extract) {
  Pack("C:\\dist\\files.1");
  for (const Fault& fault : kFaults) {
    TVtrlCompress engine(nullptr);
    ForEveryN(
        fault,
        [&] {
          for (const auto& s : sources)
            platform::DeleteFile("C:\\app\\" + archive_layout::FileNamePart(s.first));
          engine.SetCompressedFile("C:\\dist\\files.1");
          engine.SetExtractDirectory("C:\\app");
          engine.SetFilesToProcess(Names());
          engine.Extract();
        },
        [&](bool raised) {
          EXPECT_EQ(engine.Abort(), raised);
          // Every member on disk is whole; a failed one is not there at all.
          for (const auto& [name, data] : sources) {
            const std::string target = "C:\\app\\" + archive_layout::FileNamePart(name);
            if (platform::FileExists(target))
              EXPECT_EQ(machine().ReadFile(target), data) << target;
            else
              EXPECT_TRUE(raised) << target;
          }
        });
  }
}

// Replacing files that are there: a failure part-way leaves each old file as it was, never a
// half-written one or none, and no scratch file beside it.
TEST_F(ArchiveFaultTest, ExtractAndCopyOverExistingFilesKeepTheOldOnFailure) {
  Pack("C:\\dist\\files.1");
  const auto target = [](const std::string& source) {
    return "C:\\app\\" + archive_layout::FileNamePart(source);
  };
  const auto writeOld = [&] {
    for (const auto& s : sources) machine().WriteFile(target(s.first), "old " + s.first);
  };
  const auto expectOldOrNew = [&](bool raised) {
    for (const auto& [name, data] : sources) {
      const std::string now = machine().ReadFile(target(name));
      if (now != data) {
        EXPECT_EQ(now, "old " + name) << target(name);
        EXPECT_TRUE(raised) << target(name);
      }
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(machine().HostPath("C:\\app")))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), sources.size()) << "a scratch file was left";
  };
  // The faults that hit a replacement's own steps: writing it, reading what goes into it,
  // opening the old file and the scratch file, dating it, and putting it in place.
  const Fault replacementFaults[] = {
      {FaultKind::kWrite, platform::ERROR_DISK_FULL, 7},
      {FaultKind::kRead, platform::ERROR_READ_FAULT, -1},
      {FaultKind::kOpen, platform::ERROR_SHARING_VIOLATION, -1},
      {FaultKind::kRename, platform::ERROR_ACCESS_DENIED, -1},
      {FaultKind::kSetTime, platform::ERROR_ACCESS_DENIED, -1},
  };
  for (const Fault& fault : replacementFaults) {
    TVtrlCompress engine(nullptr);
    ForEveryN(
        fault,
        [&] {
          writeOld();
          engine.SetCompressedFile("C:\\dist\\files.1");
          engine.SetExtractDirectory("C:\\app");
          engine.SetFilesToProcess(Names());
          engine.Extract();
        },
        expectOldOrNew);
    ForEveryN(
        fault,
        [&] {
          writeOld();
          for (const auto& s : sources) engine.CopyFile(s.first, target(s.first));
        },
        expectOldOrNew);
  }
  // A file that may not be replaced is still refused, and kept.
  writeOld();
  ASSERT_TRUE(platform::SetFileAttributes(target("C:\\src\\a.txt"), platform::FILE_ATTRIBUTE_READONLY));
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile("C:\\dist\\files.1");
  engine.SetExtractDirectory("C:\\app");
  EXPECT_EQ(CompressError([&] {
              engine.SetFilesToProcess({"C:\\src\\a.txt"});
              engine.Extract();
            }),
            "Cannot create the file C:\\app\\a.txt");
  EXPECT_EQ(machine().ReadFile(target("C:\\src\\a.txt")), "old C:\\src\\a.txt");
  platform::UniqueHandle held(platform::CreateFile(target("C:\\src\\n.bin"), platform::GENERIC_READ,
                                                   platform::FILE_SHARE_READ, platform::OPEN_EXISTING));
  ASSERT_TRUE(held);
  EXPECT_EQ(CompressError([&] { engine.CopyFile("C:\\src\\n.bin", target("C:\\src\\n.bin")); }),
            "Cannot create the file C:\\app\\n.bin");
  EXPECT_EQ(machine().ReadFile(target("C:\\src\\n.bin")), "old C:\\src\\n.bin");
}

TEST_F(ArchiveFaultTest, CopyToDisks) {
  Pack("C:\\dist\\files.1");
  ASSERT_TRUE(platform::CreateDirectory("C:\\disks"));
  for (const Fault& fault : kFaults) {
    TVtrlCompress engine(nullptr);
    ForEveryN(
        fault,
        [&] {
          engine.SetCompressedFile("C:\\dist\\files.1");
          engine.CopyToDisks("C:\\disks", "files.1");
        },
        [&](bool raised) {
          EXPECT_EQ(engine.Abort(), raised);
          if (!raised) ExpectGood("C:\\disks\\files.1");
        });
  }
}

}  // namespace
}  // namespace vantrell::testing
