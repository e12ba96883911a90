// The install component's distribution build and floppy transfer: its parts handed to the build
// routines of DistributionBuild.h, which keep the order of the steps and what a failure leaves.
#include <exception>

#include "archive/cmp_TVtrlCompress.h"
#include "engine/DistributionBuild.h"
#include "engine/DistributionFiles.h"
#include "engine/RemoteFileList.h"
#include "engine/cmp_TInstall.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/cmp_TInstallContainer.h"
#include "platform/FileUtils.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace {

// Connects the install component to the build routines that do the distribution work. The build
// methods wrap the component in a short-lived target object; the routines read settings and fire
// events through it, and call back into the component for the setup archive and the main archive.
// Building the main archive redirects the component's archive name for a while, compresses, and
// then writes the remote file list from the states that compression left on the files, so that
// order matters. The floppy transfer uses no target: it fills a structure with values and
// callbacks instead.
void Fire(const TNotifyEvent& event, TObject* sender) {
  if (event) event(sender);
}

// The component as the build routines see it.
class TInstallBuildTarget : public TBuildTarget {
 public:
  // Keeps only a reference, so a target must not outlive its component; the methods below create
  // one on the stack for a single call.
  explicit TInstallBuildTarget(TCustomInstall& install) : install_(install) {}

  bool UseLoadingProgram() const override { return install_.UseLoadingProgram(); }
  uint8_t DistributeType() const override { return install_.DistributeType(); }
  // Returns a copy in list order, so later changes to the component's list do not reach a vector
  // already handed out.
  std::vector<std::string> PresetupFiles() const override {
    std::vector<std::string> files;
    const TStrings* list = install_.PresetupFiles();
    for (int32_t i = 0; i < list->Count(); ++i) files.push_back(list->Get(i));
    return files;
  }
  // Only BeforeCopyInstallProgram passes exe on; the other handlers get just the component as
  // sender. An event without a handler is skipped.
  void FireBuildEvent(TBuildEvent event, const std::string& exe) override {
    TCustomInstall* s = &install_;
    switch (event) {
      case TBuildEvent::BeforeCreateSetupArchive: Fire(s->OnBeforeCreateSetupArchive, s); break;
      case TBuildEvent::AfterCreateSetupArchive: Fire(s->OnAfterCreateSetupArchive, s); break;
      case TBuildEvent::BeforeCopyInstallProgram:
        if (s->OnBeforeCopyInstallProgram) s->OnBeforeCopyInstallProgram(s, exe);
        break;
      case TBuildEvent::AfterCopyInstallProgram: Fire(s->OnAfterCopyInstallProgram, s); break;
      case TBuildEvent::BeforeBuildArchive: Fire(s->OnBeforeBuildArchive, s); break;
      case TBuildEvent::AfterBuildArchive: Fire(s->OnAfterBuildArchive, s); break;
      case TBuildEvent::BeforeSelfExtractingExe: Fire(s->OnBeforeSelfExtractingExe, s); break;
      case TBuildEvent::AfterSelfExtractingExe: Fire(s->OnAfterSelfExtractingExe, s); break;
    }
  }
  // Goes through the component's virtual method, so a descendant's override also takes part when
  // the build routine asks for this step.
  void CreateSetupArchive(const std::string& d, const std::string& e) override {
    install_.CreateSetupArchive(d, e);
  }
  std::string ProductDirectory() override {
    return VantrellInfo::FindProductDirectory(/*raiseIfMissing=*/true);
  }
  void BuildMainArchive(const std::string& main, uint8_t options, bool writeFileList) override {
    install_.BuildMainArchive(main, TCompressOptions::FromBits(options), writeFileList);
  }
  std::string NetDirectory() override {
    try {
      return install_.NetPath();
    } catch (const Exception&) {
      return {};  // no net location: nothing was placed for one
    }
  }

 private:
  TCustomInstall& install_;
};

}  // namespace

void TCustomInstall::BuildFromBuildInf() {
  TInstallBuildTarget target(*this);
  // The namespace qualifier is needed: inside the class the plain name finds this member, which
  // takes no arguments.
  vantrell::BuildFromBuildInf(target, GetModulePath(), GetExeDir(), &SharedArchiveEngine());
}

void TCustomInstall::BuildDistributables(const std::string& exe, const std::string& buildDir,
                                         bool standAlone) {
  TInstallBuildTarget target(*this);
  vantrell::BuildDistributables(target, exe, buildDir, standAlone);
}

void TCustomInstall::CopyDistributionPrograms(const std::string& buildDir,
                                              const std::string& exe) {
  TInstallBuildTarget target(*this);
  vantrell::CopyDistributionPrograms(target, buildDir, exe);
}

void TCustomInstall::CreateSetupArchive(const std::string& buildDir, const std::string& exe) {
  TInstallBuildTarget target(*this);
  WriteSetupArchive(target, buildDir, exe);
}

void TCustomInstall::Compress(TCompressOptions options) {
  for (int32_t i = 0; i < AllInstallFiles->Count(); ++i) {
    TCompressInfo& info = AllInstallFiles->Items(i)->CompressInfo();
    // WriteFileList selects files by this state, so a value left from an earlier compression could
    // list a file that this one did not handle.
    info.State = 0;
    info.NetPacked = false;
  }
  TFileContainer::Compress(options);
}

void TCustomInstall::BuildMainArchive(const std::string& mainArchive, TCompressOptions options,
                                      bool writeFileList) {
  TCustomPathSpecifier* savedSpecifier = ArchivePathSpecifier();
  // A copy, because the stored name is overwritten two lines below.
  const std::string savedName = ArchiveName();
  StoreArchivePathSpecifier(nullptr);
  StoreArchiveName(mainArchive);
  try {
    Compress(options);
    // Must run before the name is put back, since WriteFileList derives its directory from the
    // current ArchiveName.
    if (writeFileList) WriteFileList();
  } catch (...) {
    StoreArchivePathSpecifier(savedSpecifier);
    StoreArchiveName(savedName);
    throw;
  }
  StoreArchivePathSpecifier(savedSpecifier);
  StoreArchiveName(savedName);
}

void TCustomInstall::WriteFileList() {
  // The list goes below the main archive's folder: with archive C:\Build\main.dat and net path
  // files, the directory is C:\Build\files.
  const std::string dir =
      IncludeTrailingBackslash(platform::ExtractFileDir(ArchiveName())) + NetPath();
  // Every name is checked before anything is written: a list with a shortened name would never
  // match its file at installation time.
  std::vector<TRemoteFileRecord> records;
  for (int32_t i = 0; i < AllInstallFiles->Count(); ++i) {
    TCustomInstallFile* file = AllInstallFiles->Items(i);
    const uint8_t state = file->CompressInfo().State;
    // State 0, set by Compress before it starts, keeps a file out of the list. If no file
    // qualifies, a list without records is still written.
    if (state != 1 && state != 2) continue;
    CheckRemoteFileName(file->Name());
    records.push_back({file->FileSize(), file->FileDate(), file->Name(), file->Version()});
  }
  platform::ForceDirectories(dir);
  WriteRemoteFileList(IncludeTrailingBackslash(dir) + kRemoteFileListName, records);
}

void TCustomInstall::TransferToFloppies(const std::string& drive) {
  TFloppyTransfer transfer;
  transfer.selfExtractorGiven = Switches().Contains(swSelfExtractor);
  transfer.drive = drive;
  transfer.engine = &SharedArchiveEngine();
  // The handler is looked up at each report, so one assigned or removed during the transfer takes
  // effect at the next report.
  transfer.onTransferStatus = [this](TVtrlCompress* engine, const TlzhFileStats& stats) {
    if (OnTransferStatus) OnTransferStatus(this, engine, stats);
  };
  transfer.showInformation = [this](const std::string& text) { ShowInformationMessage(text); };
  transfer.hideInformation = [this] { HideInformationMessage(); };
  try {
    transfer.setupExe = ArchiveFile();
  } catch (const std::exception&) {
    // Left empty: the transfer reports the file it cannot read in its one box.
  }
  vantrell::TransferToFloppies(transfer);
}

}  // namespace vantrell
