/*
 * Keeps an install file's interdependent settings consistent while a project is edited, and packs
 * the file into its archive or reads its details back. Outside loading, the setters that affect
 * other settings copy the current values, change one and hand the set to ApplyFileSettings, which
 * checks, derives and then stores; while loading they store the value as it is. The unique number
 * links the file to its archive member: CompressFile writes under it and ReadInfoFromArchive
 * searches by it. The current action steers both the archive path chosen and the status code sent,
 * so it has to be set before either is asked for and cleared afterwards.
 */
#include "model/cmp_TCustomInstallFile.h"

#include <algorithm>
#include <exception>
#include <cstdio>
#include <memory>

#include "framework/Exception.h"
#include "framework/FrameworkErrors.h"
#include "model/CompressJournal.h"
#include "model/InstallComponentLink.h"
#include "model/InstallEventParameters.h"
#include "model/cmp_TFileContainer.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Resources.h"
#include "system/routines_Strings.h"
#include "version/cmp_TVersion.h"

namespace vantrell {

VANTRELL_REGISTER_CLASS(TCustomInstallFile);

// Null until fileListLifetime is constructed and again once it is destroyed. The constructor of a
// file uses the list unchecked, so no file may be created outside that span.
TCustomInstallFileList* AllInstallFiles = nullptr;
std::bitset<kUniqueIDCount> UsedUniqueIDs;
bool UniqueIDsLoaded = false;

namespace {

const char kNoUniqueID[] = "Cannot create another install file: all %d unique numbers are in use";
const char kUniqueIDTaken[] = "The unique number %d of %s is outside 0 to 1999 or already in use";
const char kNotFileContainer[] =
    "The following TInstallFile component %s requires the Container property to be a component "
    "descended from the TFileContainer component";
const char kDuplicate[] = "There is already a file with the name :%s";
const char kCannotRead[] =
    "Could not open or find the following file when trying to read the Size, Date, and Version :%s";
const char kBlankArchive[] =
    "Cannot either compress or decompress the following file because it's archive file property "
    "is blank. File is :%s";
const char kNoFileContainer[] =
    "%s cannot perform ReadInfoFromArchive because either no container is assigned or the "
    "container is not TFileContainer";
const char kCannotReplaceArchive[] = "%s cannot delete the archive file %s";

// Created when the program starts, like the node list, so that files made by static objects of
// other units still find it.
struct FileListLifetime {
  FileListLifetime() { AllInstallFiles = new TCustomInstallFileList(); }
  // The pointer is cleared after the delete so that a file destroyed later during program exit
  // skips its removal from the list.
  ~FileListLifetime() {
    delete AllInstallFiles;
    AllInstallFiles = nullptr;
  }
} fileListLifetime;

// Changes only the letters a to z, so the result does not depend on the locale, and bytes outside
// ASCII stay as they are.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Text made up of blanks alone gives an empty string, which is how callers test for a blank name
// or archive path.
std::string Trimmed(const std::string& text) {
  const size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return text.substr(a, text.find_last_not_of(" \t\r\n") - a + 1);
}

// The key of a source path in the containers' duplicate index.
std::string SourceKey(const std::string& directory, const std::string& name) {
  // Folding case and completing the backslash give one key for different spellings: "C:\Src" with
  // "a.dll" and "c:\src\" with "A.DLL" both become "C:\SRC\A.DLL".
  return Upper(IncludeTrailingBackslash(directory) + name);
}

// Callers read the value this way: 0 uses the local archive, 1 treats every file as a net file,
// and 2 lets each file's NetFile decide. Without an install component the answer is 2, so NetFile
// decides.
uint8_t DistributeType() {
  IInstallComponent* install = TheInstallComponent();
  return install ? install->DistributeType() : 2;
}

// Only finds the number and does not mark it; the caller must set the bit before another file is
// created, or both would get the same one. Answers -1 when all are taken.
int32_t LowestFreeUniqueID() {
  for (int32_t n = 0; n < kUniqueIDCount; ++n)
    if (!UsedUniqueIDs.test(static_cast<size_t>(n))) return n;
  return -1;
}

}  // namespace

// The names stand in the order of the TSystemFileKind values, so a new kind needs its name at the
// matching position.
const TIdentList& SystemFileKindIdents() {
  static const TIdentList idents = {"sfNone", "sfVersioned", "sfApplicationSystem",
                                    "sfCommonSystem", "sfWindowsSystem"};
  return idents;
}

// Made at the first call and never deleted, so it can still be used by objects that are destroyed
// late during program exit.
TVtrlCompress& SharedArchiveEngine() {
  static TVtrlCompress* engine = new TVtrlCompress(nullptr);
  return *engine;
}

// ---- creation and destruction ------------------------------------------------------------------

TCustomInstallFile::TCustomInstallFile(TComponent* owner) : TFileRelated(owner) {
  // Checked before the file joins any list, so a refused file leaves nothing behind.
  const int32_t id = LowestFreeUniqueID();
  if (id < 0) throw IECustomInstallFile(kNoUniqueID, {kUniqueIDCount});
  SetContainerInstalls(true);
  SetInclude(true);
  SetNetFile(false);
  systemFile_ = sfNone;
  currentAction_ = 0;
  AllInstallFiles->Add(this);
  // Marked after the steps that can throw: when a constructor throws, its destructor does not run,
  // and a number marked earlier would never be freed.
  uniqueID_ = id;
  UsedUniqueIDs.set(static_cast<size_t>(id));
}

// The loop walks a copy of indexedBy_, so a container may take itself out of that list while it is
// being told. Both global lists are tested for null because either may be gone at program exit.
TCustomInstallFile::~TCustomInstallFile() {
  // Told here, while this file is whole, also when it is deleted without Free.
  for (TFileContainer* c : std::vector<TFileContainer*>(indexedBy_)) c->ForgetFile(this);
  if (AllInstallFiles) AllInstallFiles->Remove(this);
  if (DeferredRegistrations) DeferredRegistrations->Remove(this);
  // A number stored while loading is not range checked by the setter, and bitset::reset throws for
  // a position out of range, which would end the program when thrown from a destructor.
  if (uniqueID_ >= 0 && uniqueID_ < kUniqueIDCount) UsedUniqueIDs.reset(static_cast<size_t>(uniqueID_));
}

TCustomInstallFile* TCustomInstallFile::CreateFromFile(TComponent* owner, const std::string& path,
                                                       TClass cls) {
  // Checked before anything is created, since the static_cast below is valid only for a class
  // derived from this one.
  if (cls == nullptr || !cls->InheritsFrom(StaticClass()))
    throw EInvalidOperation("CreateFromFile needs a class derived from TCustomInstallFile");
  auto* file = static_cast<TCustomInstallFile*>(cls->Create(owner));
  try {
    // The directory goes first because setting the name reads attributes and the version resource
    // from the full path. For "C:\Src\app.exe" the directory becomes "C:\Src", and setting
    // "app.exe" then looks at "C:\Src\app.exe".
    file->SetSourceDirectory(ExcludeTrailingBackslash(platform::ExtractFilePath(path)));
    file->SetSourceFileName(platform::ExtractFileName(path));
  } catch (...) {
    file->Free();
    throw;
  }
  return file;
}

TCustomInstallFile* TCustomInstallFile::CreateInContainer(TComponent* owner,
                                                          TInstallContainer* container,
                                                          const std::string& path, TClass cls) {
  TCustomInstallFile* file = CreateFromFile(owner, path, cls);
  try {
    // Assigned last, so that the duplicate check sees the complete source path and not a half-set
    // one.
    file->SetContainer(container);
  } catch (...) {
    file->Free();
    throw;
  }
  return file;
}

void TCustomInstallFile::Loaded() {
  inherited::Loaded();
  // The reset must happen once and before this file marks its own number, or a later file's hook
  // would wipe marks already made. If three files took 0, 1 and 2 at creation but are stored as 5,
  // 0 and 7, the marks afterwards are 0, 5 and 7.
  if (!UniqueIDsLoaded) {
    UsedUniqueIDs.reset();
    UniqueIDsLoaded = true;
  }
  if (uniqueID_ >= 0 && uniqueID_ < kUniqueIDCount) UsedUniqueIDs.set(static_cast<size_t>(uniqueID_));
}

void TCustomInstallFile::SetUniqueID(int32_t value) {
  if (IsLoading()) {
    // Marked by the post-load hook, after the numbers of creation are dropped.
    uniqueID_ = value;
    return;
  }
  // Needed before the test below: the file's own number is marked as used, so setting it again
  // would otherwise be refused.
  if (value == uniqueID_) return;
  if (value < 0 || value >= kUniqueIDCount || UsedUniqueIDs.test(static_cast<size_t>(value)))
    throw IECustomInstallFile(kUniqueIDTaken, {value, Name()});
  // The old number is released only after the new one has passed the checks, so a refused value
  // leaves the file and the marks unchanged.
  if (uniqueID_ >= 0 && uniqueID_ < kUniqueIDCount) UsedUniqueIDs.reset(static_cast<size_t>(uniqueID_));
  uniqueID_ = value;
  UsedUniqueIDs.set(static_cast<size_t>(value));
}

// The defaults declared here equal the initial values of the members; change them together, so
// that a new file agrees with its declared defaults.
void TCustomInstallFile::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  auto p = Publish(this, list);
  p.String("RunParameters", &TCustomInstallFile::RunParameters, &TCustomInstallFile::SetRunParameters);
  p.Set("Attributes", &TCustomInstallFile::Attributes, &TCustomInstallFile::SetAttributes,
        TIdentList{"atArchive", "atCompressed", "atDirectory", "atHidden", "atNormal", "atOffline",
                   "atReadOnly", "atSystem", "atTemporary"},
        TFileAttributeSet{});
  p.Boolean("RegisterActiveX", &TCustomInstallFile::RegisterActiveX,
            &TCustomInstallFile::SetRegisterActiveX, false);
  p.String("DestFileName", &TCustomInstallFile::DestFileName, &TCustomInstallFile::SetDestFileName);
  p.String("SourceFileName", &TCustomInstallFile::SourceFileName,
           &TCustomInstallFile::SetSourceFileName);
  p.Enum("SystemFile", &TCustomInstallFile::SystemFile, &TCustomInstallFile::SetSystemFile,
         SystemFileKindIdents(), sfNone);
  p.String("SourceDirectory", &TCustomInstallFile::SourceDirectory,
           &TCustomInstallFile::SetSourceDirectory);
  p.Enum("OverwriteType", &TCustomInstallFile::OverwriteType, &TCustomInstallFile::SetOverwriteType,
         OverwriteTypeIdents(), TOverwriteType::owAlways);
  p.Boolean("HelpFile", &TCustomInstallFile::HelpFile, &TCustomInstallFile::SetHelpFile, false);
  p.Boolean("RunAfterInstall", &TCustomInstallFile::RunAfterInstall,
            &TCustomInstallFile::SetRunAfterInstall, false);
  p.Boolean("SharedDLL", &TCustomInstallFile::SharedDLL, &TCustomInstallFile::SetSharedDLL, false);
  TPropertyInfo& id =
      p.DefineInteger("UniqueID", &TCustomInstallFile::UniqueID, &TCustomInstallFile::SetUniqueID);
  // A stored number outside the flags is refused by the reader, naming the line.
  id.minValue = 0;
  id.maxValue = kUniqueIDCount - 1;
}

// ---- settings ------------------------------------------------------------------------------------

TCustomInstallFile::TFileSettings TCustomInstallFile::CurrentSettings() {
  // The values are matched to the fields of TFileSettings by position. Four of them are strings,
  // so a swapped pair would still compile.
  return {Container(),      sourceDirectory_,    sourceFileName_, Directory(),
          destFileName_,    DestPathSpecifier(), systemFile_,     registerActiveX_};
}

void TCustomInstallFile::SetSourceDirectory(const std::string& value) {
  // Stored values already contain what was derived when they were edited. Deriving again while
  // loading would overwrite settings read earlier and depend on the order in which properties
  // arrive.
  if (IsLoading()) return StoreSource(value, sourceFileName_);
  TFileSettings s = CurrentSettings();
  s.SourceDirectory = value;
  ApplyFileSettings(s);
}

void TCustomInstallFile::SetSourceFileName(const std::string& value) {
  if (IsLoading()) return StoreSource(sourceDirectory_, value);
  TFileSettings s = CurrentSettings();
  s.SourceFileName = value;
  ApplyFileSettings(s);
}

void TCustomInstallFile::SetDestFileName(const std::string& value) {
  if (IsLoading()) {
    destFileName_ = value;
    return;
  }
  TFileSettings s = CurrentSettings();
  s.DestFileName = value;
  ApplyFileSettings(s);
}

void TCustomInstallFile::SetSystemFile(TSystemFileKind value) {
  if (IsLoading()) {
    systemFile_ = value;
    return;
  }
  TFileSettings s = CurrentSettings();
  s.SystemFile = value;
  ApplyFileSettings(s);
}

void TCustomInstallFile::SetRegisterActiveX(bool value) {
  if (IsLoading()) {
    registerActiveX_ = value;
    return;
  }
  TFileSettings s = CurrentSettings();
  s.RegisterActiveX = value;
  ApplyFileSettings(s);
}

void TCustomInstallFile::SetDirectory(const std::string& value) {
  if (IsLoading()) return StoreDirectory(value);
  // For an application, common or Windows system file the value given here does not last: step 10
  // puts the fixed directory back whenever the standard specifiers exist.
  TFileSettings s = CurrentSettings();
  s.Directory = value;
  ApplyFileSettings(s);
}

void TCustomInstallFile::SetDestPathSpecifier(TCustomPathSpecifier* value) {
  if (IsLoading()) return TInstallContainer::SetDestPathSpecifier(value);
  TFileSettings s = CurrentSettings();
  s.DestPathSpecifier = value;
  ApplyFileSettings(s);
}

void TCustomInstallFile::SetContainer(TInstallContainer* value) {
  if (IsLoading()) {
    MarkContainerAssigned();
    return TFileRelated::SetContainer(value);
  }
  // With only the container changed, the duplicate check runs against the new container, while the
  // source name, attributes and server flag keep their values.
  TFileSettings s = CurrentSettings();
  s.Container = value;
  ApplyFileSettings(s);
}

void TCustomInstallFile::StoreSource(const std::string& directory, const std::string& name) {
  sourceDirectory_ = directory;
  sourceFileName_ = name;
  // A file in no index has nobody to inform, which also saves building the key.
  if (indexedBy_.empty()) return;
  const std::string key = SourceKey(sourceDirectory_, sourceFileName_);
  // This loop runs over indexedBy_ itself, unlike the one in the destructor, so SourceChanged must
  // not add or remove entries of that list.
  for (TFileContainer* c : indexedBy_) c->SourceChanged(this, key);
}

void TCustomInstallFile::ApplyFileSettings(const TFileSettings& settings) {
  // Derived values go into this copy or into locals, never into the members before step 11,
  // because steps 6 and 8 compare the new settings with the old ones still held there.
  TFileSettings s = settings;
  // 1. What changed.
  const bool containerChanged = s.Container != Container();
  // Case is ignored: going from "App.exe" to "APP.EXE" stores the new spelling but does not count
  // as a rename, so the destination name and attributes stay.
  const bool nameChanged = !SameText(s.SourceFileName, sourceFileName_);
  const bool directoryChanged = !SameText(s.SourceDirectory, sourceDirectory_);
  const bool specifierChanged = s.DestPathSpecifier != DestPathSpecifier();

  // 2./3. The container must be a file container without a file of the same source path.
  auto* container = dynamic_cast<TFileContainer*>(s.Container);
  if (s.Container != nullptr && container == nullptr)
    throw IECustomInstallFile(kNotFileContainer, {Name()});
  // Skipped when neither the container nor the path changed, as the container would then find this
  // very file and report it as its own duplicate.
  if (container != nullptr && (containerChanged || nameChanged || directoryChanged)) {
    const std::string path = IncludeTrailingBackslash(s.SourceDirectory) + s.SourceFileName;
    if (container->FindFile(path) != nullptr) throw IEfcDuplicateFile(kDuplicate, {path});
  }

  // The derived settings are computed first and stored only once nothing can refuse them.
  TFileAttributeSet attributes = attributes_;
  TOverwriteType overwrite = overwriteType_;
  bool sharedDLL = sharedDLL_;
  bool helpFile = helpFile_;

  // 4. A new source name renames the destination and brings the source's attributes.
  if (nameChanged && !Trimmed(s.SourceFileName).empty()) {
    // Replaces a destination name chosen earlier: after a change from "a.dll" to "b.dll" the file
    // installs as "b.dll". A blank source name leaves the destination and the attributes alone.
    s.DestFileName = s.SourceFileName;
    attributes = TFileAttributeSet{};
    ReadFileAttributes(s.SourceDirectory + "\\" + s.SourceFileName, attributes);
  }
  // 5. Help files and servers by the source's extension.
  const std::string extension = Upper(platform::ExtractFileExt(s.SourceFileName));
  if (nameChanged || directoryChanged) {
    // Assigned in both directions, so a flag set by hand is lost with a new source: "guide.hlp"
    // sets it and a following "readme.txt" clears it.
    helpFile = extension == ".HLP" || extension == ".CNT";
    if (extension == ".OCX") {
      s.RegisterActiveX = true;
    } else {
      // Other extensions count as servers only when their version resource says so; a source whose
      // resource raises an error is treated as no server. A change of directory alone repeats
      // this, since another file may lie there under the same name.
      try {
        s.RegisterActiveX = HasOLESelfRegister(s.SourceDirectory + "\\" + s.SourceFileName);
      } catch (const Exception&) {
        s.RegisterActiveX = false;
      }
    }
  }
  // 6. A server that was not one before goes to the Windows system directory.
  if (s.RegisterActiveX && !registerActiveX_) s.SystemFile = sfWindowsSystem;
  // 7. Libraries and programs follow the folder they are put in.
  if (specifierChanged && (extension == ".DLL" || extension == ".OCX" || extension == ".BLL" ||
                           extension == ".EXE")) {
    // The two groups act differently: the first only sets the overwrite rule, the second changes
    // the system kind and lets the later steps do the rest. A .DLL moved to a TpsSystem folder
    // becomes sfWindowsSystem, so step 8 marks it shared with the version-date rule and step 10
    // empties its directory.
    if (dynamic_cast<TpsWindow*>(s.DestPathSpecifier) || dynamic_cast<TpsBDEDLL*>(s.DestPathSpecifier))
      overwrite = TOverwriteType::owVersionDate;
    else if (dynamic_cast<TpsSystem*>(s.DestPathSpecifier))
      s.SystemFile = sfWindowsSystem;
  }
  // 8. System kinds imply the version-date rule; the shared kinds are counted.
  if (s.SystemFile != systemFile_) {
    // Runs only when the kind changes, so an overwrite rule or shared flag set by hand afterwards
    // survives later edits of other settings.
    switch (s.SystemFile) {
      case sfVersioned:
      case sfApplicationSystem:
        overwrite = TOverwriteType::owVersionDate;
        break;
      case sfCommonSystem:
      case sfWindowsSystem:
        sharedDLL = true;
        overwrite = TOverwriteType::owVersionDate;
        break;
      // Going back to an ordinary file keeps the overwrite rule and the shared flag the earlier
      // kind had set.
      case sfNone:
        break;
    }
  }

  // 9. The specifier may refuse the file, the container a cycle; the specifier is put back when
  // the container refuses, so that a refusal changes nothing.
  TCustomPathSpecifier* const oldSpecifier = DestPathSpecifier();
  // The class names in these two calls are essential: the plain virtual calls would lead to this
  // class's setters and back into ApplyFileSettings without end.
  TInstallContainer::SetDestPathSpecifier(s.DestPathSpecifier);
  try {
    TFileRelated::SetContainer(s.Container);
  } catch (...) {
    StoreDestPathSpecifier(oldSpecifier);
    throw;
  }

  // 10. System files have fixed destinations.
  TCustomPathSpecifier* systemSpecifier = nullptr;
  // Without the standard specifiers, the directory and the specifier stay as given, whatever the
  // system kind.
  if (StandardPathSpecifiers != nullptr) {
    switch (s.SystemFile) {
      case sfApplicationSystem:
        s.Directory = "\\System";
        systemSpecifier = StandardPathSpecifiers->FindInstance<TpsMainInstall>();
        break;
      case sfCommonSystem:
        s.Directory = "\\System";
        systemSpecifier = StandardPathSpecifiers->FindInstance<TpsCommonFiles>();
        break;
      case sfWindowsSystem:
        s.Directory.clear();
        systemSpecifier = StandardPathSpecifiers->FindInstance<TpsSystem>();
        break;
      default:
        break;
    }
  }
  if (systemSpecifier != nullptr) StoreDestPathSpecifier(systemSpecifier);

  // 11. Store.
  attributes_ = attributes;
  overwriteType_ = overwrite;
  sharedDLL_ = sharedDLL;
  helpFile_ = helpFile;
  // Comes after the container was assigned, so every container that indexes the file by now
  // receives the key of the new path.
  StoreSource(s.SourceDirectory, s.SourceFileName);
  StoreDirectory(s.Directory);
  destFileName_ = s.DestFileName;
  systemFile_ = s.SystemFile;
  registerActiveX_ = s.RegisterActiveX;
}

// ---- paths -----------------------------------------------------------------------------------------

std::string TCustomInstallFile::SourceFilePath() const {
  return IncludeTrailingBackslash(sourceDirectory_) + sourceFileName_;
}

std::string TCustomInstallFile::DestFilePath() {
  return IncludeTrailingBackslash(DestinationDirectory()) + destFileName_;
}

std::string TCustomInstallFile::InstalledFilePath() {
  if (!replaceAtReboot_ || inUseFileName_.empty()) return DestFilePath();
  return IncludeTrailingBackslash(DestinationDirectory()) + inUseFileName_;
}

bool TCustomInstallFile::FetchedSeparately() const {
  return NetLocation() != nullptr || overwriteType_ == TOverwriteType::owVersion ||
         overwriteType_ == TOverwriteType::owDate ||
         overwriteType_ == TOverwriteType::owVersionDate;
}

std::string TCustomInstallFile::ArchiveFile() {
  const uint8_t distribute = DistributeType();
  // With a distribution type of 0 this branch is never taken, with 1 it is taken for every file,
  // and with 2 only for net files. The file's own download takes precedence over the container's;
  // if neither is there, the inherited path is used.
  if ((distribute == 1 || (distribute != 0 && NetFile())) && currentAction_ == 2) {
    if (FetchedSeparately() && IsDownloaded()) return LocalFile();
    if (auto* container = dynamic_cast<TFileContainer*>(Container());
        container != nullptr && container->IsDownloaded())
      return container->DownloadedArchive();
  }
  return TFileRelated::ArchiveFile();
}

// ---- reading information ---------------------------------------------------------------------------

void TCustomInstallFile::ReadFileInfo() {
  const std::string path = SourceFilePath();
  // Sharing for writing lets the source be opened even while another program has it open for
  // writing. If the open or either query fails, the error is raised before any member is changed.
  platform::UniqueHandle file(platform::CreateFile(
      path, platform::GENERIC_READ, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
      platform::OPEN_EXISTING));
  platform::FILETIME written{};
  int64_t size = 0;
  if (!file || !platform::GetFileTime(file.Get(), nullptr, nullptr, &written) ||
      !platform::GetFileSizeEx(file.Get(), &size))
    throw IECustomInstallFile(kCannotRead, {path});
  file.Reset();
  // The file system's date and time stamp has two-second resolution; the member headers hold the
  // same value, so overwrite decisions compare like with like.
  platform::TDateTime local = 0;
  fileDate_ = platform::TryDateTimeFromFileTime(written, &local)
                  ? platform::FileDateToDateTime(platform::DateTimeToFileDate(local))
                  : 0;
  // The archive format holds sizes below 2 GiB; the engine refuses larger sources when they are
  // packed, so the size only has to stay a meaningful count until then.
  fileSize_ = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
  GlobalVersionResource().SetFileName(path);
  // Cut to the same 20 characters as versions from an archive or a remote list, so equal versions
  // stay equal as text.
  version_ = GlobalVersionResource().VersionInfo()->FileVersion().substr(0, 20);
}

void TCustomInstallFile::ReadInfoFromArchive() {
  IInstallComponent* install = TheInstallComponent();
  // During an installation the details are read once; at other times each call reads again,
  // because the archive may have been rebuilt.
  if (install != nullptr && install->Installing() && InfoRead()) return;
  const uint8_t distribute = DistributeType();
  std::string archive;
  // The opposite of the net-file condition in ArchiveFile, but without regard to the current
  // action, so a net file's download is also found before its installation starts.
  if (distribute == 0 || (distribute == 2 && !NetFile())) {
    archive = ArchiveFile();
  } else if (FetchedSeparately() && IsDownloaded()) {
    archive = LocalFile();
  } else if (auto* container = dynamic_cast<TFileContainer*>(Container())) {
    // Leaves InfoRead unset, so a call made after the download reads the details.
    if (!container->IsDownloaded()) return;
    archive = container->LocalFile();
  } else {
    throw IECustomInstallFile(kNoFileContainer, {Name()});
  }

  if (Trimmed(archive).empty()) throw IECustomInstallFile(kBlankArchive, {sourceFileName_});
  std::unique_ptr<TVtrlCompress> own;
  TVtrlCompress* engine = &SharedArchiveEngine();
  TFileRelated* installNode = InstallComponentNode();
  // The shared engine serves only the install component's own archive. Any other archive gets a
  // private engine, freed on return, so that the shared one is not switched away from its archive.
  if (installNode == nullptr || !SameText(installNode->ArchiveFile(), archive)) {
    own = std::make_unique<TVtrlCompress>(nullptr);
    engine = own.get();
  }
  engine->SetCompressedFile(archive);
  const int32_t index = engine->IndexOfFileNumber(uniqueID_);
  if (index < 0) return;
  TlzhFileStats stats;
  engine->GetFileStats(index, stats);
  // A reference to data held by the engine: what is needed must be copied before the private
  // engine is destroyed at the end of the method.
  const TFileHeader& header = engine->Headers().GetFileHeaders(index);
  compressedSize_ = header.CompressedSize;
  fileDate_ = header.FileDate;
  fileSize_ = header.FileSize;
  version_ = header.Version.substr(0, 20);
  SetInfoRead(true);
}

bool TCustomInstallFile::HasOLESelfRegister(const std::string& path) const {
  const uint32_t size = platform::GetFileVersionInfoSize(path);
  std::string block;
  if (size == 0 || !platform::GetFileVersionInfo(path, size, block) || block.empty()) return false;
  std::string translation;
  // The language and code page take two bytes each, so a shorter answer cannot form the key below.
  if (!platform::VerQueryValue(block, "\\VarFileInfo\\Translation", translation) ||
      translation.size() < 4)
    return false;
  // The step through uint8_t keeps bytes from 0x80 up from being sign-extended, which would spoil
  // the hexadecimal key.
  const auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(translation[i])); };
  char key[64];
  // Both words are little-endian: the bytes 09 04 E4 04 give
  // "\StringFileInfo\040904E4\OLESelfRegister". Only the first translation listed is looked up.
  std::snprintf(key, sizeof key, "\\StringFileInfo\\%04X%04X\\OLESelfRegister",
                byte(0) | (byte(1) << 8), byte(2) | (byte(3) << 8));
  std::string value;
  // The presence of the entry decides; its content is ignored.
  return platform::VerQueryValue(block, key, value);
}

// ---- actions ---------------------------------------------------------------------------------------

void TCustomInstallFile::DoAction(int32_t action) {
  try {
    switch (action) {
      case 1:
        CompressFile();
        break;
      case 2:
        Install();
        break;
      case 3:
        CopyToDestination();
        break;
      default:
        break;
    }
  } catch (...) {
    // Cleared on failure too, or ArchiveFile would go on answering with the downloaded copy after
    // a failed installation.
    currentAction_ = 0;
    throw;
  }
  currentAction_ = 0;
}

void TCustomInstallFile::RaiseUserAbort() { throw EAIUserAbort(); }

void TCustomInstallFile::CompressFile() {
  TVtrlCompress& engine = SharedArchiveEngine();
  // Set before ArchiveFile is called, so that the path is the one to be built and not a downloaded
  // copy, and so that status reports carry the compress code.
  currentAction_ = 1;
  // Runs however the operation ends. The engine keeps handlers until they are replaced, and they
  // must not outlive this call; its Abort is set after every compression, as its next operation
  // clears it.
  struct Finally {
    TCustomInstallFile& file;
    TVtrlCompress& engine;
    // Destructors are noexcept by default; without this, an error raised by a listener of the
    // closing broadcast would end the program instead of reaching the caller.
    ~Finally() noexcept(false) {
      file.currentAction_ = 0;
      engine.OnAborted = nullptr;
      engine.OnStatus = nullptr;
      // Its destructor runs when this block is left, so Abort is set after the broadcast, even
      // when the broadcast throws.
      struct SetAbort {
        TVtrlCompress& engine;
        ~SetAbort() { engine.SetAbort(true); }
      } setAbort{engine};
      // While another exception is unwinding the stack, a second one leaving this destructor would
      // terminate the program, so it is swallowed here.
      if (std::uncaught_exceptions() > 0) {
        try {
          file.BroadcastInformation(&file, kInfoActionEnded, nullptr);
        } catch (...) {
          // The error that ended the compression is the one to report.
        }
      } else {
        file.BroadcastInformation(&file, kInfoActionEnded, nullptr);
      }
    }
  } finally{*this, engine};

  // Declared after finally and therefore destroyed before it: an uncommitted journal is dealt with
  // before listeners hear that the action ended.
  TCompressJournalScope scope;
  bool abortedInEngine = false;
  try {
    if (OnBeforeCompress) OnBeforeCompress(this);
    if (Container() != nullptr)
      Container()->DoInformationEventControl(this, kControlCompressStarts, this);
    const std::string archive = ArchiveFile();
    if (Trimmed(archive).empty()) throw IECustomInstallFile(kBlankArchive, {sourceFileName_});
    // Tested after the handlers have run, so they can still exclude the file. The blank-path check
    // comes first and therefore applies to excluded files as well.
    if (!Include()) return scope.Commit();
    platform::ForceDirectories(platform::ExtractFileDir(archive));
    // Must precede every write to the archive, as the journal can only bring back a state it
    // recorded beforehand.
    if (!scope.Journal().BeforeWrite(archive, AppendToArchive()))
      throw IECustomInstallFile(kCannotReplaceArchive, {Name(), archive});
    // A handler's EAbort inside the engine ends the engine's Compress quietly in the middle of
    // the member: that member is taken out again, and the operation ends as for any EAbort.
    const TArchiveSnapshot beforeMember = TArchiveSnapshot::Take(archive);
    engine.SetCompressedFile(archive);
    engine.OnAborted = [this](TObject*) { RaiseUserAbort(); };
    // Captures a local variable by reference, so the handler is valid only during this call;
    // finally removes it on every way out.
    engine.OnStatus = [this, &abortedInEngine](TVtrlCompress* e, const TlzhFileStats& stats) {
      try {
        ReportFileStatus(e, stats);
      } catch (const EAbort&) {
        abortedInEngine = true;
        throw;
      }
    };
    engine.SetFilesToProcess({SourceFilePath()});
    engine.Compress(AppendToArchive(), uniqueID_);
    if (abortedInEngine) {
      beforeMember.Restore();
      return;  // a journal of this call alone undoes the rest
    }
    // Set once the engine has finished without an abort, and before OnAfterCompress, so that the
    // handler already sees the result.
    compressInfo_.State = 2;
    compressInfo_.Archive = engine.CompressedFile();
    if (OnAfterCompress) OnAfterCompress(this);
    if (Container() != nullptr)
      Container()->DoInformationEventControl(this, kControlCompressEnded, this);
    scope.Commit();
  } catch (const EAbort&) {
    // What was written before the abort is complete.
    scope.Commit();
  }
}

void TCustomInstallFile::ReportFileStatus(TVtrlCompress* engine, const TlzhFileStats& stats) {
  // Freed when this method returns, and the list lives on the stack, so receivers must copy what
  // they want to keep.
  auto status = std::make_unique<TFileStatusParameter>();
  status->BytesDone = stats.BytesDone;
  status->Percent = stats.Percent;
  status->FileName = sourceFileName_;
  status->Stats = stats;
  status->ContainerDone = stats.TotalDone;
  status->ContainerPercent = stats.TotalPercent;
  TList list;
  list.Add(static_cast<TObject*>(this));
  list.Add(static_cast<TObject*>(status.get()));
  // The file's own event comes first, then the broadcast, then the container's control event. An
  // exception from one of them skips those that follow and passes up through the engine's handler.
  if (OnStatus) OnStatus(this, stats.Percent, stats.TotalPercent);
  BroadcastInformation(this, kInfoFileStatus, status.get());
  // Stays 0 when no action is running, and then the container gets no control event, though
  // OnStatus and the broadcast have already been sent.
  int32_t code = 0;
  switch (currentAction_) {
    case 1:
      code = kControlCompressStatus;
      break;
    case 2:
      code = kControlInstallStatus;
      break;
    case 3:
      code = kControlCopyStatus;
      break;
    default:
      break;
  }
  if (code != 0 && Container() != nullptr) Container()->DoInformationEventControl(this, code, &list);
}

}  // namespace vantrell
