// Install files: one file of an install project, its source, its archive member and its
// destination, how its settings derive one another while the project is edited, the unique number
// that ties it to its member, and packing it at build time. Installing the file (overwrite
// decision, files in use, registration, shared counts, uninstall entries) is in
// cmp_TCustomInstallFile_Install.cpp.
//
// Process-wide state (see the end of this file): AllInstallFiles, UsedUniqueIDs with
// UniqueIDsLoaded, and the shared archive engine.
//
// Unique numbers. A new file takes the lowest number 0..1999 that is free and marks it used; a
// file destroyed frees its number. Files read from a stored project keep their stored numbers:
// the first post-load hook of the process drops every mark (the numbers handed out while the
// project's files were being created) and each loaded file marks its own. With all 2000 numbers
// in use a new file is refused (IECustomInstallFile "Cannot create another install file: all %d
// unique numbers are in use"), since two files of one number would share an archive member.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "model/cmp_TFileRelated.h"
#include "system/routines_FileSystem.h"

namespace vantrell {

class TFileContainer;

enum TSystemFileKind : uint8_t {
  sfNone,               // ordinary file
  sfVersioned,          // shared file, replaced by version and date
  sfApplicationSystem,  // into the application's "\System" folder
  sfCommonSystem,       // into the common files "\System" folder, counted as a shared DLL
  sfWindowsSystem,      // into the Windows system directory, counted as a shared DLL
};
const TIdentList& SystemFileKindIdents();

// How the last build of this process packed the file.
struct TCompressInfo {
  // 0 not compressed, 2 compressed by CompressFile; the remote file list takes 1 and 2 (never set
  // here).
  uint8_t State = 0;
  bool NetPacked = false;  // the container's Compress packed it for the net location
  std::string Archive;     // the archive it was last compressed into
};

inline constexpr int32_t kUniqueIDCount = 2000;

// Percent of the file, percent of the whole operation.
using TInstallFileStatusEvent =
    std::function<void(TObject* Sender, int32_t FilePercent, int32_t TotalPercent)>;
// The disk number and the directory where it is looked for, which the handler may change.
using TInstallFileNewDiskEvent =
    std::function<void(TObject* Sender, int32_t DiskNumber, std::string& Path)>;

class TCustomInstallFile : public TFileRelated {
  VANTRELL_CLASS(TCustomInstallFile, TFileRelated)
 public:
  // Raises IECustomInstallFile when all unique numbers are in use (nothing is left behind).
  explicit TCustomInstallFile(TComponent* owner);
  ~TCustomInstallFile() override;

  // Create, then the SourceDirectory setter with the directory of `path` (no trailing backslash)
  // and the SourceFileName setter with its name. `cls` makes a class derived from this one.
  static TCustomInstallFile* CreateFromFile(TComponent* owner, const std::string& path,
                                            TClass cls = StaticClass());
  // CreateFromFile, then the Container setter. What the setters raise passes, the file destroyed.
  static TCustomInstallFile* CreateInContainer(TComponent* owner, TInstallContainer* container,
                                               const std::string& path,
                                               TClass cls = StaticClass());

  // ---- settings (the setters below derive others outside loading, see ApplyFileSettings) ------
  const std::string& SourceDirectory() const { return sourceDirectory_; }
  virtual void SetSourceDirectory(const std::string& value);
  const std::string& SourceFileName() const { return sourceFileName_; }
  virtual void SetSourceFileName(const std::string& value);
  const std::string& DestFileName() const { return destFileName_; }
  virtual void SetDestFileName(const std::string& value);
  TSystemFileKind SystemFile() const { return systemFile_; }
  virtual void SetSystemFile(TSystemFileKind value);
  bool RegisterActiveX() const { return registerActiveX_; }
  virtual void SetRegisterActiveX(bool value);
  void SetDirectory(const std::string& value) override;
  void SetDestPathSpecifier(TCustomPathSpecifier* value) override;
  void SetContainer(TInstallContainer* value) override;

  // Plain settings.
  const std::string& RunParameters() const { return runParameters_; }
  void SetRunParameters(const std::string& value) { runParameters_ = value; }
  TFileAttributeSet Attributes() const { return attributes_; }
  void SetAttributes(TFileAttributeSet value) { attributes_ = value; }
  TOverwriteType OverwriteType() const { return overwriteType_; }
  void SetOverwriteType(TOverwriteType value) { overwriteType_ = value; }
  bool HelpFile() const { return helpFile_; }
  void SetHelpFile(bool value) { helpFile_ = value; }
  bool RunAfterInstall() const { return runAfterInstall_; }
  void SetRunAfterInstall(bool value) { runAfterInstall_ = value; }
  bool SharedDLL() const { return sharedDLL_; }
  void SetSharedDLL(bool value) { sharedDLL_ = value; }

  // The stored extra property "UniqueID". Outside loading, a number 0..1999 that is free moves the
  // file to it; a used or outside one raises IECustomInstallFile. While loading it is stored (the
  // stored form refuses numbers outside 0..1999) and marked in the post-load hook.
  int32_t UniqueID() const { return uniqueID_; }
  void SetUniqueID(int32_t value);

  // ---- what was read about the file ----------------------------------------------------------
  int32_t FileSize() const { return fileSize_; }
  double FileDate() const { return fileDate_; }
  const std::string& Version() const { return version_; }
  // What a net distribution's remote file list says of the file (the run sets it before the
  // archives are fetched); the version is cut to 20 characters.
  void SetListedInfo(int32_t size, double date, const std::string& version) {
    fileSize_ = size;
    fileDate_ = date;
    version_ = version.substr(0, 20);
  }
  int32_t CompressedSize() const { return compressedSize_; }
  const TCompressInfo& CompressInfo() const { return compressInfo_; }
  TCompressInfo& CompressInfo() { return compressInfo_; }

  // ---- state of the current installation (installing part) ------------------------------------
  bool DestinationExists() const { return destinationExists_; }
  void SetDestinationExists(bool value) { destinationExists_ = value; }
  bool ReplaceAtReboot() const { return replaceAtReboot_; }
  void SetReplaceAtReboot(bool value) { replaceAtReboot_ = value; }
  bool WillCopy() const { return willCopy_; }
  void SetWillCopy(bool value) { willCopy_ = value; }
  // 0 none, 1 compressing, 2 installing, 3 copying.
  uint8_t CurrentAction() const { return currentAction_; }
  void SetCurrentAction(uint8_t value) { currentAction_ = value; }

  // ---- paths ------------------------------------------------------------------------------------
  // SourceDirectory with a trailing backslash, then SourceFileName.
  std::string SourceFilePath() const;
  // DestinationDirectory with a trailing backslash, then DestFileName.
  std::string DestFilePath();
  // Where the file lies once installed: DestFilePath, except for a file replaced at the restart,
  // which is moved from its ".n" name onto the name it had in use. What is recorded about the file
  // (uninstall entries, the help file's name) names that one, not the ".n" name that is gone then.
  std::string InstalledFilePath();
  // While installing (CurrentAction 2) a net file's archive is the downloaded copy: its own
  // LocalFile when FetchedSeparately and downloaded, else the container's DownloadedArchive when
  // the container is a file container that has downloaded. Otherwise (and in every other action)
  // the archive path of TFileRelated.
  std::string ArchiveFile() override;
  // The file has a NetLocation of its own, or an overwrite rule that needs its version and date.
  bool FetchedSeparately() const;

  int32_t RegisteredType() const override { return 2000; }
  // Install files take no information events. A container of thousands of files broadcasts one
  // for every block any of them writes, and passing them over keeps that from growing with the
  // square of the file count; final, so that no class made from an install file could act on
  // an event it is never given.
  void InformationEvent(TInstallContainer*, int32_t, TObject*) final {}
  bool IgnoresInformation() const final { return true; }

  // ---- operations -------------------------------------------------------------------------------
  // 1 CompressFile, 2 Install, 3 CopyToDestination; CurrentAction is 0 afterwards.
  virtual void DoAction(int32_t action);
  // Raises EAIUserAbort; the engine's abort handler while the file compresses or extracts.
  virtual void RaiseUserAbort();
  // Size, date (as the two-second DOS stamp) and version of the source file. Raises
  // IECustomInstallFile "Could not open or find the following file when trying to read the Size,
  // Date, and Version :%s" when the source cannot be opened.
  virtual void ReadFileInfo();
  // Size, date, version and compressed size from the file's member (by UniqueID) of its archive
  // (or the downloaded copy of a net file). A number the archive does not hold changes nothing.
  // Raises:
  //   1. IECustomInstallFile "%s cannot perform ReadInfoFromArchive because either no container
  //      is assigned or the container is not TFileContainer" for a net file without one;
  //   2. IECustomInstallFile "Cannot either compress or decompress the following file because
  //      it's archive file property is blank. File is :%s" for a blank archive path;
  //   3. the engine's errors for an archive it cannot read.
  virtual void ReadInfoFromArchive();
  // Whether the version resource of `path` carries "OLESelfRegister"; false when unreadable.
  virtual bool HasOLESelfRegister(const std::string& path) const;
  // Packs the source into ArchiveFile under UniqueID with the shared engine. Raises (steps of the
  // operation):
  //   3. IECustomInstallFile "Cannot either compress or decompress ..." for a blank archive path;
  //   6. the engine's errors (EVtrlCompress and its classes, EWriteError for a full disk),
  //      EAIUserAbort for a user abort in the engine.
  // An EAbort of a handler ends the operation quietly: a member it interrupted is taken out of
  // the archive again. A failure leaves the archive as it stood (TCompressJournal).
  virtual void CompressFile();
  // The engine's status handler while the file compresses or extracts: OnStatus, broadcast -998
  // and the status control code of CurrentAction to the container.
  void ReportFileStatus(TVtrlCompress* engine, const TlzhFileStats& stats);

  // ---- installing part (cmp_TCustomInstallFile_Install.cpp) -------------------------------------
  // The file's installation, reached through Install (codes 1002, then 1015, or 1016, or 1003 and
  // the status codes, then 1001). Raises, by step:
  //   3. IECustomInstallFile "Cannot compress,copy, or install the following file because it's
  //      destination directory is blank. File is :%s" (the component name);
  //   5. nothing for a date comparison that cannot open a file (the file is written then);
  //   6. what PrepareDestination raises (an EAbort of its handlers keeps the old file instead);
  //   9. what Download raises for a net file;
  //  11. what ExtractFile raises.
  // An EAbort of OnBeforeInstall (or of the container's event) skips the file quietly.
  void InstallHelpers() override;
  // After the restart: RegisterServer when RegisterActiveX, then Attributes onto DestFilePath.
  // Raises the registration's errors and IEfcSetAttributes "Cannot set file attributes. Error :
  // %s".
  void CompleteAfterReboot() override;
  // Records DestFilePath under key\ActiveX (a server: "File"n = path;1 for a program, ;0 else) or
  // under the first of key\Files, key\Files1, ... that takes it (at most 100 tried; the last
  // error passes when none does). Raises EConvertError for an "Entries" of ActiveX that is no
  // number, EIRCannotWriteValue when the registry refuses the entry.
  void WriteUninstallEntries(const std::string& key) override;
  // Calls the library's DllRegisterServer with DestinationDirectory current and COM initialised.
  // Raises IECustomInstallFile: the file missing ("... destination directory is blank ..."), "Could
  // not register the ActiveX component, %s, because the LoadLibrary(%s) procedure returned a value
  // of 0. ...", "... the DllRegisterServer function could not be found. ...", "... the
  // DllRegisterServer function returned a value of %d. ...". The library is unloaded, the folder
  // and COM restored on every path.
  virtual void RegisterDll();
  // Registers DestFilePath as a type library, with the folder of its help file as help folder.
  // Raises the missing-file IECustomInstallFile, and EOleSysError (framework/ComObj.h) with the
  // type library call's result code for a file that cannot be read or registered.
  virtual void RegisterTypeLibrary();
  // Runs DestFilePath "/REGSERVER" hidden and waits until it is idle (a server program without a
  // message loop: until it ended). Raises the missing-file error and EProgramLauncherFailed.
  virtual void RegisterExe();
  // OnBeforeWrite, -997 and 1003; WillCopy := true; a destination that cannot be deleted because it
  // is in use makes ReplaceAtReboot and DestFileName the first free ".n" name, and the move onto
  // the old name is arranged for the restart: WININIT.INI [Rename] on 95/98, a delayed move on NT
  // versions, and when the system refuses that, a batch file in the unfinished list (kind 1)
  // started once by "VantrellBatFile". A read-only destination is not in use and is left to the
  // writing, which reports it. Raises the INI file's write errors, EAPIRoutines, the unfinished
  // list's errors and IECustomInstallFile "%s cannot register a routine in the register to move
  // the files after the computer is reboot".
  virtual void PrepareDestination();
  // The copy action: SourceFilePath straight onto DestFilePath with the shared engine's own
  // Overwrite rule (1006, status 1010, 1007). Raises the blank-destination error and the engine's
  // errors; an EAbort ends it quietly.
  virtual void CopyToDestination();
  // Adds one to the file's count under SharedDLLs (the short name's value when there is one, else
  // the long name's, starting at 1). Raises IECustomInstallFile "Could not open the key SharedDLLs
  // key in the registry. File component %s. GetLastError return: %d", and ERegistryException when
  // the count cannot be written. Answers true.
  virtual bool IncrementSharedDLLCount();
  // Extracts the member with `engine` into DestinationDirectory under DestFileName, then
  // FinishInstall, OnAfterInstall, 1001 and Installed. Raises IECustomInstallFile "Cannot either
  // compress or decompress the following file because it's archive file property is blank. File
  // is :%s", the engine's errors (a member that fails is not left looking complete), EAIUserAbort
  // for a user abort, and FinishInstall's errors. The engine loses this file's handlers, -996 is
  // broadcast and CurrentAction is 0 whatever happens.
  void ExtractFile(TVtrlCompress& engine);
  // The help file's registry value (EIRCannotWriteValue), the shared count, and then either the
  // restart entry (ReplaceAtReboot with an install component: the name in the unfinished list,
  // kind 0) or RegisterServer; while RaiseRegistrationErrors is false a failed registration
  // joins DeferredRegistrations instead of raising.
  void FinishInstall();
  // The engine's new-disk handler: OnNewDisk, -993 and 1011 with a TDiskParameter for the
  // archive's folder; without an answer, the translated "Please insert disk #%d" box with OK and
  // Cancel (Cancel sets the engine's Abort). The answered folder goes to the engine and to the
  // TpsMainArchiveFile specifier.
  void AskForDisk(TVtrlCompress* engine, int32_t diskNumber, std::string& path);
  // By the extension of SourceFileName: .EXE RegisterExe, .TLB RegisterTypeLibrary, else
  // RegisterDll.
  void RegisterServer();

  // ---- events -----------------------------------------------------------------------------------
  TNotifyEvent OnAfterCompress;
  TNotifyEvent OnAfterCopy;
  TNotifyEvent OnAfterInstall;
  TNotifyEvent OnBeforeCompress;
  TNotifyEvent OnBeforeCopy;
  TNotifyEvent OnBeforeInstall;
  TInstallFileStatusEvent OnStatus;
  TInstallFileNewDiskEvent OnNewDisk;
  TNotifyEvent OnBeforeWrite;

  // RunParameters, Attributes, RegisterActiveX, DestFileName, SourceFileName, SystemFile,
  // SourceDirectory, OverwriteType, HelpFile, RunAfterInstall, SharedDLL after the properties of
  // TFileRelated (whose NetFile defaults to false here), then the extra "UniqueID".
  void DeclareProperties(TPropertyList& list) override;

 protected:
  void Loaded() override;
  bool NetFileDefault() const override { return false; }

  // The settings ApplyFileSettings works on: the current ones with one changed.
  struct TFileSettings {
    TInstallContainer* Container;
    std::string SourceDirectory;
    std::string SourceFileName;
    std::string Directory;
    std::string DestFileName;
    TCustomPathSpecifier* DestPathSpecifier;
    TSystemFileKind SystemFile;
    bool RegisterActiveX;
  };
  TFileSettings CurrentSettings();
  // Validates the new settings and derives the others from them (system files, ActiveX servers,
  // help files, version-date rules), then stores them all. Raises, changing nothing:
  //   2. IECustomInstallFile when the container is not a file container;
  //   3. IEfcDuplicateFile "There is already a file with the name :%s" when the container holds
  //      another file of the new source path (without regard to case);
  //   9. what the path specifier's CheckUsable raises, and "Circular reference".
  void ApplyFileSettings(const TFileSettings& settings);

 private:
  // The body of WriteUninstallEntries, inside its registry transaction.
  void WriteUninstallValues(const std::string& key);
  friend class TFileContainer;
  // Stores the source path and tells the containers that index this file.
  void StoreSource(const std::string& directory, const std::string& name);
  // The containers whose duplicate index holds this file (once per listing).
  std::vector<TFileContainer*> indexedBy_;

  bool destinationExists_ = false;
  bool replaceAtReboot_ = false;
  std::string inUseFileName_;  // the name a file replaced at the restart gets back then
  bool willCopy_ = false;
  std::string runParameters_;
  TFileAttributeSet attributes_;
  bool registerActiveX_ = false;
  int32_t compressedSize_ = 0;
  TCompressInfo compressInfo_;
  double fileDate_ = 0;
  std::string destFileName_;
  std::string sourceFileName_;
  TSystemFileKind systemFile_ = sfNone;
  std::string sourceDirectory_;
  TOverwriteType overwriteType_ = TOverwriteType::owAlways;
  bool helpFile_ = false;
  bool runAfterInstall_ = false;
  int32_t fileSize_ = 0;
  uint8_t currentAction_ = 0;
  int32_t uniqueID_ = 0;
  bool sharedDLL_ = false;
  std::string version_;
};

// Every install file in existence, in creation order.
extern TCustomInstallFileList* AllInstallFiles;
// The used numbers, and whether the first post-load hook has dropped the numbers of creation.
extern std::bitset<kUniqueIDCount> UsedUniqueIDs;
extern bool UniqueIDsLoaded;
// Install files whose server registration failed during an installation run (the engine empties
// it when a run starts and registers them again later); a file leaves it when destroyed.
extern TCustomInstallFileList* DeferredRegistrations;
// True at start; the engine clears it for an installation run. While true, a failed registration
// raises its error instead of joining DeferredRegistrations.
extern bool RaiseRegistrationErrors;
// The archive engine without owner that install files and file containers share.
TVtrlCompress& SharedArchiveEngine();

}  // namespace vantrell
