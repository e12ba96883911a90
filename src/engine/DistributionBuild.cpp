#include "engine/DistributionBuild.h"

#include <exception>

#include "archive/cmp_TVtrlCompress.h"
#include "engine/BuildInfo.h"
#include "engine/DistributionFiles.h"
#include "engine/DistributionManifest.h"
#include "system/DecisionLog.h"
#include "framework/Dialogs.h"
#include "framework/Forms.h"
#include "i18n/cmp_TTranslator.h"
#include "i18n/exceptions_Vantrell.h"
#include "loader/SelfExtract.h"
#include "platform/Files.h"
#include "platform/UserInterface.h"

namespace vantrell {

namespace p = platform;

bool DistributionActivityFailed = false;

namespace {

const char kStandAloneMessage[] =
    "Cannot build a stand alone executable if the UseLoadingProgram property of the TInstall is "
    "set to False";
const char kFloppiesNeedSelfExtractorMessage[] =
    "Sorry... You can only transfer this installation to floppies through the self-extracting "
    "file. Usage example: setup.exe *TODISK";
const char kTransferringMessage[] = "Transferring this installation to floppies. Please wait...";
const char kInsertDiskMessage[] = "Please insert disk %d";
const char kAbortedByUserMessage[] = "Aborted by user";

// The one box of a -b or -f activity: the error's message, nothing more.
void ShowPlainError(const std::string& message) {
  const std::string caption = Application ? Application->Title() : std::string();
  p::MessageBox(message, caption, p::MB_OK);
}

// Runs an activity: any error is shown in its box and ends it; then the application ends.
template <class F>
bool RunActivity(F&& activity) {
  bool ok = false;
  try {
    activity();
    ok = true;
  } catch (const Exception& e) {
    ShowPlainError(e.Message());
  } catch (const std::exception& e) {
    ShowPlainError(e.what());
  }
  if (!ok) DistributionActivityFailed = true;
  if (Application) Application->Terminate();
  return ok;
}

// While a -b build runs, a Ctrl-C stops it the way a user interface would: through the abort
// flags the archive engine and the copies test, so the build ends with a user-abort error
// instead of running on in a program that has been told to end.
class TInterruptAsAbort {
 public:
  explicit TInterruptAsAbort(TVtrlCompress* engine) {
    if (!Application) return;
    saved_ = Application->OnInterrupt;
    Application->OnInterrupt = [engine](TObject*) {
      InstallAborted = true;
      if (engine) engine->SetAbort(true);
    };
  }
  ~TInterruptAsAbort() {
    if (Application) Application->OnInterrupt = saved_;
    InstallAborted = false;
  }
  TInterruptAsAbort(const TInterruptAsAbort&) = delete;
  TInterruptAsAbort& operator=(const TInterruptAsAbort&) = delete;

 private:
  TNotifyEvent saved_;
};

// The engine's handlers for the time of the transfer, removed again on every path.
class TTransferHandlers {
 public:
  TTransferHandlers(TVtrlCompress& engine, const TFloppyTransfer& transfer) : engine_(engine) {
    engine.OnNewDisk = [](TVtrlCompress*, int32_t disk, std::string&) {
      const TCursorGuard cursor(crDefault);
      if (MessageDlg(Format(kInsertDiskMessage, {disk}), mtConfirmation,
                     TMsgDlgButtons{mbOK, mbCancel}) == mrCancel) {
        throw IEInstall(kAbortedByUserMessage);
      }
    };
    engine.OnStatus = [status = transfer.onTransferStatus](TVtrlCompress* e,
                                                            const TlzhFileStats& stats) {
      if (status) status(e, stats);
      if (Application) Application->ProcessMessages();
    };
  }
  ~TTransferHandlers() {
    engine_.OnNewDisk = nullptr;
    engine_.OnStatus = nullptr;
  }
  TTransferHandlers(const TTransferHandlers&) = delete;
  TTransferHandlers& operator=(const TTransferHandlers&) = delete;

 private:
  TVtrlCompress& engine_;
};

void ProcessPendingMessages() {
  if (Application) Application->ProcessMessages();
}

}  // namespace

void WriteSetupArchive(TBuildTarget& target, const std::string& buildDir, const std::string& exe) {
  CheckExecutableGiven(exe);
  target.FireBuildEvent(TBuildEvent::BeforeCreateSetupArchive, "");
  PackPresetupArchive(DistributionPath(buildDir, kSetupArchiveName), exe, target.PresetupFiles());
  target.FireBuildEvent(TBuildEvent::AfterCreateSetupArchive, "");
}

void CopyDistributionPrograms(TBuildTarget& target, const std::string& buildDir,
                              const std::string& exe) {
  if (!target.UseLoadingProgram()) {
    target.FireBuildEvent(TBuildEvent::BeforeCopyInstallProgram, exe);
    CopyInstallProgram(exe, buildDir);
    target.FireBuildEvent(TBuildEvent::AfterCopyInstallProgram, "");
    return;
  }
  target.CreateSetupArchive(buildDir, exe);
  std::string productDir;
  try {
    productDir = target.ProductDirectory();
  } catch (const Exception&) {
    RaiseProductDirectoryMissing();
  }
  CopyLoaderProgram(productDir, buildDir);
}

void BuildDistributables(TBuildTarget& target, const std::string& exe, const std::string& buildDir,
                         bool standAlone) {
  const bool loader = target.UseLoadingProgram();
  if (standAlone && !loader) throw IEInstall(kStandAloneMessage);
  const std::string setupExe = DistributionPath(buildDir, kSetupExeName);
  const std::string setupArchive = DistributionPath(buildDir, kSetupArchiveName);
  const std::string mainArchive = DistributionPath(buildDir, kMainArchiveName);
  const uint8_t distributeType = target.DistributeType();
  const uint8_t options = DistributeCompressOptions(distributeType);
  SetDecisionActivity("build");
  LogDecision("start", {{"program", exe}, {"folder", buildDir}, {"self-extracting", standAlone},
                        {"distribute type", distributeType}});
  try {
    CopyDistributionPrograms(target, buildDir, exe);
    target.FireBuildEvent(TBuildEvent::BeforeBuildArchive, "");
    target.BuildMainArchive(mainArchive, options, DistributeWritesFileList(distributeType));
    target.FireBuildEvent(TBuildEvent::AfterBuildArchive, "");
    WriteBuildManifest(buildDir, DistributeWritesFileList(distributeType) ? target.NetDirectory() : "");
    if (standAlone) {
      target.FireBuildEvent(TBuildEvent::BeforeSelfExtractingExe, "");
      WriteSelfExtractingExe(setupExe, setupArchive, mainArchive);
      target.FireBuildEvent(TBuildEvent::AfterSelfExtractingExe, "");
    } else if (loader) {
      AppendNotSelfExtractInfo(setupExe);
    }
    LogDecision("finished", {{"folder", buildDir}});
  } catch (...) {
    LogDecision("failed", {{"folder", buildDir}});
    // Whatever setup.exe holds now (a loader copy without its record, one with half the archives
    // appended, or an older build's) is not this distribution: without it nobody can start the
    // archives that are left.
    if (loader) p::DeleteFile(setupExe);
    throw;
  }
}

bool BuildFromBuildInf(TBuildTarget& target, const std::string& exe, const std::string& exeDir,
                       TVtrlCompress* sharedEngine) {
  return RunActivity([&] {
    const TInterruptAsAbort interrupt(sharedEngine);
    BuildDistributables(target, exe, ReadBuildInf(exeDir), /*standAlone=*/true);
  });
}

bool TransferToFloppies(const TFloppyTransfer& transfer) {
  bool ok = false;
  {
    const TCursorGuard cursor(crHourGlass);
    ProcessPendingMessages();
    ok = RunActivity([&] {
      if (!transfer.selfExtractorGiven) throw IEInstall(kFloppiesNeedSelfExtractorMessage);
      const TSelfExtractInfo info = ReadSelfExtractInfo(transfer.setupExe);
      if (transfer.showInformation) transfer.showInformation(kTransferringMessage);
      try {
        TransferPresetupToDisk(transfer.setupExe, info, transfer.drive, ProcessPendingMessages);
      } catch (...) {
        if (transfer.hideInformation) transfer.hideInformation();
        throw;
      }
      if (transfer.hideInformation) transfer.hideInformation();

      // Without a main archive inside setup.exe there is nothing more to put on disks; copying
      // from offset 0 would read the loader program as an archive.
      if (info.MainStart() == 0) return;
      TVtrlCompress privateEngine(nullptr);
      TVtrlCompress& engine = transfer.engine ? *transfer.engine : privateEngine;
      const TTransferHandlers handlers(engine, transfer);
      engine.SetOffset(info.MainStart());
      engine.SetCompressedFile(transfer.setupExe);
      engine.CopyToDisks(transfer.drive + "\\", kMainArchiveName);
      // The engine ends an aborted copy quietly; a transfer that stopped halfway is not done.
      if (engine.Abort()) throw EUserAbortInstall();
    });
  }
  ProcessPendingMessages();
  return ok;
}

}  // namespace vantrell
