// The install component's build over a real project tree: the events in order, files.1 packed
// from the tree, the archive settings put back, the remote file list and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cmp_TInstall.h"
#include "framework/Forms.h"
#include "i18n/cmp_TTranslator.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/cmp_TInstallContainer.h"
#include "platform/FileUtils.h"
#include "support/DistributionReader.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TCustomNetLocation.h"
#include "system/cmp_TVtrlRegistry.h"

namespace vantrell {
namespace {

namespace dist = testing::distribution;

// Supplies the net location that the remote file list test sets before it chooses distribute type
// 2. Fetch does nothing, so the builds below must succeed without a transfer.
class TBuildStubNetLocation : public TCustomNetLocation {
  VANTRELL_CLASS(TBuildStubNetLocation, TCustomNetLocation)
 public:
  explicit TBuildStubNetLocation(TComponent* owner) : TCustomNetLocation(owner) {}
  void Fetch(const std::string&, const std::string&) override {}
};
VANTRELL_REGISTER_CLASS(TBuildStubNetLocation);

class InstallBuildTest : public testing::ScratchMachineTest {
 protected:
  void SetUp() override {
    // A development machine: the product directory on the library search path.
    machine().WriteFile("C:\\KIT\\VTRKIT.TXT", "kit");
    // A recognizable text as the loader, 14 bytes long, which the first test finds again at the
    // front of setup.exe.
    machine().WriteFile("C:\\KIT\\VantrellLoadProgram.exe", "LOADER PROGRAM");
    WriteRegistryString(rrCurrentUser, kLibraryKey, kSearchPathValue, "C:\\KIT");
    machine().WriteFile("C:\\APP\\install.exe", "the installation program");
    machine().WriteFile("C:\\SRC\\a.txt", std::string(3000, 'a'));
    machine().WriteFile("C:\\SRC\\sub\\b.txt", "bee");
    // The form owns the install component, and both files hang in its tree, so freeing the form in
    // TearDown removes all of it.
    form_ = Create<TForm>(nullptr);
    form_->SetName("SetupForm");
    install_ = Create<TInstall>(form_);
    install_->SetName("Install1");
    a_ = TCustomInstallFile::CreateInContainer(form_, install_, "C:\\SRC\\a.txt");
    a_->SetName("FileA");
    b_ = TCustomInstallFile::CreateInContainer(form_, install_, "C:\\SRC\\sub\\b.txt");
    b_->SetName("FileB");
  }
  void TearDown() override {
    form_->Free();
    GlobalDesignMode = false;
  }
  void RecordEvents(std::vector<std::string>& log) {
    // The inner function keeps a reference to log, so the caller's vector has to live as long as
    // events can still fire; name is a string literal and needs no such care.
    auto note = [&log](const char* name) { return [&log, name](TObject*) { log.push_back(name); }; };
    install_->OnBeforeCreateSetupArchive = note("BeforeCreateSetupArchive");
    install_->OnAfterCreateSetupArchive = note("AfterCreateSetupArchive");
    install_->OnBeforeBuildArchive = note("BeforeBuildArchive");
    install_->OnAfterBuildArchive = note("AfterBuildArchive");
    install_->OnBeforeSelfExtractingExe = note("BeforeSelfExtractingExe");
    install_->OnAfterSelfExtractingExe = note("AfterSelfExtractingExe");
  }
  TForm* form_ = nullptr;
  TInstall* install_ = nullptr;
  TCustomInstallFile* a_ = nullptr;
  TCustomInstallFile* b_ = nullptr;
};

TEST_F(InstallBuildTest, StandAloneBuildPacksTheTreeAndPutsTheArchiveSettingsBack) {
  std::vector<std::string> log;
  RecordEvents(log);
  // Taken before the build, which may work with other archive settings but has to restore both,
  // down to the same specifier object.
  TCustomPathSpecifier* specifier = install_->ArchivePathSpecifier();
  const std::string name = install_->ArchiveName();
  install_->BuildDistributables("C:\\APP\\install.exe", "C:\\OUT", true);
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeCreateSetupArchive", "AfterCreateSetupArchive",
                                           "BeforeBuildArchive", "AfterBuildArchive",
                                           "BeforeSelfExtractingExe", "AfterSelfExtractingExe"}));
  EXPECT_EQ(install_->ArchivePathSpecifier(), specifier);
  EXPECT_EQ(install_->ArchiveName(), name);
  EXPECT_EQ(a_->CompressInfo().State, 2);
  const auto main = dist::ReadArchive(machine().ReadFile("C:\\OUT\\files.1"));
  ASSERT_EQ(main.size(), 2u);
  // Looks each member up by name, so the order inside the archive is left open.
  for (const auto& m : main) {
    const bool isA = m.name == "C:\\SRC\\a.txt";
    EXPECT_EQ(m.data, isA ? std::string(3000, 'a') : "bee") << m.name;
    // The member's number ties it to its install file.
    EXPECT_EQ(m.fileNumber, (isA ? a_ : b_)->UniqueID()) << m.name;
  }
  const std::string exe = machine().ReadFile("C:\\OUT\\setup.exe");
  const dist::Trailer t = dist::ReadTrailer(exe);
  ASSERT_TRUE(t.SelfExtracting());
  // The loader comes first, so the embedded archive must start at offset 14, the length of "LOADER
  // PROGRAM".
  EXPECT_EQ(exe.substr(0, t.presetupStart), "LOADER PROGRAM");
  // presetupLast is the archive's last byte and not the one behind it, hence the + 1: from 14 to
  // 113 are 100 bytes.
  EXPECT_EQ(dist::ReadArchive(exe, t.presetupStart, t.presetupLast - t.presetupStart + 1)[0].data,
            "the installation program");
  // Distribute type 0 writes no remote file list.
  EXPECT_FALSE(platform::FileExists("C:\\OUT\\filelist.lst"));
}

TEST_F(InstallBuildTest, RemoteFileListListsThePackedFilesAndRefusesLongNames) {
  GlobalDesignMode = true;  // the distribute type is a design-time setting
  auto* location = Create<TBuildStubNetLocation>(form_);
  location->SetName("Net1");
  location->LoginInformation()->SetServer("dist.example");
  location->LoginInformation()->SetRemoteDirectory("demo");
  // The location has to be set before the type, since the design-time setter checks for one.
  install_->SetNetLocation(location);
  install_->SetDistributeType(2);
  GlobalDesignMode = false;  // the build runs as the installation program's -b does
  // With false as the last argument setup.exe still appears, marked as not self-extracting.
  install_->BuildDistributables("C:\\APP\\install.exe", "C:\\OUT", false);
  const std::string list = "C:\\OUT\\" + install_->NetPath() + "\\filelist.lst";
  const auto records = dist::ReadFileList(machine().ReadFile(list));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "FileA");
  EXPECT_EQ(records[0].size, 3000);
  EXPECT_EQ(records[1].name, "FileB");
  EXPECT_EQ(dist::ReadTrailer(machine().ReadFile("C:\\OUT\\setup.exe")).marker, "NOTSELFEXTRACT");

  // Two letters and 38 more make a name of 40 characters, one the list refuses.
  b_->SetName("IF" + std::string(38, 'x'));
  try {
    // A folder of its own, because C:\OUT already holds the list and setup.exe of the first build
    // and the checks below would find those.
    install_->BuildDistributables("C:\\APP\\install.exe", "C:\\OUT2", false);
    ADD_FAILURE() << "a 40-character name was listed";
  } catch (const IEInstall& e) {
    EXPECT_NE(e.Message().find(b_->Name()), std::string::npos) << e.Message();
  }
  // The refusal has to leave neither file behind, so a half-made distribution cannot be taken for
  // a finished one.
  EXPECT_FALSE(platform::FileExists("C:\\OUT2\\" + install_->NetPath() + "\\filelist.lst"));
  EXPECT_FALSE(platform::FileExists("C:\\OUT2\\setup.exe"));
}

}  // namespace
}  // namespace vantrell
