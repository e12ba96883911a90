// The installation run of the install component: the steps of Install in their order, the file
// information with the remote file list of a net distribution, the installer kinds by registered
// type, the end of a run and the application's handling of the errors that end one.
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "engine/DistributionManifest.h"
#include "engine/HelperInstall.h"
#include "engine/RemoteFileList.h"
#include "engine/cmp_TInstall.h"
#include "i18n/exceptions_Vantrell.h"
#include "loader/SelfExtract.h"
#include "model/InstallEventParameters.h"
#include "model/cmp_TCustomInstallFile.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "system/cmp_TCustomNetLocation.h"
#include "system/DecisionLog.h"
#include "system/routines_API.h"
#include "system/routines_FileSystem.h"

namespace vantrell {

namespace {

constexpr const char kReadingFileInformation[] = "Reading file information...";

// Deletes a temporary file when the scope ends, however it ends.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() { platform::DeleteFile(path_); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The install files of AllInstallFiles now; a file freed meanwhile is skipped at its turn by the
// caller.
std::vector<TCustomInstallFile*> CurrentInstallFiles() {
  std::vector<TCustomInstallFile*> files;
  for (int32_t i = 0; i < AllInstallFiles->Count(); ++i) files.push_back(AllInstallFiles->Items(i));
  return files;
}

// Set by a Ctrl-C during the run: the person installing cancelled it.
bool runCancelled = false;

// While the run is in progress, Ctrl-C on the terminal is the person installing cancelling it, as
// the Cancel of a progress dialog would: a transfer in progress stops, the shared engine stops at
// its next block, and the next status report of whatever engine extracts ends the file with the
// user abort (DoInformationEventControl). Without this the interrupt would only end the message
// loop, and the run would go on to install everything.
class TCancelOnInterrupt {
 public:
  TCancelOnInterrupt() : saved_(Application->OnInterrupt) {
    runCancelled = false;
    Application->OnInterrupt = [](TObject*) {
      runCancelled = true;
      SharedArchiveEngine().SetAbort(true);
      CancelNetTransfer();
    };
  }
  ~TCancelOnInterrupt() { Application->OnInterrupt = saved_; }
  TCancelOnInterrupt(const TCancelOnInterrupt&) = delete;
  TCancelOnInterrupt& operator=(const TCancelOnInterrupt&) = delete;

 private:
  TNotifyEvent saved_;
};

}  // namespace

void TCustomInstall::DoInformationEventControl(TInstallContainer* sender, int32_t code,
                                               TObject* parameter) {
  inherited::DoInformationEventControl(sender, code, parameter);
  // A status report is where every engine is between two blocks of a file, whichever engine
  // extracts it; the file then ends unwritten (the engine removes what it wrote).
  if (runCancelled && installing_ && code == kControlInstallStatus) throw EAIUserAbort();
}

void TCustomInstall::Install() {
  runFailed_ = false;
  RunClock = platform::Now();
  RaiseRegistrationErrors = false;
  DeferredRegistrations->Clear();
  unfinishedAdded_ = 0;
  cleanUpBatchWritten_ = false;
  installing_ = true;
  TCancelOnInterrupt cancelOnInterrupt;
  // Thousands of files go into a few folders: each is made once in the run.
  platform::MadeFoldersScope madeFolders;

  if (useLoadingProgram_ && !switches_.Contains(swSourceDir))
    throw IEInstall(kNoLoadingProgramPath);
  SetDecisionActivity("run");
  LogDecision("start", {{"product", ProductName()}, {"source", SourceDir()}});
  // A distribution with a changed byte is refused before anything is written; the files fetched
  // from the net location are checked as they arrive.
  const TDistributionPlace place{GetExeDir(), SourceDir(), ArchiveFile(),
                                 switches_.Contains(swSelfExtractor)};
  const std::string notice = CheckDistribution(place);
  CheckFetchedFilesAgainst(place);
  struct StopChecking {
    ~StopChecking() { StopCheckingFetchedFiles(); }
  } stopChecking;
  if (!notice.empty()) GiveNotice(notice);
  LogDecision("integrity", {{"checked", notice.empty()}, {"notice", notice}});
  if (switches_.Contains(swAsNew)) ClearUnfinishedList();  // the record located at start-up
  InstallRecordKey = FindInstallRecord(true);
  ClearUnfinishedList();
  if (switches_.Contains(swSelfExtractor))
    SharedArchiveEngine().SetOffset(ReadSelfExtractInfo(ArchiveFile()).MainStart());
  ReadFileInformation();
  if (OnBeforeInstall) OnBeforeInstall(this);
  BroadcastInformation(this, kInfoBeforeInstall, nullptr);
  BroadcastInformation(this, kInfoTreeInstalls, nullptr);
  // An error handled while this run was still on the stack (inside a handler's message loop)
  // has ended the run already.
  if (runFailed_) return;

  // OnInstallDone comes after the tree, the deferred registrations and the kinds however they
  // ended. A handler may raise too: its error then ends the run (in place of the one in flight),
  // which is why this is no destructor.
  const auto installDone = [this] {
    if (OnInstallDone) OnInstallDone(this, SharedArchiveEngine().Abort());
  };
  try {
    inherited::Install();
    std::vector<TCustomInstallFile*> deferred;
    for (int32_t i = 0; i < DeferredRegistrations->Count(); ++i)
      deferred.push_back(DeferredRegistrations->Items(i));
    for (TCustomInstallFile* file : deferred)
      if (AllInstallFiles->IndexOf(file) >= 0) file->RegisterServer();
    for (const THelperKind& kind : HelperInstallOrder())
      InstallHelpersOfType(kind.registeredType, kind.statusText);
  } catch (...) {
    installDone();
    throw;
  }
  installDone();
  // The same once the tree has installed: the archive engine lets messages run while it works,
  // and a run that the handler has ended with its error must not go on to be finished (the
  // record removed, "finished" announced after the failure was shown).
  if (runFailed_) return;

  if (unfinishedAdded_ > 0 || rebootNeeded_) RegisterResumeOnReboot();
  const bool rebootWanted = rebootNeeded_;
  if (rebootNeeded_) {
    LogDecision("reboot needed", {{"unfinished", unfinishedAdded_}});
    SaveLanguage();
    BroadcastInformation(this, kInfoRebootNeeded, nullptr);
    if (OnConfirmReboot) OnConfirmReboot(this, rebootNeeded_);
    if (rebootNeeded_) {
      RebootWindows();
      Application->Terminate();
    }
  }
  if (rebootWanted) {
    // The resume after the restart finishes the run; until the program ends it is in progress.
    Application->Terminate();
    return;
  }

  FinishRun();
}

void TCustomInstall::FinishRun() {
  LogDecision("finished", {{"product", ProductName()}});
  NotifyInstallFinished();
  CleanUpTempFolder();
  RemoveInstallRecord();
  if (autoRun_) ConfirmTerminate();
  RunProgramsAfterInstall();
  installing_ = false;
}

void TCustomInstall::InstallHelpersOfType(int32_t registeredType, const std::string& statusText) {
  InstallNodesOfType(*this, registeredType, statusText);
}

void TCustomInstall::ReadFileInformation() {
  if (InfoRead()) return;
  if (OnBeforeReadFileInfo) OnBeforeReadFileInfo(this);
  BroadcastInformation(this, kInfoBeforeReadFileInfo, nullptr);
  // The cursor and the message are put back however the reading ends; the broadcast that removes
  // the message reaches the helpers, which may raise (so this is no destructor either).
  TCustomForm* const form = form_;
  const TCursor cursor = form != nullptr ? form->Cursor() : crDefault;
  const auto restore = [&] {
    if (form != nullptr) form->SetCursor(cursor);
    HideInformationMessage();
  };
  try {
    if (form != nullptr) form->SetCursor(crHourGlass);
    ShowInformationMessage(kReadingFileInformation);
    ReadRemoteFileList();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  SetInfoRead(true);
  if (OnAfterReadFileInfo) OnAfterReadFileInfo(this);
  BroadcastInformation(this, kInfoAfterReadFileInfo, nullptr);
}

void TCustomInstall::ReadRemoteFileList() {
  inherited::ReadFileInformation();
  if (distributeType_ == 0) return;
  // A project read with a distribute type but without its net location has nothing to fetch
  // from; say so instead of failing on the missing component.
  TCustomNetLocation* location = NetLocation();
  if (location == nullptr)
    throw IEFileRel_NoNetLocation("Could not find a net install location for %s", {Name()});
  TemporaryFile list(CreateTempFileName(false));
  try {
    location->Fetch(kRemoteFileListName, list.Path());
  } catch (const Exception&) {
    // A transfer the person installing cancelled ends the run as cancelled, quietly, as the
    // cancelled fetch of an archive does; it is no failure to show.
    if (NetTransferCancelled()) throw EAIUserAbort();
    throw;
  }
  ApplyRemoteFileList(vantrell::ReadRemoteFileList(list.Path()));
}

void TCustomInstall::NotifyInstallAborted() {
  if (OnAbortInstall) OnAbortInstall(this);
  BroadcastInformation(this, kInfoInstallAborted, nullptr);
  BroadcastInformation(this, kInfoAfterInstallAborted, nullptr);
  if (OnAfterAbortInstall) OnAfterAbortInstall(this);
}

void TCustomInstall::NotifyInstallFinished() {
  if (OnFinishInstall) OnFinishInstall(this);
  BroadcastInformation(this, kInfoInstallFinished, nullptr);
  BroadcastInformation(this, kInfoAfterInstallFinished, nullptr);
  if (OnAfterFinishInstall) OnAfterFinishInstall(this);
}

void TCustomInstall::ConfirmTerminate() {
  bool terminate = true;
  if (OnConfirmTerminate) OnConfirmTerminate(this, terminate);
  if (terminate) Application->Terminate();
}

void TCustomInstall::RunProgramsAfterInstall() {
  TProgramLauncher launcher(nullptr);
  for (TCustomInstallFile* file : CurrentInstallFiles()) {
    if (AllInstallFiles->IndexOf(file) < 0 || !file->RunAfterInstall()) continue;
    bool run = true;
    if (OnConfirmRunFile) OnConfirmRunFile(this, file, run);
    if (!run) continue;
    launcher.SetFileName(file->DestFilePath());
    launcher.SetParameters(file->RunParameters());
    launcher.SetShowMode(smNormal);
    launcher.Execute();
  }
}

void TCustomInstall::HandleException(TObject* sender, const Exception& error) {
  if (!installing_) {
    Application->ShowException(error);
    return;
  }
  installing_ = false;
  runFailed_ = true;
  LogDecision("error", {{"message", error.Message()},
                        {"cancelled", dynamic_cast<const EAIUserAbort*>(&error) != nullptr}});
  try {
    NotifyInstallAborted();
    if (dynamic_cast<const EAIUserAbort*>(&error) != nullptr) {
      // The person installing cancelled: nothing to say, nothing of the run kept.
      CleanUpTempFolder();
      RemoveInstallRecord();
      if (autoRun_) ConfirmTerminate();
    } else {
      // The record stays with the unfinished entries so far, for the next run to take up.
      Application->ShowException(error);
      ConfirmTerminate();
    }
  } catch (...) {
    if (autoRun_) Application->Terminate();
  }
}

}  // namespace vantrell
