// The build's order, events and leftovers, and the floppy transfer, over a recording stand-in for
// the install component. Built distributions are checked with the tests' own format reader.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "engine/BuildTestTarget.h"
#include "engine/DistributionBuild.h"
#include "engine/DistributionFiles.h"
#include "framework/Exception.h"
#include "framework/Forms.h"
#include "i18n/cmp_TTranslator.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/HostCalls.h"
#include "platform/Machine.h"
#include "platform/UserInterface.h"
#include "support/DistributionReader.h"
#include "support/FaultLoop.h"
#include "support/ScratchMachine.h"

namespace vantrell {
namespace {

namespace dist = testing::distribution;

using testing::build::FakeTarget;
using testing::build::Noise;

// Puts a loader, an install program, a presetup file and two project files on the scratch machine,
// then points the target at them. The later fixtures build on this one, so a change to these files
// or sizes reaches the transfer tests as well.
class BuildTest : public testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    // The loader is 3006 bytes: 6 for the word and 3000 of noise. The tests compare setup.exe's
    // first part with this file.
    machine().WriteFile("C:\\kit\\VantrellLoadProgram.exe", "LOADER" + Noise(3000, 9));
    machine().WriteFile("C:\\app\\install.exe", Noise(20000, 1));
    machine().WriteFile("C:\\app\\license.txt", "license text");
    machine().WriteFile("C:\\proj\\a.dat", Noise(7000, 2));
    // One project file is noise that does not compress and the other a single repeated letter that
    // does, so the main archive has to carry both kinds.
    machine().WriteFile("C:\\proj\\b.txt", std::string(5000, 'b'));
    target.presetup = {"C:\\app\\license.txt"};
    target.projectFiles = {"C:\\proj\\a.dat", "C:\\proj\\b.txt"};
  }
  std::string Read(const std::string& path) { return machine().ReadFile(path); }
  // googletest makes a new fixture for each test, so a test may change the target's settings
  // freely without affecting the next.
  FakeTarget target;
};

// Follows a finished setup.exe from front to back: loader, presetup archive, main archive, and
// last the record that says where the two archives lie.
TEST_F(BuildTest, StandAloneBuildAppendsBothArchivesAndTheRecordLast) {
  BuildDistributables(target, "C:\\app\\install.exe", "C:\\out", true);
  EXPECT_EQ(target.log, (std::vector<std::string>{
                            "BeforeCreateSetupArchive", "AfterCreateSetupArchive",
                            "BeforeBuildArchive", "Compress 46", "AfterBuildArchive",
                            "BeforeSelfExtractingExe", "AfterSelfExtractingExe"}));
  const std::string exe = Read("C:\\out\\setup.exe");
  const dist::Trailer t = dist::ReadTrailer(exe);
  ASSERT_TRUE(t.SelfExtracting());
  EXPECT_EQ(exe.substr(0, t.presetupStart), Read("C:\\kit\\VantrellLoadProgram.exe"));
  // The record's last offsets are inclusive, hence the + 1. An archive of 100 bytes behind the
  // 3006-byte loader would run from 3006 to 3105, and 3105 - 3006 + 1 gives 100 again.
  const auto presetup = dist::ReadArchive(exe, t.presetupStart, t.presetupLast - t.presetupStart + 1);
  // The integrity manifest of files.1 comes last, for the loader to unpack beside the program.
  ASSERT_EQ(presetup.size(), 3u);
  EXPECT_EQ(presetup[0].BaseName(), "install.exe");
  EXPECT_EQ(presetup[0].data, Read("C:\\app\\install.exe"));
  EXPECT_EQ(presetup[1].BaseName(), "license.txt");
  EXPECT_EQ(presetup[2].BaseName(), "files.sha");
  EXPECT_EQ(presetup[2].data, Read("C:\\out\\files.sha"));
  const auto main = dist::ReadArchive(exe, t.mainStart, t.mainLast - t.mainStart + 1);
  ASSERT_EQ(main.size(), 2u);
  // The archive keeps the order of projectFiles, so index 1 is b.txt, compared here after
  // unpacking.
  EXPECT_EQ(main[1].data, std::string(5000, 'b'));
  // The separate archives stay beside it, byte for byte the parts inside.
  EXPECT_EQ(Read("C:\\out\\setup.1"), exe.substr(t.presetupStart, t.presetupLast - t.presetupStart + 1));
  EXPECT_EQ(Read("C:\\out\\files.1"), exe.substr(t.mainStart, t.mainLast - t.mainStart + 1));
}

TEST_F(BuildTest, SeparateFilesBuildMarksTheLoaderCopy) {
  target.distributeType = 2;
  target.presetup.clear();
  // The output directory ends in a backslash here and not in the other tests; both forms have to
  // lead to the same file paths.
  BuildDistributables(target, "C:\\app\\install.exe", "C:\\out\\", false);
  // With the last argument false, no self-extracting event may follow the main archive, so
  // AfterBuildArchive ends the log.
  EXPECT_EQ(target.log.back(), "AfterBuildArchive");
  EXPECT_EQ(target.log[3], "Compress 38 list");
  const std::string exe = Read("C:\\out\\setup.exe");
  EXPECT_EQ(dist::ReadTrailer(exe).marker, "NOTSELFEXTRACT");
  // The copy is the loader plus a 56-byte record and nothing else: 3006 + 56 = 3062 bytes. The
  // archives stay in setup.1 and files.1.
  EXPECT_EQ(exe.size(), Read("C:\\kit\\VantrellLoadProgram.exe").size() + 56);
  // The presetup list was cleared, which leaves install.exe as the other entry.
  ASSERT_EQ(dist::ReadArchive(Read("C:\\out\\setup.1")).size(), 2u);  // with files.sha
  EXPECT_EQ(dist::ReadArchive(Read("C:\\out\\files.1")).size(), 2u);
}

TEST_F(BuildTest, WithoutTheLoaderOnlyTheProgramAndTheMainArchiveAreWritten) {
  target.useLoader = false;
  target.distributeType = 1;
  BuildDistributables(target, "C:\\app\\install.exe", "C:\\out", false);
  EXPECT_EQ(target.log, (std::vector<std::string>{
                            "BeforeCopyInstallProgram C:\\app\\install.exe",
                            "AfterCopyInstallProgram", "BeforeBuildArchive", "Compress 54 list",
                            "AfterBuildArchive"}));
  EXPECT_EQ(Read("C:\\out\\install.exe"), Read("C:\\app\\install.exe"));
  EXPECT_TRUE(platform::FileExists("C:\\out\\files.1"));
  EXPECT_FALSE(platform::FileExists("C:\\out\\setup.exe"));
  EXPECT_FALSE(platform::FileExists("C:\\out\\setup.1"));

  // The log is emptied so that the check after the refusal can show that no event fired. Together
  // with the missing C:\other it proves that the combination is refused before anything is done.
  target.log.clear();
  try {
    BuildDistributables(target, "C:\\app\\install.exe", "C:\\other", true);
    ADD_FAILURE() << "built a stand-alone setup without the loader";
  } catch (const IEInstall& e) {
    EXPECT_EQ(e.Message(),
              "Cannot build a stand alone executable if the UseLoadingProgram property of the "
              "TInstall is set to False");
  }
  EXPECT_TRUE(target.log.empty());
  EXPECT_FALSE(platform::DirectoryExists("C:\\other"));
}

TEST_F(BuildTest, AFailedBuildLeavesNoSetupExe) {
  // Each case spoils one thing through arrange and names the exact message the build must end
  // with.
  const struct {
    const char* name;
    std::function<void(FakeTarget&, ScratchMachineTest&)> arrange;
    std::string message;
  } cases[] = {
      {"no product directory", [](FakeTarget& t, auto&) { t.productDir.clear(); },
       "The HKEY_LOCAL_MACHINE | \\Software\\KORV\\VTRKIT key in the registry is either missing "
       "or points to an invalid Vantrell directory"},
      {"no loader", [](FakeTarget& t, auto&) { t.productDir = "C:\\empty"; },
       "The loader program C:\\empty\\VantrellLoadProgram.exe was not found"},
      {"main archive fails",
       [](FakeTarget& t, auto&) {
         t.failInMainArchive = [] { throw IEInstall("packing failed"); };
       },
       "packing failed"},
      {"project file vanished",
       [](FakeTarget& t, auto&) { t.projectFiles.push_back("C:\\proj\\gone.txt"); },
       "Cannot open the file C:\\proj\\gone.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case spoils its own copy; otherwise the cleared product directory of the first case
    // would also decide the later ones.
    FakeTarget t = target;
    c.arrange(t, *this);
    // An older build's setup.exe must not survive either: its record would point at the
    // archives this build replaced.
    machine().WriteFile("C:\\out\\setup.exe", "old setup");
    // Catching the base class Exception covers both the build's own IEInstall errors and those
    // that come from opening a project file.
    try {
      BuildDistributables(t, "C:\\app\\install.exe", "C:\\out", true);
      ADD_FAILURE() << "built";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_FALSE(platform::FileExists("C:\\out\\setup.exe"));
    // setup.1 is written before the point where these cases fail, and a failed build leaves it in
    // place; only setup.exe has to go.
    EXPECT_TRUE(platform::FileExists("C:\\out\\setup.1"));
    EXPECT_EQ(platform::OpenHandleCount(), 0u);
  }
}

// Runs the build repeatedly with a full disk reported on a write. The first callback makes one
// attempt and the second judges it, sharing the result through built, which is therefore reset at
// the start of each attempt.
TEST_F(BuildTest, EveryFailedWriteEndsWithAnErrorAndNoHalfDistribution) {
  int failures = 0;
  int fired = 0;
  bool built = false;
  ASSERT_NO_FATAL_FAILURE(vantrell::testing::ForEachFailingCall(
      platform::FaultKind::kWrite, platform::ERROR_DISK_FULL, 500,
      [&](int) {
        FakeTarget t = target;
        built = false;
        try {
          BuildDistributables(t, "C:\\app\\install.exe", "C:\\out", true);
          built = true;
        } catch (const Exception& e) {
          ++failures;
          EXPECT_FALSE(e.Message().empty());
        }
      },
      [&](int, bool faultFired) {
        EXPECT_EQ(platform::OpenHandleCount(), 0u);
        // Success and a fired fault must exclude each other: a build that swallowed a failed write
        // would set built although faultFired is true.
        EXPECT_EQ(built, !faultFired);
        if (faultFired) {
          EXPECT_FALSE(platform::FileExists("C:\\out\\setup.exe"));
        } else if (built) {
          EXPECT_TRUE(dist::ReadTrailer(Read("C:\\out\\setup.exe")).SelfExtracting());
        }
      },
      &fired));
  // Guards against an empty pass: the loop has to have made the build fail at four or more writes.
  EXPECT_GT(failures, 3);
}

// Boxes shown during a test, answered by a rule.
class BoxRecorder : public platform::UserInterface {
 public:
  std::vector<std::string> texts;
  // The default rule says OK to everything. A test that replaces it still finds the box in texts,
  // because the text is stored before the rule is asked.
  std::function<int(const std::string&)> answer = [](const std::string&) { return platform::IDOK; };
  int MessageBox(const std::string& text, const std::string&, uint32_t) override {
    texts.push_back(text);
    return answer(text);
  }
};

// Application and DistributionActivityFailed are global, so they are reset both before and after
// each test; a terminated application would otherwise carry over into the next one.
class ActivityTest : public BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    auto ui = std::make_unique<BoxRecorder>();
    // The pointer is taken before ownership moves to the platform layer. It is only borrowed and
    // must not be used once TearDown has replaced the interface.
    boxes = ui.get();
    platform::SetUserInterface(std::move(ui));
    Application->Reset();
    DistributionActivityFailed = false;
  }
  void TearDown() override {
    platform::SetUserInterface(nullptr);
    Application->Reset();
    DistributionActivityFailed = false;
  }
  BoxRecorder* boxes = nullptr;
};

TEST_F(ActivityTest, BuildFromBuildInfShowsOneBoxAndEnds) {
  EXPECT_FALSE(BuildFromBuildInf(target, "C:\\app\\install.exe", "C:\\app", nullptr));
  EXPECT_EQ(boxes->texts, (std::vector<std::string>{
                              "Need to have a BUILD.INF file in this directory with the first "
                              "line specifying the build directory"}));
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(DistributionActivityFailed);

  // The second half starts from clean flags and an empty box list, so that what it checks comes
  // from the second build alone.
  Application->Reset();
  DistributionActivityFailed = false;
  boxes->texts.clear();
  // Only the first line names the build directory; the second is there to show that it is not
  // used.
  machine().WriteFile("C:\\app\\BUILD.INF", "C:\\built\r\nC:\\ignored\r\n");
  EXPECT_TRUE(BuildFromBuildInf(target, "C:\\app\\install.exe", "C:\\app", nullptr));
  EXPECT_TRUE(boxes->texts.empty());
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(DistributionActivityFailed);
  EXPECT_TRUE(dist::ReadTrailer(Read("C:\\built\\setup.exe")).SelfExtracting());
  EXPECT_FALSE(platform::DirectoryExists("C:\\ignored"));
}

// A target that takes a Ctrl-C in the terminal just as setup.1 is about to be written.
struct InterruptingTarget : FakeTarget {
  bool interrupted = false;
  void FireBuildEvent(TBuildEvent e, const std::string& exe) override {
    FakeTarget::FireBuildEvent(e, exe);
    // The handler is called only if one is installed, and interrupted is set only then. The test's
    // check of interrupted thus also proves that the build had installed its handler by this
    // event.
    if (e == TBuildEvent::BeforeCreateSetupArchive && Application->OnInterrupt) {
      Application->OnInterrupt(Application);
      interrupted = true;
    }
  }
};

TEST_F(ActivityTest, InterruptStopsTheBuildAsAUserAbort) {
  machine().WriteFile("C:\\app\\BUILD.INF", "C:\\built");
  machine().WriteFile("C:\\app\\big.bin", Noise(3 << 20, 7));
  InterruptingTarget t;
  // Assigns only the FakeTarget part, which takes over the fixture's settings and leaves
  // interrupted as it is.
  static_cast<FakeTarget&>(t) = target;
  t.presetup = {"C:\\app\\big.bin"};
  TVtrlCompress shared(nullptr);
  EXPECT_FALSE(BuildFromBuildInf(t, "C:\\app\\install.exe", "C:\\app", &shared));
  EXPECT_TRUE(t.interrupted);
  EXPECT_EQ(boxes->texts, (std::vector<std::string>{"Creating Install Aborted!"}));
  // The abort flag and the interrupt handler must both be cleared afterwards, or a later build in
  // the same process would inherit them.
  EXPECT_FALSE(InstallAborted);
  EXPECT_FALSE(Application->OnInterrupt);
  EXPECT_FALSE(platform::FileExists("C:\\built\\setup.exe"));
}

class TransferTest : public ActivityTest {
 protected:
  void SetUp() override {
    ActivityTest::SetUp();
    platform::CurrentMachine().InsertDisk(1);
  }
  // A stand-alone build of the fake project into C:\out.
  void Build() {
    BuildDistributables(target, "C:\\app\\install.exe", "C:\\out", true);
    transfer.selfExtractorGiven = true;
    transfer.setupExe = "C:\\out\\setup.exe";
    transfer.engine = &engine;
  }
  // Declared before transfer, which keeps a pointer to it: members are destroyed in reverse order,
  // so the engine outlives that pointer.
  TVtrlCompress engine{nullptr};
  TFloppyTransfer transfer;
};

// The three files make 5,107,000 bytes of noise, which take four disks. The prompts ask for disks
// 2, 3 and 4 and finally for disk 1 again.
TEST_F(TransferTest, FiveMegabytesGoOntoDisksWithOnePromptPerDisk) {
  machine().WriteFile("C:\\proj\\big1.bin", Noise(2600000, 3));
  machine().WriteFile("C:\\proj\\big2.bin", Noise(2500000, 4));
  target.projectFiles = {"C:\\proj\\big1.bin", "C:\\proj\\a.dat", "C:\\proj\\big2.bin"};
  Build();
  std::vector<std::string> prompts;
  boxes->answer = [&](const std::string& text) {
    // The disk number is the text's last word: "Please insert disk 3" gives 3. A box that does not
    // end in a number would make std::stoi throw.
    prompts.push_back(text);
    // The person at the machine puts in the disk asked for, then says OK.
    platform::CurrentMachine().InsertDisk(std::stoi(text.substr(text.rfind(' ') + 1)));
    return platform::IDOK;
  };
  int statusReports = 0;
  transfer.onTransferStatus = [&](TVtrlCompress*, const TlzhFileStats&) { ++statusReports; };
  std::vector<std::string> info;
  transfer.showInformation = [&](const std::string& text) { info.push_back(text); };
  transfer.hideInformation = [&] { info.push_back("hidden"); };
  ASSERT_TRUE(TransferToFloppies(transfer)) << (prompts.empty() ? "" : prompts.back());
  EXPECT_EQ(prompts, (std::vector<std::string>{"Please insert disk 2", "Please insert disk 3",
                                               "Please insert disk 4", "Please insert disk 1"}));
  EXPECT_EQ(info, (std::vector<std::string>{
                      "Transferring this installation to floppies. Please wait...", "hidden"}));
  EXPECT_GT(statusReports, 0);
  EXPECT_TRUE(Application->Terminated());
  // The engine belongs to the caller and lives on, so the transfer has to take its disk handler
  // off again.
  EXPECT_EQ(engine.OnNewDisk, nullptr);

  // Disk 1: the loader marked as a separate-files setup, setup.1, the start of files.1.
  platform::Machine& m = platform::CurrentMachine();
  m.InsertDisk(1);
  const std::string built = Read("C:\\out\\setup.exe");
  const dist::Trailer t = dist::ReadTrailer(built);
  const std::string diskExe = Read("A:\\setup.exe");
  EXPECT_EQ(dist::ReadTrailer(diskExe).marker, "NOTSELFEXTRACT");
  EXPECT_EQ(diskExe.substr(0, diskExe.size() - 56), built.substr(0, t.presetupStart));
  EXPECT_EQ(Read("A:\\setup.1"), Read("C:\\out\\setup.1"));
  EXPECT_TRUE(platform::FileExists("A:\\files.1"));
  for (int n = 2; n <= 4; ++n) {
    m.InsertDisk(n);
    EXPECT_TRUE(platform::FileExists("A:\\files." + std::to_string(n))) << n;
  }
  // The engine's reader takes the disks back as the main archive.
  m.InsertDisk(1);
  TVtrlCompress reader(nullptr);
  reader.OnNewDisk = [&](TVtrlCompress*, int32_t n, std::string&) { m.InsertDisk(n); };
  reader.SetCompressedFile("A:\\files.1");
  reader.SetExtractDirectory("C:\\back");
  // The last file begins about 2.6 million bytes into the archive, so the reader has to change
  // disks to reach it.
  reader.SetFilesToProcess({"C:\\proj\\big2.bin"});
  reader.Extract();
  EXPECT_EQ(Read("C:\\back\\big2.bin"), Noise(2500000, 4));
}

TEST_F(TransferTest, RefusalsAndCancelShowOneBox) {
  target.projectFiles.clear();  // no files.1: the transfer stops after setup.1
  Build();
  ASSERT_TRUE(TransferToFloppies(transfer));
  EXPECT_TRUE(boxes->texts.empty());
  EXPECT_TRUE(platform::FileExists("A:\\setup.1"));
  EXPECT_FALSE(platform::FileExists("A:\\files.1"));

  transfer.selfExtractorGiven = false;
  EXPECT_FALSE(TransferToFloppies(transfer));
  EXPECT_EQ(boxes->texts.back(),
            "Sorry... You can only transfer this installation to floppies through the "
            "self-extracting file. Usage example: setup.exe *TODISK");

  target.projectFiles = {"C:\\proj\\a.dat"};
  machine().WriteFile("C:\\proj\\big.bin", Noise(1500000, 5));
  target.projectFiles.push_back("C:\\proj\\big.bin");
  // Builds again with files that need a second disk, and also sets selfExtractorGiven back to true
  // after the refusal above.
  Build();
  boxes->answer = [](const std::string&) { return platform::IDCANCEL; };
  boxes->texts.clear();
  EXPECT_FALSE(TransferToFloppies(transfer));
  // Cancelling the prompt for disk 2 ends the transfer at once: one box reports the abort and no
  // further disk is asked for.
  EXPECT_EQ(boxes->texts, (std::vector<std::string>{"Please insert disk 2", "Aborted by user"}));
  EXPECT_TRUE(DistributionActivityFailed);
  EXPECT_EQ(platform::OpenHandleCount(), 0u);
}

}  // namespace
}  // namespace vantrell
