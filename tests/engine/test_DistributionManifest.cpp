// The integrity manifest: what the build digests, how a changed byte is found and named, and the
// run's check of files.1 in both layouts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "engine/DistributionManifest.h"
#include "i18n/cmp_TTranslator.h"
#include "loader/SelfExtract.h"
#include "support/DistributionReader.h"
#include "support/ScratchMachine.h"
#include "engine/BuildTestTarget.h"

namespace vantrell {
namespace {

namespace dist = testing::distribution;
using testing::build::Noise;

class ManifestTest : public testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    machine().WriteFile("C:\\src\\a.dat", Noise(7000, 2));
    machine().WriteFile("C:\\src\\b.txt", std::string(5000, 'b'));
    TVtrlCompress engine(nullptr);
    engine.SetCompressedFile("C:\\out\\files.1");
    engine.SetFilesToProcess({"C:\\src\\a.dat", "C:\\src\\b.txt"});
    engine.Compress(false, 0);
    archive_ = machine().ReadFile("C:\\out\\files.1");
    headers_ = dist::ReadArchive(archive_, 0, static_cast<int64_t>(archive_.size()));
    ASSERT_EQ(headers_.size(), 2u);
  }
  // The message CheckArchive raises for the archive as it is now, or "" when it passes.
  std::string CheckNow(const TArchiveDigest& expected) {
    try {
      CheckArchive(expected, "C:\\out\\files.1");
      return "";
    } catch (const IEInstall& e) {
      return e.Message();
    }
  }
  void ChangeByte(size_t at) {
    std::string bytes = archive_;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    machine().WriteFile("C:\\out\\files.1", bytes);
  }

  std::string archive_;
  std::vector<dist::Member> headers_;
};

TEST_F(ManifestTest, AManifestReadBackChecksTheArchiveItWasWrittenFor) {
  WriteManifest("C:\\out\\files.sha", {DigestArchive("C:\\out\\files.1", "files.1")});
  const auto archives = ReadManifest("C:\\out\\files.sha");
  ASSERT_EQ(archives.size(), 1u);
  const auto found = FindArchive(archives, "FILES.1");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->size, static_cast<int64_t>(archive_.size()));
  ASSERT_EQ(found->members.size(), 2u);
  EXPECT_EQ(found->members[1].name, "C:\\src\\b.txt");
  EXPECT_EQ(CheckNow(*found), "");
}

// Each kind of change is found and named: the member whose stream changed, the header that
// changed, a cut archive.
TEST_F(ManifestTest, AChangedByteIsNamedByWhereItLies) {
  const TArchiveDigest built = DigestArchive("C:\\out\\files.1", "files.1");
  // The second header lies where the first one's NextHeader points; its data follows it.
  const size_t secondData = static_cast<uint8_t>(archive_[5 + 128]) +
                            256u * static_cast<uint8_t>(archive_[5 + 129]) + 176;
  const size_t firstName = 5 + 24 + 3;
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* named;
  } cases[] = {
      {"stream of b.txt", [&] { ChangeByte(secondData + 10); }, "(the member C:\\src\\b.txt)"},
      {"name in a.dat's header", [&] { ChangeByte(firstName); },
       "(the header of the member C:\\src\\a.dat)"},
      {"last byte", [&] { ChangeByte(archive_.size() - 1); }, "(the member C:\\src\\b.txt)"},
      {"cut short", [&] { machine().WriteFile("C:\\out\\files.1", archive_.substr(0, 100)); },
       "(it holds 100 bytes instead of"},
  };
  for (const Case& c : cases) {
    c.change();
    const std::string message = CheckNow(built);
    EXPECT_EQ(message.rfind("The distribution file files.1 has been changed or damaged", 0), 0u)
        << c.what << ": " << message;
    EXPECT_NE(message.find(c.named), std::string::npos) << c.what << ": " << message;
    machine().WriteFile("C:\\out\\files.1", archive_);
  }
}

TEST_F(ManifestTest, ADamagedManifestIsRefusedWithItsName) {
  const char* texts[] = {
      "",
      "not json at all",
      "{\"manifest\": \"something else\", \"version\": 1, \"archives\": []}",
      "{\"manifest\": \"Vantrell distribution\", \"version\": 2, \"archives\": []}",
      "{\"manifest\": \"Vantrell distribution\", \"version\": 1, \"archives\": [{\"name\": 1}]}",
      "{\"manifest\": \"Vantrell distribution\", \"version\": 1}",
  };
  for (const char* text : texts) {
    machine().WriteFile("C:\\out\\files.sha", text);
    try {
      ReadManifest("C:\\out\\files.sha");
      ADD_FAILURE() << "read: " << text;
    } catch (const IEInstall& e) {
      EXPECT_EQ(e.Message().rfind("The integrity manifest C:\\out\\files.sha is damaged: ", 0), 0u)
          << e.Message();
    }
  }
}

// The run: files.1 beside setup.exe, or inside a self-extracting one; without a manifest only a
// notice.
TEST_F(ManifestTest, TheRunChecksFilesOneInBothLayouts) {
  TDistributionPlace separate{"C:\\prog", "C:\\out", "C:\\out\\files.1", false};
  EXPECT_NE(CheckDistribution(separate).find("carries no integrity manifest"), std::string::npos);

  WriteBuildManifest("C:\\out");
  EXPECT_EQ(CheckDistribution(separate), "");
  // Beside the program (where the loader unpacks it) it counts before the source folder's.
  machine().WriteFile("C:\\prog\\files.sha", "damaged");
  EXPECT_THROW(CheckDistribution(separate), IEInstall);
  machine().WriteFile("C:\\prog\\files.sha", machine().ReadFile("C:\\out\\files.sha"));

  machine().WriteFile("C:\\out\\setup.exe", "LOADER");
  machine().WriteFile("C:\\out\\setup.1", std::string(300, 'p'));
  WriteSelfExtractingExe("C:\\out\\setup.exe", "C:\\out\\setup.1", "C:\\out\\files.1");
  TDistributionPlace selfExtracting{"C:\\prog", "C:\\out", "C:\\out\\setup.exe", true};
  EXPECT_EQ(CheckDistribution(selfExtracting), "");
  std::string exe = machine().ReadFile("C:\\out\\setup.exe");
  exe[6 + 300 + 200] ^= 1;
  machine().WriteFile("C:\\out\\setup.exe", exe);
  EXPECT_THROW(
      {
        try {
          CheckDistribution(selfExtracting);
        } catch (const IEInstall& e) {
          EXPECT_NE(e.Message().find("The distribution file files.1 has been changed"),
                    std::string::npos);
          throw;
        }
      },
      IEInstall);
}

// The build packs the manifest into setup.1 as its last member, where the loader unpacks it.
TEST_F(ManifestTest, TheBuildPacksTheManifestIntoSetupOne) {
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile("C:\\out\\setup.1");
  engine.SetFilesToProcess({"C:\\src\\b.txt"});
  engine.Compress(false, 0);
  WriteBuildManifest("C:\\out");
  const std::string presetup = machine().ReadFile("C:\\out\\setup.1");
  const auto members = dist::ReadArchive(presetup, 0, static_cast<int64_t>(presetup.size()));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].BaseName(), "files.sha");
  EXPECT_EQ(members[1].fileNumber, 1);
}

}  // namespace
}  // namespace vantrell
