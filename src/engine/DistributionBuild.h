// The distribution build and the floppy transfer as the install component runs them: the order
// of the steps, the events between them and what is left when a step fails. The component's
// parts that the build drives (its settings, events, main archive and remote file list) are
// reached through TBuildTarget, which cmp_TInstall_Build.cpp implements for TCustomInstall and
// the tests implement with recording fakes.
//
// Build states: programs placed (setup.1 and the loader copy, or the plain program copy) ->
// main archive built (files.1, filelist.lst) -> marked (the self-extract record on setup.exe).
// A distribution is complete only in the last state: the record is always written last, and a
// build that fails before it removes the setup.exe it was making, so the build directory never
// holds a setup.exe that a user could start against archives that are not all there. setup.1,
// files.1 and filelist.lst written before the error stay.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vantrell {

class TVtrlCompress;
struct TlzhFileStats;

enum class TBuildEvent : uint8_t {
  BeforeCreateSetupArchive,
  AfterCreateSetupArchive,
  BeforeCopyInstallProgram,  // with the executable's path
  AfterCopyInstallProgram,
  BeforeBuildArchive,
  AfterBuildArchive,
  BeforeSelfExtractingExe,
  AfterSelfExtractingExe,
};

// What the build needs of the install component.
class TBuildTarget {
 public:
  virtual ~TBuildTarget() = default;
  virtual bool UseLoadingProgram() const = 0;
  virtual uint8_t DistributeType() const = 0;
  virtual std::vector<std::string> PresetupFiles() const = 0;
  // Fires the component's event; `exe` is given to OnBeforeCopyInstallProgram only.
  virtual void FireBuildEvent(TBuildEvent event, const std::string& exe) = 0;
  // Writes `buildDir`\setup.1 (the component's overridable CreateSetupArchive; WriteSetupArchive
  // below is what it does unless a program changes it).
  virtual void CreateSetupArchive(const std::string& buildDir, const std::string& exe) = 0;
  // The toolkit's product directory on this development machine; raises when there is none.
  virtual std::string ProductDirectory() = 0;
  // Builds the component's archive as `mainArchive` with the compress options (the archive
  // specifier none and the name `mainArchive` meanwhile, both put back also when this fails),
  // then, when asked, writes the remote file list beside it.
  virtual void BuildMainArchive(const std::string& mainArchive, uint8_t options,
                                bool writeFileList) = 0;
  // The folder below the build directory where a net distribution's files are placed (NetPath);
  // empty when there is none.
  virtual std::string NetDirectory() { return {}; }
};

// The build proper, into `buildDir`, of the installation program `exe`. Raises IEInstall "Cannot
// build a stand alone executable if the UseLoadingProgram property of the TInstall is set to
// False" before anything is written, and whatever the steps raise.
void BuildDistributables(TBuildTarget& target, const std::string& exe, const std::string& buildDir,
                         bool standAlone);

// setup.exe and setup.1, or the plain program copy. The product directory's failure becomes the
// product-directory message (DistributionFiles.h); the rest raise as their pieces do.
void CopyDistributionPrograms(TBuildTarget& target, const std::string& buildDir,
                              const std::string& exe);

// The usual body of CreateSetupArchive: the blank check, OnBeforeCreateSetupArchive, setup.1
// (PackPresetupArchive), OnAfterCreateSetupArchive.
void WriteSetupArchive(TBuildTarget& target, const std::string& buildDir, const std::string& exe);

// The -b activity: the build directory from BUILD.INF beside `exe`, then a stand-alone build.
// Every error is shown in one plain message box and goes no further; a Ctrl-C in the terminal
// stops the build (as a user abort) instead of ending the program in the middle of it. Then the
// application is terminated. Answers whether the build succeeded.
bool BuildFromBuildInf(TBuildTarget& target, const std::string& exe, const std::string& exeDir,
                       TVtrlCompress* sharedEngine);

// The -f activity, onto `drive` ("a:"), from the self-extracting `setupExe`:
struct TFloppyTransfer {
  bool selfExtractorGiven = false;  // -e was on the command line
  std::string setupExe;             // the component's ArchiveFile: the self-extracting setup.exe
  std::string drive = "a:";
  TVtrlCompress* engine = nullptr;  // the shared archive engine
  // OnTransferStatus, with the engine's arguments.
  std::function<void(TVtrlCompress*, const TlzhFileStats&)> onTransferStatus;
  // The model's information message ("Transferring this installation to floppies. Please
  // wait...") and its removal; none when not given.
  std::function<void(const std::string&)> showInformation;
  std::function<void()> hideInformation;
};
// Steps of the transfer: setup.exe and setup.1 onto disk 1 (TransferPresetupToDisk), then the
// main archive through the engine's CopyToDisks as files.1, files.2, ... with the disk prompt
// "Please insert disk %d" (OK/Cancel; Cancel raises IEInstall "Aborted by user"). A setup.exe
// without a main archive (main start 0) puts no files.1 on the disks. A copy that the engine's
// Abort flag ended raises EUserAbortInstall "Creating Install Aborted!". Every error is
// shown in one plain message box; then the application is terminated. Answers whether the
// transfer succeeded. Raises nothing.
bool TransferToFloppies(const TFloppyTransfer& transfer);

// Set when a -b or -f activity of this process failed, so that the installation program ends
// with exit code 1 after the box was shown.
extern bool DistributionActivityFailed;

}  // namespace vantrell
