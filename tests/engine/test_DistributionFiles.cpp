// The build's file-level pieces: BUILD.INF, the compress options per distribute type, setup.1,
// the loader and program copies and the floppy copy of a self-extracting setup.exe. Built files
// are checked with the tests' own reader of the formats (support/DistributionReader.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "engine/BuildInfo.h"
#include "engine/DistributionFiles.h"
#include "framework/StoredForms.h"
#include "i18n/cmp_TTranslator.h"
#include "i18n/exceptions_Vantrell.h"
#include "loader/SelfExtract.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Machine.h"
#include "support/DistributionReader.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

namespace dist = testing::distribution;

// Runs `f` and answers the message of the IEInstall it raises ("" when none).
template <class F>
std::string InstallError(F&& f) {
  // Catches IEInstall alone, so an exception of another type escapes and fails the calling test
  // instead of passing for a message.
  try {
    f();
  } catch (const IEInstall& e) {
    return e.Message();
  }
  return "";
}

std::string Pattern(size_t n, unsigned seed) {
  // Pseudo-random bytes: they do not compress, so sizes on disk are predictable.
  std::string s(n, '\0');
  // Unsigned arithmetic wraps modulo 2^32, so the same length and seed give the same bytes and a
  // test can rebuild the expected content.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Takes the top byte of the state, because the low bits of such a generator repeat after short
    // periods and could make the data compressible.
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

class BuildInfTest : public testing::ScratchMachineTest {};

TEST_F(BuildInfTest, FirstLineNamesTheBuildDirectory) {
  // Covers both line endings, a line without an ending, and further lines, which are ignored. The
  // first line counts even when blank: three spaces before C:\second give the error, not the
  // second line.
  const struct {
    const char* content;
    const char* expected;  // nullptr: the "Must be 1 line" error
  } cases[] = {
      {"C:\\out\n", "C:\\out"},
      {"C:\\first\r\nC:\\second\r\nthird", "C:\\first"},
      {"D:\\no newline", "D:\\no newline"},
      {"", nullptr},
      {"\r\n", nullptr},
      {"   \nC:\\second", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    machine().WriteFile("C:\\app\\BUILD.INF", c.content);
    if (c.expected) {
      EXPECT_EQ(ReadBuildInf("C:\\app"), c.expected);
    } else {
      // The trailing backslash differs from the call above, so both spellings of the directory are
      // covered.
      EXPECT_EQ(InstallError([] { ReadBuildInf("C:\\app\\"); }),
                "Must be 1 line in BUILD.INF. This line should specify the build directory");
    }
  }
}

TEST_F(BuildInfTest, MissingFileIsNamedByItsMessage) {
  platform::ForceDirectories("C:\\app");
  EXPECT_EQ(InstallError([] { ReadBuildInf("C:\\app"); }),
            "Need to have a BUILD.INF file in this directory with the first line specifying the "
            "build directory");
}

TEST(BuildInfoTest, DefaultsAndCopy) {
  TBuildInfo info;
  EXPECT_TRUE(DefaultMismatches(&info).empty());
  EXPECT_TRUE(info.AddUninstallOnCreate());
  EXPECT_EQ(info.BuildDirectory(), "c:\\build");
  EXPECT_EQ(info.OCXName(), "vtsetup");
  EXPECT_FALSE(info.SignCode());
  TBuildInfo other;
  // Sets both flags to the opposite of their defaults, so a flag that Assign skipped would keep
  // its old value and show below.
  other.SetAppName("Demo");
  other.SetBuildDirectory("D:\\dist");
  other.SetSignCode(true);
  other.SetAddUninstallOnCreate(false);
  info.Assign(&other);
  EXPECT_EQ(info.AppName(), "Demo");
  EXPECT_EQ(info.BuildDirectory(), "D:\\dist");
  EXPECT_TRUE(info.SignCode());
  EXPECT_FALSE(info.AddUninstallOnCreate());
  // The comparison pins the alphabetical order as well as the set of names, so a property that is
  // added or renamed must be entered here.
  std::vector<std::string> names;
  const TPropertyList properties = info.Properties();
  for (const TPropertyInfo& p : properties.Items()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"AddUninstallOnCreate", "AppName", "AppURL",
                                             "BuildDirectory", "CredentialsFile", "OCXName",
                                             "PrivateKeyFile", "SignCode", "URLPath"}));
}

TEST(DistributeTypeTest, CompressOptionsPerType) {
  // In binary the three values share 38 (32 + 4 + 2); type 0 adds 8 to make 46 and type 1 adds 16
  // to make 54. Type 3 raises IEInstall rather than falling back to one of them.
  EXPECT_EQ(DistributeCompressOptions(0), 46);
  EXPECT_EQ(DistributeCompressOptions(1), 54);
  EXPECT_EQ(DistributeCompressOptions(2), 38);
  EXPECT_THROW(DistributeCompressOptions(3), IEInstall);
  EXPECT_FALSE(DistributeWritesFileList(0));
  EXPECT_TRUE(DistributeWritesFileList(1));
  EXPECT_TRUE(DistributeWritesFileList(2));
  EXPECT_EQ(DistributionPath("C:\\out", "setup.exe"), "C:\\out\\setup.exe");
  EXPECT_EQ(DistributionPath("C:\\out\\", "setup.exe"), "C:\\out\\setup.exe");
}

class PresetupArchiveTest : public testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    machine().WriteFile("C:\\src\\install.exe", Pattern(30000, 1));
    machine().WriteFile("C:\\src\\readme.txt", "read me\r\n");
    machine().WriteFile("C:\\src\\logo.bmp", Pattern(5000, 2));
  }
  std::vector<dist::Member> Members() {
    return dist::ReadArchive(machine().ReadFile("C:\\out\\setup.1"));
  }
};

TEST_F(PresetupArchiveTest, ExecutableFirstThenPresetupFilesInOrder) {
  PackPresetupArchive("C:\\out\\setup.1", "C:\\src\\install.exe",
                      {"C:\\src\\logo.bmp", "C:\\src\\readme.txt"});
  const auto members = Members();
  // Stops the test on a wrong count, since the indexing below could run past the end of the
  // vector.
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].BaseName(), "install.exe");
  EXPECT_EQ(members[0].data, Pattern(30000, 1));
  EXPECT_EQ(members[1].BaseName(), "logo.bmp");
  EXPECT_EQ(members[2].BaseName(), "readme.txt");
  EXPECT_EQ(members[2].data, "read me\r\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(members[i].fileNumber, i);
}

TEST_F(PresetupArchiveTest, WithoutPresetupFilesHoldsTheExecutableAloneAndReplacesAnOldOne) {
  PackPresetupArchive("C:\\out\\setup.1", "C:\\src\\install.exe", {"C:\\src\\readme.txt"});
  // Writes to the path of the two-member archive; had it appended, three members would be found
  // instead of one.
  PackPresetupArchive("C:\\out\\setup.1", "C:\\src\\install.exe", {});
  const auto members = Members();
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].BaseName(), "install.exe");
}

TEST_F(PresetupArchiveTest, ErrorsNameWhatIsMissing) {
  EXPECT_EQ(InstallError([] { CheckExecutableGiven("  "); }),
            "Cannot create setup file. Executable is blank");
  EXPECT_NO_THROW(CheckExecutableGiven("C:\\src\\install.exe"));
  // The executable is checked before the archive is created, which is why no setup.1 exists
  // afterwards.
  EXPECT_EQ(InstallError([] { PackPresetupArchive("C:\\out\\setup.1", "C:\\src\\gone.exe", {}); }),
            "TInstall: Cannot find the executable file C:\\src\\gone.exe");
  EXPECT_FALSE(platform::FileExists("C:\\out\\setup.1"));
  // A missing presetup file comes up as EVtrlCompress with the archive code's own text, so this
  // case is caught by that type rather than through InstallError.
  try {
    PackPresetupArchive("C:\\out\\setup.1", "C:\\src\\install.exe", {"C:\\src\\gone.txt"});
    ADD_FAILURE() << "a missing presetup file was packed";
  } catch (const EVtrlCompress& e) {
    EXPECT_EQ(e.Message(), "Cannot open the file C:\\src\\gone.txt");
  }
}

TEST_F(PresetupArchiveTest, FullBuildDriveGivesTheSetupArchiveMessage) {
  std::filesystem::create_directories(machine().Directory() + "/drives/d");
  // D holds 20000 bytes while install.exe has 30000 that do not compress, so the archive cannot
  // fit. The folder behind D is made first.
  machine().WriteMachineIni("[Drives]\nC=drives/c\nD=drives/d\n[Capacity]\nD=20000\n");
  EXPECT_EQ(InstallError([] {
              PackPresetupArchive("D:\\out\\setup.1", "C:\\src\\install.exe", {});
            }).rfind("The disk that you have specified has been determined to be either too full",
                     0),
            0u);
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
}

class ProgramCopyTest : public testing::ScratchMachineTest {};

TEST_F(ProgramCopyTest, LoaderComesFromTheProductDirectory) {
  platform::ForceDirectories("C:\\out");
  EXPECT_EQ(InstallError([] { CopyLoaderProgram("C:\\kit", "C:\\out"); }),
            "The loader program C:\\kit\\VantrellLoadProgram.exe was not found");
  machine().WriteFile("C:\\kit\\VantrellLoadProgram.exe", "loader bytes");
  CopyLoaderProgram("C:\\kit\\", "C:\\out");
  EXPECT_EQ(machine().ReadFile("C:\\out\\setup.exe"), "loader bytes");
  // The loader exists by now but the target folder does not: CopyLoaderProgram does not make it,
  // unlike CopyInstallProgram, which creates C:\deep\new\out in the next test.
  EXPECT_EQ(InstallError([] { CopyLoaderProgram("C:\\kit", "C:\\nowhere"); }),
            "Cannot copy the loading program from C:\\kit\\VantrellLoadProgram.exe to "
            "C:\\nowhere\\setup.exe");
  EXPECT_EQ(InstallError([] { RaiseProductDirectoryMissing(); }),
            "The HKEY_LOCAL_MACHINE | \\Software\\KORV\\VTRKIT key in the registry is either "
            "missing or points to an invalid Vantrell directory");
}

TEST_F(ProgramCopyTest, InstallProgramIsCopiedUnderItsOwnName) {
  machine().WriteFile("C:\\src\\myinst.exe", "program");
  CopyInstallProgram("C:\\src\\myinst.exe", "C:\\deep\\new\\out");
  EXPECT_EQ(machine().ReadFile("C:\\deep\\new\\out\\myinst.exe"), "program");
  EXPECT_EQ(InstallError([] { CopyInstallProgram("C:\\src\\gone.exe", "C:\\out"); }),
            "Cannot copy the installation application from C:\\src\\gone.exe to "
            "C:\\out\\gone.exe");
}

class FloppyCopyTest : public testing::ScratchMachineTest {
 protected:
  // A self-extracting setup.exe of a loader part and a presetup part of the given sizes, with a
  // main part unless mainSize is 0.
  TSelfExtractInfo MakeSelfExtracting(size_t loaderSize, size_t presetupSize, size_t mainSize) {
    // WriteSelfExtractingExe turns this bare loader into the combined file in place, so it is
    // written afresh on each call. The different seeds let a test tell from the bytes which part
    // was copied.
    machine().WriteFile("C:\\dist\\setup.exe", Pattern(loaderSize, 3));
    machine().WriteFile("C:\\dist\\setup.1", Pattern(presetupSize, 4));
    // With size 0 files.1 is not written, yet its path is still passed below, so the call has to
    // accept a main part that is not there.
    if (mainSize) machine().WriteFile("C:\\dist\\files.1", Pattern(mainSize, 5));
    WriteSelfExtractingExe("C:\\dist\\setup.exe", "C:\\dist\\setup.1", "C:\\dist\\files.1");
    return ReadSelfExtractInfo("C:\\dist\\setup.exe");
  }
  // The tests here write to A:, so a disk has to be in the drive first.
  void SetUp() override { platform::CurrentMachine().InsertDisk(1); }
};

TEST_F(FloppyCopyTest, PresetupPartIsCopiedInBlocksOf8192) {
  // The count is the size divided by 8192, rounded up: 8193 bytes make two blocks, and 3 * 8192 +
  // 5 = 24581 make three full blocks and one of 5 bytes.
  const struct {
    size_t presetup;
    int blocks;
  } cases[] = {{1, 1}, {8192, 1}, {8193, 2}, {3 * 8192 + 5, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.presetup);
    const TSelfExtractInfo info = MakeSelfExtracting(4000, c.presetup, 100);
    int blocks = 0;
    TransferPresetupToDisk("C:\\dist\\setup.exe", info, "a:", [&] { ++blocks; });
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(machine().ReadFile("A:\\setup.1"), Pattern(c.presetup, 4));
    const std::string exe = machine().ReadFile("A:\\setup.exe");
    // The floppy's setup.exe is the loader part plus a 56-byte trailer, 4056 bytes here. Its
    // marker is NOTSELFEXTRACT because setup.1 now lies beside the program instead of inside it.
    EXPECT_EQ(exe.substr(0, exe.size() - 56), Pattern(4000, 3));
    EXPECT_EQ(dist::ReadTrailer(exe).marker, "NOTSELFEXTRACT");
  }
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
}

TEST_F(FloppyCopyTest, AbortBeforeABlockStopsTheCopy) {
  const TSelfExtractInfo info = MakeSelfExtracting(100, 3 * 8192, 0);
  int blocks = 0;
  // The callback counts first and then compares, so it sets the flag in its second call. The copy
  // ends before the third block, and the partial setup.1 stays on the floppy with 2 * 8192 = 16384
  // of its 24576 bytes.
  EXPECT_THROW(TransferPresetupToDisk("C:\\dist\\setup.exe", info, "a:",
                                      [&] { InstallAborted = ++blocks == 2; }),
               EUserAbortInstall);
  // The flag is global and would abort copies in later tests if it stayed set.
  InstallAborted = false;
  EXPECT_EQ(blocks, 2);
  EXPECT_EQ(machine().ReadFile("A:\\setup.1").size(), 2u * 8192);
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
}

TEST_F(FloppyCopyTest, AFullDiskAndASeparateFilesSetupAreRefused) {
  TSelfExtractInfo info = MakeSelfExtracting(100, 20000, 0);
  // Leaves 10000 bytes: enough for setup.exe with 100 loader bytes and its 56-byte trailer, too
  // few for the 20000 bytes of setup.1.
  machine().WriteFile("A:\\filler.dat", std::string(platform::kFloppyCapacity - 10000, 'f'));
  EXPECT_EQ(InstallError([&] { TransferPresetupToDisk("C:\\dist\\setup.exe", info, "a:", {}); }),
            "Cannot create setup.1 on the A drive. Probably not enough room");
  // With 50 bytes left neither file fits, and the message names setup.exe, which shows that it is
  // written before setup.1. A copy left by the first attempt is deleted so that this one has to
  // make it anew.
  machine().WriteFile("A:\\filler.dat", std::string(platform::kFloppyCapacity - 50, 'f'));
  platform::DeleteFile("A:\\setup.exe");
  EXPECT_EQ(InstallError([&] { TransferPresetupToDisk("C:\\dist\\setup.exe", info, "a:", {}); }),
            "Cannot create setup.exe on the A drive. Probably not enough room");
  EXPECT_EQ(platform::OpenHandleCount(), 0u);

  machine().WriteFile("C:\\plain\\setup.exe", "loader");
  AppendNotSelfExtractInfo("C:\\plain\\setup.exe");
  info = ReadSelfExtractInfo("C:\\plain\\setup.exe");
  // Frees the floppy, so the refusal cannot come from lack of room, and removes an earlier
  // setup.1, so the final check speaks for this call.
  platform::DeleteFile("A:\\filler.dat");
  platform::DeleteFile("A:\\setup.1");
  EXPECT_NE(InstallError([&] { TransferPresetupToDisk("C:\\plain\\setup.exe", info, "a:", {}); }),
            "");
  EXPECT_FALSE(platform::FileExists("A:\\setup.1"));
}

}  // namespace
}  // namespace vantrell
