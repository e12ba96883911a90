// A container's Compress when the machine fails under it: the Nth open, read, write, seek, rename
// or delete for every N, a source that vanishes or changes while it is packed, a full disk. Every
// run either succeeds with every member, or raises and leaves the old archive (or one the engine
// refuses); every item keeps its settings and no handle stays open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileModelSupport.h"
#include "archive/ArchiveTestSupport.h"
#include "archive/cmp_TVtrlCompress.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "support/FaultLoop.h"

namespace vantrell {
namespace {

using platform::FaultKind;

struct Fault {
  FaultKind kind;
  platform::DWORD code;
  int64_t shortBytes;
};

const Fault kFaults[] = {
    {FaultKind::kOpen, platform::ERROR_ACCESS_DENIED, -1},
    {FaultKind::kRead, platform::ERROR_READ_FAULT, -1},
    {FaultKind::kWrite, platform::ERROR_DISK_FULL, -1},
    {FaultKind::kWrite, platform::ERROR_DISK_FULL, 3},
    {FaultKind::kSeek, platform::ERROR_INVALID_PARAMETER, -1},
    {FaultKind::kRename, platform::ERROR_ACCESS_DENIED, -1},
    {FaultKind::kDelete, platform::ERROR_SHARING_VIOLATION, -1},
};
// Failed metadata queries (kStat) are tried on the journal and the engine's append alone, which
// make far fewer of them than a whole build.

struct ItemSettings {
  bool append;
  std::string name;
  TCustomPathSpecifier* specifier;
  bool include;
  std::string archive;
  bool operator==(const ItemSettings&) const = default;
};

class CompressFaultTest : public testing::FileModelTest {
 protected:
  static constexpr int kFiles = 10;
  const std::string kArchive = "C:\\out\\box.1";

  void SetUp() override {
    box = MakeContainer("Box", kArchive);
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = "C:\\src\\f" + std::to_string(i) + ".txt";
      files.push_back(AddFile(box, path, testing::TextBytes(200 + 50 * i)));
    }
    files[3]->SetInclude(false);  // packed through coIncludeAll, Include put back
    // The archive of an earlier build, which a failed one must leave as it was.
    box->Compress(kOptions);
    old = machine().ReadFile(kArchive);
    for (auto* f : files) f->SetName("F" + std::to_string(f->UniqueID()));
    // The sources change, so a new build differs from the old one.
    for (int i = 0; i < kFiles; ++i)
      machine().WriteFile(files[i]->SourceFilePath(), testing::TextBytes(300 + 70 * i));
  }

  std::vector<ItemSettings> Settings() {
    std::vector<ItemSettings> out;
    for (auto* f : files)
      out.push_back({f->AppendToArchive(), f->ArchiveName(), f->ArchivePathSpecifier(),
                     f->Include(), f->ArchiveFile()});
    return out;
  }

  // Members the engine reads from the archive, or -1 when it refuses it.
  int32_t ReadableMembers() {
    try {
      TVtrlCompress engine(nullptr);
      engine.SetCompressedFile(kArchive);
      engine.LoadHeaders();
      return engine.Count();
    } catch (const EVtrlCompress&) {
      return -1;
    }
  }

  // After a failed build: the old archive byte for byte, or one the engine refuses (never one
  // that reads well with members missing); nothing left beside it.
  void ExpectOldOrRefused() {
    if (platform::FileExists(kArchive) && machine().ReadFile(kArchive) == old) return;
    EXPECT_EQ(ReadableMembers(), -1) << "a readable archive that is not the old one";
  }

  void ExpectCompleteNewArchive() {
    EXPECT_EQ(ReadableMembers(), kFiles);
    TVtrlCompress engine(nullptr);
    engine.SetCompressedFile(kArchive);
    engine.SetExtractDirectory("C:\\check");
    std::vector<std::string> names;
    for (auto* f : files) names.push_back(f->SourceFilePath());
    engine.SetFilesToProcess(names);
    engine.Extract();
    for (int i = 0; i < kFiles; ++i)
      EXPECT_TRUE(machine().ReadFile("C:\\check\\f" + std::to_string(i) + ".txt") ==
                  testing::TextBytes(300 + 70 * i));
  }

  void CleanTemporaryFiles() {
    platform::WIN32_FIND_DATA d;
    platform::UniqueHandle find(platform::FindFirstFile("C:\\out\\*.tmp", &d));
    if (!find) return;
    do platform::DeleteFile("C:\\out\\" + d.cFileName);
    while (platform::FindNextFile(find.Get(), &d));
  }

  int FilesIn(const std::string& dir) {
    platform::WIN32_FIND_DATA d;
    platform::UniqueHandle find(platform::FindFirstFile(dir + "\\*", &d));
    if (!find) return 0;
    int n = 0;
    do ++n;
    while (platform::FindNextFile(find.Get(), &d));
    return n;
  }

  const TCompressOptions kOptions{coForceNetFilesLocal, coIncludeAll};
  TFileContainer* box = nullptr;
  std::vector<TCustomInstallFile*> files;
  std::string old;
};

class CompressEveryNTest : public CompressFaultTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(CompressEveryNTest, TheNthCallFailsForEveryN) {
  const std::vector<ItemSettings> settings = Settings();
  const size_t handles = platform::OpenHandleCount();
  {
    const Fault& fault = GetParam();
    bool sawFailure = false;
    bool raised = false;
    int fired = 0;
    ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
        fault.kind, fault.code, 2000,
        [&](int) {
          raised = false;
          try {
            box->Compress(kOptions);
          } catch (const Exception&) {
            raised = true;
          }
        },
        [&](int, bool) {
          EXPECT_EQ(Settings(), settings);
          EXPECT_EQ(platform::OpenHandleCount(), handles);
          EXPECT_EQ(box->CurrentAction(), 0);
          // Nothing stays beside the archive, except the old archive under its temporary name
          // when deleting it after a good build failed.
          const int extra = raised ? 0 : 1;
          EXPECT_LE(FilesIn("C:\\out"), (platform::FileExists(kArchive) ? 1 : 0) + extra);
          for (int i = extra; i > 0; --i) CleanTemporaryFiles();
          if (raised) {
            sawFailure = true;
            ExpectOldOrRefused();
          } else {
            ExpectCompleteNewArchive();
          }
          // Start each run from the old archive again.
          machine().WriteFile(kArchive, old);
        },
        &fired, fault.shortBytes));
    // A failed delete only leaves a file behind; it never fails a build.
    EXPECT_TRUE(sawFailure || fault.kind == FaultKind::kDelete)
        << platform::FaultKindName(fault.kind);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CompressEveryNTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           return std::string(platform::FaultKindName(info.param.kind)) +
                                  (info.param.shortBytes >= 0 ? "Short" : "");
                         });

TEST_F(CompressFaultTest, ASourceThatVanishesBeforeItIsPackedFailsTheBuild) {
  files[6]->OnBeforeCompress = [&](TObject*) {
    platform::DeleteFile(files[6]->SourceFilePath());
  };
  const std::vector<ItemSettings> settings = Settings();
  EXPECT_THROW(box->Compress(kOptions), EVtrlCompress);
  EXPECT_TRUE(machine().ReadFile(kArchive) == old);
  EXPECT_EQ(Settings(), settings);
  EXPECT_EQ(FilesIn("C:\\out"), 1);
}

TEST_F(CompressFaultTest, ASourceThatGrowsWhilePackedFailsTheBuild) {
  machine().WriteFile(files[4]->SourceFilePath(), testing::NoiseBytes(300000));
  files[4]->OnStatus = [&](TObject*, int32_t, int32_t) {
    machine().WriteFile(files[4]->SourceFilePath(), testing::NoiseBytes(400000));
  };
  EXPECT_THROW(box->Compress(kOptions), EVtrlCompress);
  EXPECT_TRUE(machine().ReadFile(kArchive) == old);
  // And one that shrinks.
  machine().WriteFile(files[4]->SourceFilePath(), testing::NoiseBytes(300000));
  files[4]->OnStatus = [&](TObject*, int32_t, int32_t) {
    machine().WriteFile(files[4]->SourceFilePath(), "short");
  };
  EXPECT_THROW(box->Compress(kOptions), EVtrlCompress);
  EXPECT_TRUE(machine().ReadFile(kArchive) == old);
}

TEST_F(CompressFaultTest, AFullDiskFailsTheBuildAndKeepsTheOldArchive) {
  // Drive D: holds little: the old archive fits, the new one does not.
  machine().WriteFile("C:\\small\\keep", "");
  const std::string host = machine().HostPath("C:\\small");
  machine().WriteMachineIni("[Drives]\nC=drives/c\nD=" + host + "\n[Capacity]\nD=6000\n");
  box->SetArchiveName("D:\\box.1");
  box->Compress(kOptions + TCompressOptions{});
  EXPECT_EQ(FilesIn("D:"), 2);
  const std::string before = machine().ReadFile("D:\\box.1");
  for (int i = 0; i < kFiles; ++i)
    machine().WriteFile(files[i]->SourceFilePath(), testing::NoiseBytes(900));
  EXPECT_THROW(box->Compress(kOptions), Exception);
  EXPECT_TRUE(machine().ReadFile("D:\\box.1") == before);
  EXPECT_EQ(FilesIn("D:"), 2);
}

}  // namespace
}  // namespace vantrell
