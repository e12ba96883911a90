// The install component: the root of an install project and the engine of the installation
// executable. It is a file container whose archive is the distribution's main archive and whose
// destination is the product's main installation directory.
//
// Lifecycle (states and what moves between them):
//   created      registered as the process's one install component (RegisterInstallComponent);
//                a second one, or one not owned by a form or data module, is refused and leaves
//                the first registered
//   loaded       Loaded parsed the command line (outside design time), fixed SourceDir, located
//                the installation record without creating it and dispatched: build (-b),
//                floppies (-f), resume (-r) or, by default, FormActivate became the form's
//                activation handler
//   activated    FormActivated, set once by the form's first activation; with AutoRun the run
//                (Install) starts there
//   destroyed    OnDestroy fired, the form's handler given back, the registration dropped and,
//                when the run wrote one, the clean-up batch file started hidden
//
// Activities that belong to the distribution build and to the run (BuildFromBuildInf,
// TransferToFloppies, Install, CompleteAfterReboot) are virtual operations of this class; the
// dispatch here only chooses them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/BuildInfo.h"
#include "engine/InstallSwitches.h"
#include "framework/Forms.h"
#include "framework/Pictures.h"
#include "framework/Strings.h"
#include "model/InstallComponentLink.h"
#include "model/cmp_TFileContainer.h"

namespace vantrell {

class TVtrlCompress;
struct TlzhFileStats;

// "Must assign a net location via the NetLocation property before you can set the distribute
// type".
class IEInstallNetLocNil : public IEInstall {
 public:
  using IEInstall::IEInstall;
};

// Company, product and version texts of the installation; the product name also names the
// product's uninstall entry.
class TInstallInformation : public TPersistent {
  VANTRELL_CLASS(TInstallInformation, TPersistent)
 public:
  TInstallInformation() = default;
  const std::string& CompanyName() const { return companyName_; }
  void SetCompanyName(const std::string& value) { companyName_ = value; }
  const std::string& ProductName() const { return productName_; }
  void SetProductName(const std::string& value) { productName_ = value; }
  const std::string& Version() const { return version_; }
  void SetVersion(const std::string& value) { version_ = value; }

  void Assign(const TPersistent* source) override;
  // CompanyName, ProductName, Version.
  void DeclareProperties(TPropertyList& list) override;

 private:
  std::string companyName_ = "My Company";
  std::string productName_ = "My product";
  std::string version_ = "1.0";
};

using TConfirmEvent = std::function<void(TObject* sender, bool& confirmed)>;
using TCopyInstallProgramEvent = std::function<void(TObject* sender, const std::string& exe)>;
using TConfirmRunFileEvent =
    std::function<void(TObject* sender, TCustomInstallFile* file, bool& run)>;
using TTransferStatusEvent =
    std::function<void(TObject* sender, TVtrlCompress* engine, const TlzhFileStats& stats)>;

// Information events the run broadcasts from the install component to its helpers, all without
// a parameter (the model's own codes are in model/InstallEventParameters.h).
inline constexpr int32_t kInfoBeforeInstall = -986;       // the tree is about to install
inline constexpr int32_t kInfoTreeInstalls = -980;        // sent right after -986
inline constexpr int32_t kInfoRebootNeeded = -987;        // before OnConfirmReboot
inline constexpr int32_t kInfoBeforeReadFileInfo = -984;
inline constexpr int32_t kInfoAfterReadFileInfo = -983;
inline constexpr int32_t kInfoInstallAborted = -994;      // a failed or aborted run
inline constexpr int32_t kInfoAfterInstallAborted = -978;
inline constexpr int32_t kInfoInstallFinished = -995;     // a finished run or resume
inline constexpr int32_t kInfoAfterInstallFinished = -979;

inline constexpr const char kNoLoadingProgramPath[] =
    "The path of the loading program was not passed correctly. If you are running your install "
    "project in the IDE, then you need to add two command line parameters. In Run | Parameters | "
    "\"Run Parameters\", type in: -d \"-sBUILDPATH\" where BUILDPATH is the path into which you "
    "built the distributables. Example: -d \"-sC:\\My Build\".";

class TCustomInstall : public TFileContainer, public IInstallComponent {
  VANTRELL_CLASS(TCustomInstall, TFileContainer)
 public:
  static constexpr const char* kComponentVersion = "5.11.08";
  static constexpr int32_t kThemeWidth = 117;
  static constexpr int32_t kThemeHeight = 290;

  // Creates the component (steps of the operation). Raises, leaving no registered component:
  //  3. IEInstall "The TInstall component does not currently support the use of 2 TInstall
  //     components in the same project" when one exists (that one stays registered);
  //  4. IEInstall "The Owner of the TInstall component must either be a class of type
  //     TCustomForm (Delphi 3) or TForm (Delphi 2.0,C++Builder 1.0)" when the owner is neither a
  //     form nor a data module (also without an owner).
  // At design time it gives an owner without a translator one named after "MainTranslator";
  // at run time it becomes the application's handler of unhandled errors.
  explicit TCustomInstall(TComponent* owner);
  ~TCustomInstall() override;

  // ---- State ----
  bool FormActivated() const { return formActivated_; }
  const std::string& CleanUpBatchFile() const { return cleanUpBatchFile_; }
  int32_t UnfinishedAdded() const { return unfinishedAdded_; }
  bool CleanUpBatchWritten() const { return cleanUpBatchWritten_; }
  // The form whose first activation starts the run (set by Loaded).
  TCustomForm* Form() const { return form_; }
  bool RunFailed() const { return runFailed_; }
  bool Installing() const override { return installing_; }
  bool RebootNeeded() const override { return rebootNeeded_; }
  void SetRebootNeeded(bool value) override { rebootNeeded_ = value; }
  std::string SourceDir() const override { return sourceDir_; }
  TInstallSwitches Switches() const override { return switches_; }
  const TParameterContentArray& SwitchValues() const { return switchValues_; }
  std::string SwitchValue(TInstallSwitch sw) const override;

  // ---- Settings (stored) ----
  const std::string& ComponentVersion() const { return componentVersion_; }
  void SetComponentVersion(const std::string& value) { componentVersion_ = value; }
  bool MaximizeForm() const { return maximizeForm_; }
  // Stores; true (not while loading) sets HideForm to false.
  virtual void SetMaximizeForm(bool value);
  TBuildInfo* BuildInfo() const { return buildInfo_.get(); }
  // Copies the given settings into the owned object.
  virtual void SetBuildInfo(const TBuildInfo* value);
  TPicture* ThemePicture() const { return themePicture_.get(); }
  // Copies the given picture into the owned one.
  virtual void SetThemePicture(const TPicture* value);
  uint8_t DistributeType() const override { return distributeType_; }
  // While loading, stores. Otherwise raises IEInstall "DistributeType can only be set at
  // design-time" outside design time; at design time stores, except that without a NetLocation
  // a non-zero value raises IEInstallNetLocNil (nothing changes then).
  virtual void SetDistributeType(uint8_t value);
  bool HideForm() const { return hideForm_; }
  // Stores; true (not while loading) sets MaximizeForm to false.
  virtual void SetHideForm(bool value);
  TInstallInformation* InstallInformation() const { return installInformation_.get(); }
  void SetInstallInformation(const TInstallInformation* value);
  TStrings* PresetupFiles() const { return presetupFiles_.get(); }
  // Deletes from the given list every line that is empty after trimming blanks (the caller's
  // list changes too), then copies it into the owned list.
  virtual void SetPresetupFiles(TStrings* value);
  bool AutoRun() const { return autoRun_; }
  void SetAutoRun(bool value) { autoRun_ = value; }
  bool UseLoadingProgram() const { return useLoadingProgram_; }
  // Stores; true (not while loading) makes the main archive specifier the archive specifier
  // (stored directly) and empties ArchiveName through its setter.
  virtual void SetUseLoadingProgram(bool value);
  // The inherited setter, then the value becomes the process net location; none sets
  // DistributeType to 0.
  void SetNetLocation(TCustomNetLocation* value) override;
  IVtrlReflectee* Reflectee() const { return reflectee_; }
  void SetReflectee(IVtrlReflectee* value) { reflectee_ = value; }

  // ---- Events, in their order ----
  TNotifyEvent OnAfterBuildArchive;
  TNotifyEvent OnAfterSelfExtractingExe;
  TNotifyEvent OnAfterCreateSetupArchive;
  TNotifyEvent OnAfterCopyInstallProgram;
  TNotifyEvent OnBeforeInstall;
  TNotifyEvent OnAfterAbortInstall;
  TNotifyEvent OnAfterFinishInstall;
  TNotifyEvent OnAfterReadFileInfo;
  TNotifyEvent OnBeforeBuildArchive;
  TNotifyEvent OnBeforeSelfExtractingExe;
  TNotifyEvent OnBeforeCreateSetupArchive;
  TConfirmEvent OnConfirmCleanUp;
  TCopyInstallProgramEvent OnBeforeCopyInstallProgram;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnAbortInstall;
  TNotifyEvent OnFinishInstall;
  TNotifyEvent OnBeforeReadFileInfo;
  TConfirmEvent OnConfirmReboot;
  TConfirmRunFileEvent OnConfirmRunFile;
  TConfirmEvent OnConfirmTerminate;
  TNotifyEvent OnRebootFailed;
  TTransferStatusEvent OnTransferStatus;

  // ---- Virtual operations ----
  // Deletes the record in InstallRecordKey (InstallRecords.h). Never raises.
  virtual void RemoveInstallRecord();
  // The key of this executable's record, made when missing with `create` (InstallRecords.h).
  virtual std::string FindInstallRecord(bool create);
  // Reads the command line into Switches and SwitchValues. Raises IException "Invalid parameter
  // <%s>. ..." for an argument that is not a switch (InstallSwitches.h).
  virtual void ParseCommandLine();
  // The activation handler Loaded gives the form: the first activation calls the form's own
  // handler, maximizes the form when MaximizeForm, and with AutoRun gives the handler back and
  // runs the installation.
  void FormActivate(TObject* sender);

  // The activities the post-load hook dispatches to.
  virtual void BuildFromBuildInf();
  virtual void TransferToFloppies(const std::string& drive);

  // The distribution build (cmp_TInstall_Build.cpp, engine/DistributionBuild.h): the build proper
  // into `buildDir` (raises what its steps raise; the archive specifier and name are restored
  // in every case), the programs placed in the build directory, setup.1, and the remote file
  // list (raises IEInstall for a component name of 40 or more characters, before writing).
  virtual void BuildDistributables(const std::string& exe, const std::string& buildDir,
                                   bool standAlone);
  void CopyDistributionPrograms(const std::string& buildDir, const std::string& exe);
  virtual void CreateSetupArchive(const std::string& buildDir, const std::string& exe);
  void WriteFileList();
  // Steps 5 to 7 of the build: the archive specifier none and the name `mainArchive` (both
  // stored directly), Compress with the options, the remote file list when asked, and the
  // specifier and name put back also when a step fails.
  void BuildMainArchive(const std::string& mainArchive, TCompressOptions options,
                        bool writeFileList);
  // Clears every install file's CompressInfo state and net-packed flag, then the file
  // container's Compress.
  void Compress(TCompressOptions options) override;

  // ---- The installation run (cmp_TInstall_Run.cpp) ----
  // The whole run, started by the form's first activation:
  //   1-2. RunFailed := false, RunClock := now; failed registrations are collected
  //        (RaiseRegistrationErrors false, DeferredRegistrations emptied); UnfinishedAdded 0,
  //        no clean-up batch, Installing := true;
  //   3. with UseLoadingProgram and no -s: IEInstall "The path of the loading program was not
  //      passed correctly. ..." (kNoLoadingProgramPath);
  //   4. with -n: the unfinished list of the record located at start-up is cleared (the
  //      unfinished-business error without one);
  //   5. the record is looked up, made when missing, and its unfinished list cleared;
  //   6. with -e: the archive engine's Offset := the main start in the setup.exe's trailer;
  //   7. ReadFileInformation; 8. OnBeforeInstall, broadcast -986, -980;
  //   9. stop when an error was handled meanwhile (RunFailed);
  //  10. the tree installs, the deferred registrations are retried, the installer kinds install
  //      in HelperInstallOrder; then OnInstallDone (the engine's Abort), however that went; stop
  //      when an error was handled meanwhile, as in 9;
  //  11. unfinished work or a reboot needed registers the resume command;
  //  12-13. a reboot needed: the language saved, broadcast -987, OnConfirmReboot, the reboot;
  //      the application terminates, the finishing steps do not run;
  //  14. NotifyInstallFinished, CleanUpTempFolder, RemoveInstallRecord, ConfirmTerminate (with
  //      AutoRun), RunProgramsAfterInstall, Installing := false.
  // Errors pass to the application's handler (HandleException).
  void Install() override;
  // The file container's dispatch; during a run that Ctrl-C cancelled, a file's status report
  // then raises EAIUserAbort, so the file being extracted ends unwritten and the run ends as
  // cancelled.
  void DoInformationEventControl(TInstallContainer* sender, int32_t code,
                                 TObject* parameter) override;
  // Installs every node of one registered type with its status text (HelperInstall.h).
  virtual void InstallHelpersOfType(int32_t registeredType, const std::string& statusText);
  // Once per component (InfoRead): OnBeforeReadFileInfo, -984, the hourglass on Form and
  // "Reading file information..." around ReadRemoteFileList (both undone also on failure), then
  // InfoRead, OnAfterReadFileInfo, -983.
  void ReadFileInformation() override;
  // The file container's file information; then, unless DistributeType is 0, "filelist.lst"
  // fetched from NetLocation into a temporary name, applied (RemoteFileList.h) and deleted on
  // every path. Raises IEFileRel_NoNetLocation without a net location, the fetch's ENetLocation,
  // and IEInstall "Cannot read the remote list of files: %s" for a list cut short.
  void ReadRemoteFileList();
  // OnAbortInstall, -994, -978, OnAfterAbortInstall.
  virtual void NotifyInstallAborted();
  // OnFinishInstall, -995, -979, OnAfterFinishInstall.
  virtual void NotifyInstallFinished();
  // Terminates the application unless OnConfirmTerminate answers false.
  void ConfirmTerminate();
  // Starts each install file marked RunAfterInstall (and confirmed by OnConfirmRunFile) at its
  // DestFilePath with its RunParameters, shown normally; the launcher's errors pass.
  virtual void RunProgramsAfterInstall();

  // ---- Unfinished installs, reboot and clean-up (cmp_TInstall_Resume.cpp) ----
  // Each raises IEInstall "The TInstall could not either write or read unfinished business from
  // the registry" when no installation record is in use (UnfinishedInstalls.h).
  // The entries as "name;data" in the registry's order; empty without a list.
  virtual void ReadUnfinishedList(TStrings* list);
  virtual void ClearUnfinishedList();
  // Registers "VantrellUnfinished" (or the first free ...<n>) in RunOnce to start this program
  // with -r after the restart, from the self-extracting setup.exe (-e), SourceDir
  // (UseLoadingProgram) or the program's own folder; " -c" with -c. Raises IEInstall "Cannot
  // register the install to be run on reboot in the RunOnce key in the registry".
  virtual void RegisterResumeOnReboot();
  // The -r activity: the record located (never made), the translator given the record's
  // language, the unfinished list read and deleted before any entry is done; kind 0 completes
  // the nodes of that component name, kind 1 deletes that file. Raises IEInstall "There is an
  // invalid entry for the unfinished install list %s" for an entry whose kind is no number
  // (the entries before it stay done). Then the finishing steps of a run.
  void CompleteAfterReboot() override;
  // The product's own entries under its uninstall key: its name and, for the generic installation
  // program, the uninstaller it keeps (Uninstall.h, RecordUninstaller).
  void WriteUninstallEntries(const std::string& key) override;
  // Asks the machine for a reboot (RequestReboot); when it cannot be asked, OnRebootFailed, or
  // without one the translated "Could not reboot windows. Please manually reboot windows.".
  void RebootWindows();
  // With UseLoadingProgram and -c, not -d and not at design time, and unless OnConfirmCleanUp
  // answers false: empties the program's folder and writes the batch that removes the program
  // and the folder once it has ended (started hidden at destruction). Only a folder the loader
  // made is cleaned up (IsLoaderFolder); any other stays as it is.
  virtual void CleanUpTempFolder();

  // The process's record language and its saving (InstallRecords.h).
  TVtrlLanguage ReadLanguage() const;
  void SaveLanguage() const;

  // The running program's path and its directory without trailing backslash.
  static std::string GetModulePath();
  static std::string GetExeDir();

  // ---- IInstallComponent ----
  TFileRelated* InstallNode() override { return this; }
  void AddUnfinished(const std::string& name, int32_t kind) override;
  std::string ProductName() const override { return installInformation_->ProductName(); }

  // False: the install component names its destination through TpsMainInstall, not a
  // TpsFileContainer of its own.
  bool WantsOwnPathSpecifier() const override { return false; }

  // ComponentVersion, MaximizeForm, BuildInfo, ThemePicture, DistributeType, HideForm,
  // InstallInformation, PresetupFiles, AutoRun, UseLoadingProgram after the file container's.
  void DeclareProperties(TPropertyList& list) override;

 protected:
  // Post-load hook (steps of the operation). Raises:
  //  2. what ParseCommandLine raises, and IEInstall "You forgot to pass in the build directory.
  //     In Run | Parameters, follow this format: -d "-sC:\My Build"" for -d without a non-blank
  //     -s;
  //  6. IEInstall "Application.MainForm is undefined and the TInstall is not on a form.
  //     Therefore, therefore the TInstall can't run the installation automatically" with AutoRun
  //     and no form.
  void Loaded() override;
  void BeforeDestruction() override;
  // Forgets Form when it is destroyed (the application's main form may go first).
  void Notification(TComponent* component, TOperation operation) override;
  // The application's handler of unhandled errors at run time. Outside a run the error is
  // shown. During one the run ends (Installing false, RunFailed true): a user abort
  // (EAIUserAbort) quietly, with NotifyInstallAborted, CleanUpTempFolder, RemoveInstallRecord and
  // with AutoRun ConfirmTerminate; any other error with NotifyInstallAborted, the error shown
  // once and ConfirmTerminate, the record left as it is and no resume command. An error raised
  // on the way is swallowed (the application terminated with AutoRun).
  virtual void HandleException(TObject* sender, const Exception& error);

  void SetCleanUpBatch(const std::string& file) {
    cleanUpBatchFile_ = file;
    cleanUpBatchWritten_ = !file.empty();
  }

 private:
  // Gives the form back the activation handler it had, when this component replaced it.
  void RestoreFormActivate();
  // The end of a finished run or resume: NotifyInstallFinished, CleanUpTempFolder,
  // RemoveInstallRecord, ConfirmTerminate with AutoRun, RunProgramsAfterInstall, and the run is
  // over (Installing false).
  void FinishRun();

  bool formActivated_ = false;
  std::string cleanUpBatchFile_;
  int32_t unfinishedAdded_ = 0;
  TNotifyEvent savedOnActivate_;
  bool cleanUpBatchWritten_ = false;
  TCustomForm* form_ = nullptr;
  bool runFailed_ = false;
  bool installing_ = false;
  bool rebootNeeded_ = false;
  std::string sourceDir_;
  std::string componentVersion_ = kComponentVersion;
  bool maximizeForm_ = true;
  std::unique_ptr<TBuildInfo> buildInfo_;
  std::unique_ptr<TPicture> themePicture_;
  uint8_t distributeType_ = 0;
  bool hideForm_ = false;
  std::unique_ptr<TInstallInformation> installInformation_;
  std::unique_ptr<TStringList> presetupFiles_;
  IVtrlReflectee* reflectee_ = nullptr;
  bool autoRun_ = true;
  bool useLoadingProgram_ = true;
  TParameterContentArray switchValues_;
  TInstallSwitches switches_;
  bool registered_ = false;
  bool handlesExceptions_ = false;
};

// The install component as projects name it.
class TInstall : public TCustomInstall {
  VANTRELL_CLASS(TInstall, TCustomInstall)
 public:
  explicit TInstall(TComponent* owner) : TCustomInstall(owner) {}
};

// The process's install component as a TCustomInstall, or null.
TCustomInstall* TheInstall();

}  // namespace vantrell
