// Installing one install file: the overwrite decision, making room at the destination (a file in
// use is replaced at the next restart), extracting the member with prompts for further disks, and
// what follows the writing: help registration, the shared DLL count, self-registration of servers
// and type libraries, the restart entry and the uninstall entries.
//
// States of one file in one run: not decided -> decided (WillCopy) -> written under DestFileName,
// or skipped -> finished (Installed). Invariants:
//   - ReplaceAtReboot is set only by PrepareDestination, when the destination could not be deleted
//     because it is in use; DestFileName then names the free ".n" file the new copy goes to, for the
//     rest of the process, and the move onto the old name is arranged before anything is written;
//   - such a file is registered after the restart (CompleteAfterReboot), never before: FinishInstall
//     only lists it as unfinished when there is an install component to list it;
//   - FinishInstall runs only for a file that was written completely or deliberately kept, so a
//     failure while writing counts the file nowhere (shared DLLs, uninstall entries, registrations);
//   - whatever ends ExtractFile, the engine loses this file's handlers, CurrentAction is 0 again and
//     -996 is broadcast.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <memory>

#include "framework/ComObj.h"
#include "framework/Dialogs.h"
#include "framework/IniFiles.h"
#include "framework/Strings.h"
#include "model/InstallComponentLink.h"
#include "model/InstallEventParameters.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/UninstallStamps.h"
#include "system/DecisionLog.h"
#include "model/cmp_TFileContainer.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "paths/cmp_TPathSpecifier.h"
#include "platform/Com.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Libraries.h"
#include "platform/Paths.h"
#include "platform/RegistryStore.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_API.h"
#include "system/routines_Strings.h"
#include "version/cmp_TVersion.h"

namespace vantrell {

namespace pf = platform;

TCustomInstallFileList* DeferredRegistrations = nullptr;
bool RaiseRegistrationErrors = true;

namespace {

// ---- Messages ------------------------------------------------------------------------------------

constexpr char kBlankDestination[] =
    "Cannot compress,copy, or install the following file because it's destination directory is "
    "blank. File is :%s";
constexpr char kBlankArchive[] =
    "Cannot either compress or decompress the following file because it's archive file property "
    "is blank. File is :%s";
constexpr char kRunOnceFailed[] =
    "%s cannot register a routine in the register to move the files after the computer is reboot";
constexpr char kSharedDllsKeyFailed[] =
    "Could not open the key SharedDLLs key in the registry. File component %s. GetLastError "
    "return: %d";
constexpr char kLoadLibraryFailed[] =
    "Could not register the ActiveX component, %s, because the LoadLibrary(%s) procedure returned "
    "a value of 0. The file component is %s. The following value is the value of the GetLastError "
    "function: %d";
constexpr char kNoRegisterEntry[] =
    "Could not register the ActiveX component, %s, because the DllRegisterServer function could "
    "not be found. The file component is %s. The following value is the value of the GetLastError "
    "function: %d";
constexpr char kRegisterEntryFailed[] =
    "Could not register the ActiveX component, %s, because the DllRegisterServer function returned "
    "a value of %d. The file component is %s";
// Not translated: the question names the file and nothing else.
constexpr char kCopyQuestion[] = "Copy This File %s?";
constexpr char kInsertDisk[] = "Please insert disk #%d";
constexpr char kNotAnInteger[] = "'%s' is not a valid integer value";

// ---- Registry places -----------------------------------------------------------------------------

constexpr char kHelpKey[] = "\\SOFTWARE\\Microsoft\\Windows\\Help";
constexpr char kSharedDllsKey[] = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr char kBatchRunOnceName[] = "VantrellBatFile";
constexpr char kWininitSection[] = "Rename";
constexpr char kRegisterServerEntry[] = "DllRegisterServer";
constexpr char kRegisterServerSwitch[] = "/REGSERVER";
// How many "Files", "Files1", ... keys an uninstall entry tries before its last error stands: a
// registry that refuses every write would otherwise be tried forever.
constexpr int kUninstallFilesKeys = 100;

// Created when the program starts, like the list of every install file.
struct DeferredListLifetime {
  DeferredListLifetime() { DeferredRegistrations = new TCustomInstallFileList(); }
  ~DeferredListLifetime() {
    delete DeferredRegistrations;
    DeferredRegistrations = nullptr;
  }
} deferredListLifetime;

std::string UpperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

bool IsProgramServer(const std::string& sourceFileName) {
  return SameText(pf::ExtractFileExt(sourceFileName), ".EXE");
}

// The number of an "Entries" value; EConvertError for anything else, as the conversion routine
// of the framework raises it.
int32_t EntriesNumber(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end)
    throw EConvertError(Format(kNotAnInteger, {text}));
  return value;
}

void ControlEvent(TCustomInstallFile& file, int32_t code) {
  if (TInstallContainer* container = file.Container())
    container->DoInformationEventControl(&file, code, &file);
}

// Whether the destination file blocks its deletion by being in use. A read-only file also refuses
// deletion but is not in use: replacing it at the restart would fail there too, so it is left to
// the writing, which reports it.
bool HeldInUse(const std::string& path) {
  const pf::DWORD attributes = pf::GetFileAttributes(path);
  return attributes == pf::INVALID_FILE_ATTRIBUTES || (attributes & pf::FILE_ATTRIBUTE_READONLY) == 0;
}

// The registration step every kind of server shares: the installed file's path, which must
// exist.
std::string RegistrationTarget(TCustomInstallFile& file) {
  const std::string path = file.DestFilePath();
  if (IsBlank(file.DestinationDirectory() + file.DestFileName()) || !pf::FileExists(path))
    throw IECustomInstallFile(kBlankDestination, {file.Name()});
  return path;
}

// Makes a folder the current directory for the lifetime of the object and then the one before it;
// both changes are allowed to fail, as a registration that runs elsewhere still runs.
class CurrentDirectoryScope {
 public:
  explicit CurrentDirectoryScope(const std::string& folder) : previous_(pf::GetCurrentDirectory()) {
    pf::SetCurrentDirectory(folder);
  }
  ~CurrentDirectoryScope() { pf::SetCurrentDirectory(previous_); }
  CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
  CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;

 private:
  std::string previous_;
};

class ComScope {
 public:
  ComScope() { pf::CoInitialize(); }
  ~ComScope() { pf::CoUninitialize(); }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
};

class LibraryScope {
 public:
  explicit LibraryScope(pf::HMODULE module) : module_(module) {}
  ~LibraryScope() {
    if (module_ != pf::NULL_MODULE) pf::FreeLibrary(module_);
  }
  LibraryScope(const LibraryScope&) = delete;
  LibraryScope& operator=(const LibraryScope&) = delete;
  pf::HMODULE Get() const { return module_; }

 private:
  pf::HMODULE module_;
};

// The batch file that does a delayed move's work at the next logon when the system would not take
// the move: it erases the file in use and moves the new copy onto its name.
void WriteReplacementBatch(const std::string& batchFile, const std::string& inUse,
                           const std::string& replacement) {
  TStringList lines;
  lines.Add("erase " + inUse);
  lines.Add("move " + replacement + " " + inUse);
  lines.SaveToFile(batchFile);
}

// Runs an end step of an operation that may itself fail: while an error is already on its way
// out, the end step's own failure gives way to it.
template <class Step>
void RunEndStep(Step step) {
  if (std::uncaught_exceptions() > 0) {
    try {
      step();
    } catch (...) {
    }
  } else {
    step();
  }
}

}  // namespace

// ---- Installing ----------------------------------------------------------------------------------

namespace {

// The decision log's line of an overwrite decision with its inputs.
void LogOverwriteDecision(const std::string& destination, bool existed, TOverwriteType rule,
                          const std::string& version, double date, TNewerResult newer, bool copy) {
  if (!DecisionLogOn()) return;
  static const char* const rules[] = {"always", "never", "version", "date", "versiondate", "ask"};
  static const char* const results[] = {"undecided", "same", "newer", "older", "ask"};
  const auto r = static_cast<size_t>(rule);
  const auto result = static_cast<size_t>(newer);
  LogDecision("overwrite",
              {{"file", destination}, {"existed", existed}, {"rule", r < 6 ? rules[r] : "?"},
               {"version", version}, {"date", date}, {"result", result < 5 ? results[result] : "?"},
               {"copy", copy}});
}

}  // namespace

void TCustomInstallFile::InstallHelpers() {
  replaceAtReboot_ = false;
  try {
    ControlEvent(*this, kControlFileInstallStarts);
    if (OnBeforeInstall) OnBeforeInstall(this);
  } catch (const EAbort&) {
    ControlEvent(*this, kControlFileSkipped);
    return;
  }
  if (IsBlank(DestinationDirectory())) throw IECustomInstallFile(kBlankDestination, {Name()});
  const std::string destination = DestFilePath();
  destinationExists_ = pf::FileExists(destination);
  willCopy_ = false;
  const TNewerResult newer = TVersionResource::IsFileNewer(version_, destination, overwriteType_, fileDate_);
  switch (newer) {
    case TNewerResult::nrUndecided:
    case TNewerResult::nrNewer:
      willCopy_ = true;
      break;
    case TNewerResult::nrAsk:
      willCopy_ = MessageDlg(Format(kCopyQuestion, {sourceFileName_}), mtConfirmation,
                             TMsgDlgButtons{mbYes, mbNo}) == mrYes;
      break;
    case TNewerResult::nrSame:
    case TNewerResult::nrOlder:
      break;
  }
  LogOverwriteDecision(destination, destinationExists_, overwriteType_, version_, fileDate_, newer,
                       willCopy_);
  if (willCopy_) {
    try {
      PrepareDestination();
    } catch (const EAbort&) {
      willCopy_ = false;
    }
  }
  if (!willCopy_) {
    // The file stays as it is, but it is still this installation's file: counts and
    // registrations apply to the existing copy.
    ControlEvent(*this, kControlFileNotWritten);
    FinishInstall();
    if (OnAfterInstall) OnAfterInstall(this);
    ControlEvent(*this, kControlFileInstalled);
    inherited::InstallHelpers();
    return;
  }

  const std::string local = GetLocalFile();
  if (!local.empty()) SetLocalFile(local);
  IInstallComponent* install = TheInstallComponent();
  const uint8_t distribute = install ? install->DistributeType() : 2;
  std::unique_ptr<TVtrlCompress> privateEngine;
  TVtrlCompress* engine = nullptr;
  if (distribute == 1 || (distribute != 0 && NetFile())) {
    if (FetchedSeparately()) {
      Download();
    } else if (auto* container = dynamic_cast<TFileContainer*>(Container());
               container != nullptr && !container->IsDownloaded()) {
      container->Download();
    }
  } else if (install != nullptr && SameText(ArchiveFile(), install->InstallNode()->ArchiveFile())) {
    engine = &SharedArchiveEngine();
  }
  if (engine == nullptr) {
    privateEngine = std::make_unique<TVtrlCompress>(nullptr);
    engine = privateEngine.get();
  }
  ExtractFile(*engine);
}

void TCustomInstallFile::PrepareDestination() {
  if (OnBeforeWrite) OnBeforeWrite(this);
  BroadcastInformation(this, kInfoBeforeFileWrite, this);
  ControlEvent(*this, kControlBeforeFileWrite);
  willCopy_ = true;

  const std::string destination = DestFilePath();
  if (!pf::FileExists(destination) || pf::DeleteFile(destination) || !HeldInUse(destination)) return;
  replaceAtReboot_ = true;
  const std::string directory = IncludeTrailingBackslash(DestinationDirectory());
  std::string replacement;
  for (int n = 1;; ++n) {
    replacement = pf::ChangeFileExt(destFileName_, "." + std::to_string(n));
    if (!pf::FileExists(directory + replacement)) break;
  }
  inUseFileName_ = destFileName_;
  SetDestFileName(replacement);
  LogDecision("in use", {{"file", destination}, {"written as", directory + replacement}});

  const std::string shortInUse = GetShortFileName(destination);
  const std::string shortReplacement =
      IncludeTrailingBackslash(pf::ExtractFilePath(shortInUse)) + replacement;
  IInstallComponent* install = TheInstallComponent();
  const TWindowsVersion version = GetWindowsVersion();
  if (version == wvWin95 || version == wvWin98) {
    TIniFile(IncludeTrailingBackslash(GetWindowsDir()) + "WININIT.INI")
        .WriteString(kWininitSection, shortInUse, shortReplacement);
    if (install) install->SetRebootNeeded(true);
    return;
  }
  if (install) install->SetRebootNeeded(true);
  if (pf::MoveFileEx(directory + replacement, destination,
                     pf::MOVEFILE_DELAY_UNTIL_REBOOT | pf::MOVEFILE_REPLACE_EXISTING) ||
      install == nullptr)
    return;
  const std::string batchFile = pf::ChangeFileExt(CreateTempFileName(false), ".bat");
  WriteReplacementBatch(batchFile, shortInUse, shortReplacement);
  install->AddUnfinished(batchFile, 1);
  if (!RegisterRunOnce(kBatchRunOnceName, batchFile, true))
    throw IECustomInstallFile(kRunOnceFailed, {Name()});
}

void TCustomInstallFile::ExtractFile(TVtrlCompress& engine) {
  currentAction_ = 2;
  struct Finally {
    TCustomInstallFile& file;
    TVtrlCompress& engine;
    ~Finally() noexcept(false) {
      // The handlers point at this file: the shared engine outlives it.
      engine.OnNewDisk = nullptr;
      engine.OnStatus = nullptr;
      engine.OnAborted = nullptr;
      if (engine.Abort()) SharedArchiveEngine().SetAbort(true);
      struct ActionEnds {
        TCustomInstallFile& file;
        ~ActionEnds() { file.currentAction_ = 0; }
      } actionEnds{file};
      RunEndStep([this] {
        try {
          file.BroadcastInformation(&file, kInfoActionEnded, nullptr);
        } catch (...) {
          engine.SetAbort(true);
          throw;
        }
      });
    }
  } finally{*this, engine};

  const std::string directory = DestinationDirectory();
  // A folder that cannot be made is reported by the engine, which cannot create the file in it.
  // Within a run the folder is made for its first file only; the engine then finds it made.
  pf::ForceFolder(directory);
  const std::string archive = ArchiveFile();
  if (IsBlank(archive)) throw IECustomInstallFile(kBlankArchive, {sourceFileName_});
  engine.SetCompressedFile(archive);
  engine.SetExtractDirectory(directory);
  engine.SetDestinationName(destFileName_);
  engine.SetOverwrite(overwriteType_);
  engine.OnAborted = [this](TObject*) { RaiseUserAbort(); };
  engine.OnNewDisk = [this](TVtrlCompress* e, int32_t disk, std::string& path) {
    AskForDisk(e, disk, path);
  };
  engine.OnStatus = [this](TVtrlCompress* e, const TlzhFileStats& stats) {
    ReportFileStatus(e, stats);
  };
  engine.SetFilesToProcess({SourceFilePath()});
  engine.Extract();
  FinishInstall();
  if (OnAfterInstall) OnAfterInstall(this);
  ControlEvent(*this, kControlFileInstalled);
  inherited::InstallHelpers();
}

void TCustomInstallFile::AskForDisk(TVtrlCompress* engine, int32_t diskNumber, std::string& path) {
  SetTag(0);
  struct ClearTag {
    TCustomInstallFile& file;
    ~ClearTag() { file.SetTag(0); }
  } clearTag{*this};
  TDiskParameter parameter;
  parameter.DiskNumber = diskNumber;
  parameter.Path = ExcludeTrailingBackslash(pf::ExtractFilePath(ArchiveFile()));
  TList list;
  list.Add(static_cast<TObject*>(this));
  list.Add(static_cast<TObject*>(&parameter));

  if (OnNewDisk) {
    std::string asked = parameter.Path;
    OnNewDisk(this, diskNumber, asked);
    parameter.Path = asked;
  }
  BroadcastInformation(this, kInfoNewDisk, &list);
  if (TInstallContainer* container = Container())
    container->DoInformationEventControl(this, kControlNewDisk, &list);
  // A container's handler marks the request answered through the tag.
  if (!OnNewDisk && Tag() == 0) {
    if (MessageDlg(FormatTranslated(kInsertDisk, {diskNumber}), mtInformation,
                   TMsgDlgButtons{mbOK, mbCancel}) == mrCancel)
      engine->SetAbort(true);
  }
  path = ExcludeTrailingBackslash(parameter.Path);
  try {
    if (PathSpecifiers) PathSpecifiers->FindInstance<TpsMainArchiveFile>()->SetArchiveDirectory(path);
  } catch (const Exception&) {
    // A project without the main archive specifier has nothing to keep up to date.
  }
}

void TCustomInstallFile::FinishInstall() {
  if (helpFile_)
    WriteRegistryString(rrLocalMachine, kHelpKey, UpperCase(pf::ExtractFileName(InstalledFilePath())),
                        DestinationDirectory());
  if (sharedDLL_) IncrementSharedDLLCount();
  IInstallComponent* install = TheInstallComponent();
  if (replaceAtReboot_ && install != nullptr) {
    install->AddUnfinished(Name(), 0);
    return;
  }
  if (!registerActiveX_) return;
  try {
    RegisterServer();
    LogDecision("registered", {{"file", DestFilePath()}});
  } catch (const Exception& e) {
    LogDecision("registration failed", {{"file", DestFilePath()}, {"error", e.Message()},
                                        {"deferred", !RaiseRegistrationErrors}});
    if (RaiseRegistrationErrors) throw;
    if (DeferredRegistrations->IndexOf(this) < 0) DeferredRegistrations->Add(this);
  }
}

bool TCustomInstallFile::IncrementSharedDLLCount() {
  TvtrlRegistry registry;
  SetRootKeyIndex(registry, rrLocalMachine);
  if (!registry.OpenKey(kSharedDllsKey, true))
    throw IECustomInstallFile(kSharedDllsKeyFailed,
                              {Name(), static_cast<int32_t>(pf::GetLastError())});
  const std::string path = DestFilePath();
  const std::string shortName = GetShortFileName(path);
  try {
    const int32_t count = registry.ReadInteger(shortName);
    registry.WriteInteger(shortName, count + 1);
  } catch (const Exception&) {
    // No count under the short name (the usual case): the long name keeps it, and a first
    // installation starts it at 1.
    int32_t count = 0;
    try {
      count = registry.ReadInteger(path);
    } catch (const Exception&) {
    }
    registry.WriteInteger(path, count + 1);
  }
  return true;
}

// ---- Registration --------------------------------------------------------------------------------

void TCustomInstallFile::RegisterServer() {
  const std::string extension = pf::ExtractFileExt(sourceFileName_);
  if (SameText(extension, ".EXE")) RegisterExe();
  else if (SameText(extension, ".TLB")) RegisterTypeLibrary();
  else RegisterDll();
}

void TCustomInstallFile::RegisterDll() {
  const std::string path = RegistrationTarget(*this);
  // Closed in the order unload, directory, COM.
  ComScope com;
  CurrentDirectoryScope folder(DestinationDirectory());
  LibraryScope library(pf::LoadLibrary(path));
  if (library.Get() == pf::NULL_MODULE)
    throw IECustomInstallFile(kLoadLibraryFailed,
                              {path, path, Name(), static_cast<int32_t>(pf::GetLastError())});
  using EntryPoint = int32_t (*)();
  auto entry = reinterpret_cast<EntryPoint>(pf::GetProcAddress(library.Get(), kRegisterServerEntry));
  if (entry == nullptr)
    throw IECustomInstallFile(kNoRegisterEntry,
                              {path, Name(), static_cast<int32_t>(pf::GetLastError())});
  const int32_t result = entry();
  if (result != 0) throw IECustomInstallFile(kRegisterEntryFailed, {path, result, Name()});
}

void TCustomInstallFile::RegisterTypeLibrary() {
  const std::string path = RegistrationTarget(*this);
  CurrentDirectoryScope folder(DestinationDirectory());
  pf::ITypeLib library;
  OleCheck(pf::LoadTypeLib(path, &library));
  pf::TLIBATTR* attributes = nullptr;
  OleCheck(library.GetLibAttr(&attributes));
  struct Release {
    pf::ITypeLib& library;
    pf::TLIBATTR* attributes;
    ~Release() { library.ReleaseTLibAttr(attributes); }
  } release{library, attributes};
  std::string helpFile;
  OleCheck(library.GetDocumentation(-1, nullptr, nullptr, nullptr, &helpFile));
  const std::string helpDirectory = pf::ExtractFilePath(helpFile);
  OleCheck(pf::RegisterTypeLib(library, path, &helpDirectory));
}

void TCustomInstallFile::RegisterExe() {
  const std::string path = RegistrationTarget(*this);
  CurrentDirectoryScope folder(DestinationDirectory());
  TProgramLauncher launcher(nullptr);
  launcher.SetFileName(path);
  launcher.SetParameters(kRegisterServerSwitch);
  launcher.SetShowMode(smHide);
  launcher.Execute();
}

// ---- Uninstall entries, the restart, copying -----------------------------------------------------

void TCustomInstallFile::WriteUninstallEntries(const std::string& key) {
  // The file's entries go into the registry as one transaction: a project of thousands of files
  // otherwise commits several for every file it installs. Either all of them are stored or none
  // (a failure rolls back what this file wrote; the entries of the files before it stay).
  platform::RegistryTransaction entries;
  WriteUninstallValues(key);
  if (entries.Began() != platform::ERROR_SUCCESS) return;  // inside another one, or each call its own
  if (entries.Commit() != platform::ERROR_SUCCESS) throw EIRCannotWriteValue(key);
}

void TCustomInstallFile::WriteUninstallValues(const std::string& key) {
  const std::string path = InstalledFilePath();
  // What the file is like now, so that its uninstall can tell whether it was changed since.
  RecordInstalledStamp(key, path, DestFilePath());
  if (registerActiveX_) {
    const std::string activeX = key + "\\ActiveX";
    const int32_t n = EntriesNumber(ReadRegistryString(rrLocalMachine, activeX, "Entries", "0")) + 1;
    WriteRegistryString(rrLocalMachine, activeX, "File" + std::to_string(n),
                        path + ";" + (IsProgramServer(sourceFileName_) ? "1" : "0"));
    WriteRegistryString(rrLocalMachine, activeX, "Entries", std::to_string(n));
    return;
  }
  std::exception_ptr lastError;
  for (int k = 0; k < kUninstallFilesKeys; ++k) {
    const std::string files = key + "\\Files" + (k == 0 ? std::string() : std::to_string(k));
    int32_t n = 0;
    try {
      n = EntriesNumber(ReadRegistryString(rrLocalMachine, files, "Entries", "0")) + 1;
      WriteRegistryString(rrLocalMachine, files, "File" + std::to_string(n), path);
    } catch (const Exception&) {
      lastError = std::current_exception();
      continue;
    }
    WriteRegistryString(rrLocalMachine, files, "Entries", std::to_string(n));
    return;
  }
  // Not one key took the entry: the file is not recorded, and that is no success.
  std::rethrow_exception(lastError);
}

void TCustomInstallFile::CompleteAfterReboot() {
  if (registerActiveX_) RegisterServer();
  ApplyFileAttributes(DestFilePath(), attributes_);
}

void TCustomInstallFile::CopyToDestination() {
  TVtrlCompress& engine = SharedArchiveEngine();
  currentAction_ = 3;
  struct Finally {
    TCustomInstallFile& file;
    TVtrlCompress& engine;
    ~Finally() noexcept(false) {
      engine.OnStatus = nullptr;
      struct ActionEnds {
        TCustomInstallFile& file;
        ~ActionEnds() { file.currentAction_ = 0; }
      } actionEnds{file};
      RunEndStep([this] { file.BroadcastInformation(&file, kInfoActionEnded, nullptr); });
    }
  } finally{*this, engine};
  try {
    if (OnBeforeCopy) OnBeforeCopy(this);
    ControlEvent(*this, kControlCopyStarts);
    if (!Include()) return;
    const std::string directory = DestinationDirectory();
    if (IsBlank(directory)) throw IECustomInstallFile(kBlankDestination, {Name()});
    pf::ForceDirectories(directory);
    engine.OnStatus = [this](TVtrlCompress* e, const TlzhFileStats& stats) {
      ReportFileStatus(e, stats);
    };
    // The engine's own Overwrite rule governs an existing destination here.
    engine.CopyFile(SourceFilePath(), DestFilePath());
    if (OnAfterCopy) OnAfterCopy(this);
    ControlEvent(*this, kControlCopyEnded);
  } catch (const EAbort&) {
  }
}

}  // namespace vantrell
