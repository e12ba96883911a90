// File containers: the three bulk actions, the byte totals and the dispatch of control events.
//
// Control events (codes of InstallEventParameters.h) come up from the subtree through
// DoInformationEventControl. A container acts only while an action of its own runs (CurrentAction
// not 0), and then on these codes:
//   1003        the install file is about to be written: BeforeFileWrite
//   1008-1010   status of a file (list: file, TFileStatusParameter): the parameter's ContainerDone
//               and ContainerPercent become this container's, FileStatus, and a finished member
//               adds its size to ProcessedBytes
//   1011        a disk is needed (list: file, TDiskParameter): NewDisk, broadcast -993
//   1014        transfer progress (TDownloadStatusParameter): OnDownloadStatus, broadcast -988
//   1015, 1016  a file skipped or not written (the file): counted as done, FileStatus
// and passes every code on to its own Container with itself as sender. Because each container
// rewrites ContainerDone and ContainerPercent on the way, every container's OnFileStatus sees
// its own progress.
#include "model/cmp_TFileContainer.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "framework/FrameworkErrors.h"
#include "model/CompressJournal.h"
#include "model/InstallComponentLink.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "platform/FileUtils.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_Strings.h"

namespace vantrell {

VANTRELL_REGISTER_CLASS(TFileContainer);
VANTRELL_REGISTER_CLASS(TpsFileContainer);

namespace {

const char kBothForce[] = "Cannot pass both coForceNetFilesLocal and coForceFilesNet to Compress";
const char kCannotDelete[] = "%s cannot delete the archive file %s";
const char kNotDownloaded[] =
    "%s has not yet downloaded the archive file and therefore cannot retrieve the path of the "
    "archive file";
const char kNilParameter[] = "%s got a nil PO parameter";
const char kNotInstallFile[] = "DoInformationEventControl parameter is not TInstallFile";
const char kNotList[] = "DoInformationEventControl--PO is not a TList object";
const char kTooFew[] = "DoInformationEventControl--Not engouh parameters for status event";
const char kBadFirst[] = "DoInformationEventControl says bad first parameter";
const char kBadSecond[] = "DoInformationEventControl says bad second parameter";
const char kBadNumbered[] = "DoInformationEventControl says bad %d parameter";
const char kNotDownloadStatus[] = "The PO object passed to %s is not a TDownloadStatusParameter object";
const char kRefused[] = "A file container cannot reference another file container or group";
const char kUnknown[] = "Path specifier for unknown file container";

// One reflector serves all containers; it is set through SetReflector and is never freed here.
IVtrlReflector* reflector = nullptr;
// Grows for the life of the process, so each clash handled by TpsFileContainer::Rename starts from
// a new name: nameClash1, then nameClash2.
int clashCounter = 0;

// Changes only a to z, byte by byte and whatever the locale: "c:\src\a.txt" becomes
// "C:\SRC\A.TXT". Index keys and searched paths must both pass through here, or they will not
// match.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string KeyOf(TCustomInstallFile* file) { return Upper(file->SourceFilePath()); }

// Without an install component the answer is 2, so NeedsArchiveDownload goes on to look at the
// files; only 0 makes it stop at once.
uint8_t DistributeType() {
  IInstallComponent* install = TheInstallComponent();
  return install ? install->DistributeType() : 2;
}

// Adds to a signed 32-bit total the way the field wraps.
int32_t Wrapped(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// The end of an action, whatever happened: CurrentAction 0 and the broadcast -996. A broadcast
// that fails while an error is already passing does not replace that error.
void EndAction(TFileContainer& container) {
  // Cleared before the broadcast, so a control event raised by a listener finds no running action
  // and is ignored by this container.
  container.SetCurrentAction(0);
  // An exception leaving a destructor while another one unwinds the stack would end the program,
  // so in that case a failing broadcast is swallowed.
  if (std::uncaught_exceptions() > 0) {
    try {
      container.BroadcastInformation(&container, kInfoActionEnded, nullptr);
    } catch (...) {
    }
  } else {
    container.BroadcastInformation(&container, kInfoActionEnded, nullptr);
  }
}

// Destructors are noexcept unless told otherwise. Without noexcept(false), a broadcast that fails
// at the normal end of an action would terminate the program instead of reaching the caller.
struct ActionEnd {
  TFileContainer& container;
  ~ActionEnd() noexcept(false) { EndAction(container); }
};

// The cast checks nothing at run time, so each item must have been stored as a TObject pointer.
// Callers then find the real class with dynamic_cast.
TObject* ItemOf(TList* list, int32_t index) { return static_cast<TObject*>(list->Items(index)); }

}  // namespace

// ---- creation and destruction ------------------------------------------------------------------

TFileContainer::TFileContainer(TComponent* owner) : TFileRelated(owner) { reportInstallDone_ = true; }

TFileContainer::~TFileContainer() {
  // Reached without BeforeDestruction only when deleted without Free.
  if (ownPathSpecifier_ != nullptr) {
    // The specifier's destructor follows this pointer, so it has to be cleared before the
    // container is gone.
    ownPathSpecifier_->fileContainer_ = nullptr;
    ownPathSpecifier_ = nullptr;
  }
  // Each listed file holds a pointer back to this container in indexedBy_, which would dangle if
  // it were left there.
  ForgetAllFiles();
}

void TFileContainer::AfterConstruction() {
  inherited::AfterConstruction();
  if (WantsOwnPathSpecifier()) {
    // The two objects are linked in both directions before the specifier gets its name, so it
    // already knows its container when Rename runs.
    TpsFileContainer* specifier = Create<TpsFileContainer>(Owner());
    specifier->SetFileContainer(this);
    SetOwnPathSpecifier(specifier);
    std::string name = "psFileContainer";
    // Tries psFileContainer, then psFileContainer1, psFileContainer2 and so on until the owner has
    // no component of that name. Without an owner the first name stands.
    for (int n = 1; Owner() != nullptr && Owner()->FindComponent(name) != nullptr; ++n)
      name = "psFileContainer" + std::to_string(n);
    // While this is set, Rename goes straight to SetName and skips its clash handling, as the name
    // was just found free. It is cleared on failure too, or later renames would go on skipping
    // that handling.
    specifier->beingNamed_ = true;
    try {
      specifier->Rename(name);
    } catch (...) {
      specifier->beingNamed_ = false;
      throw;
    }
    specifier->beingNamed_ = false;
  }
  NotifyDesignerModified(this);
}

void TFileContainer::BeforeDestruction() {
  ClearFiles();
  if (ownPathSpecifier_ != nullptr) {
    TpsFileContainer* specifier = ownPathSpecifier_;
    // Both pointers are cleared before Free, so the specifier's destructor and its removal notice
    // no longer find this container. A specifier that is already being destroyed is only unlinked;
    // freeing it here would delete it twice.
    ownPathSpecifier_ = nullptr;
    specifier->fileContainer_ = nullptr;
    if (!specifier->IsDestroying()) specifier->Free();
  }
  inherited::BeforeDestruction();
  // Runs last to drop the listings that ClearFiles and the base class left. The destructor's own
  // call then finds an empty index.
  ForgetAllFiles();
}

void TFileContainer::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  // The specifier can also be deleted on its own. The FreeNotification in SetOwnPathSpecifier asks
  // for this notice, and without it the pointer would dangle.
  if (operation == opRemove && component == ownPathSpecifier_) ownPathSpecifier_ = nullptr;
}

void TFileContainer::SetOwnPathSpecifier(TpsFileContainer* specifier) {
  ownPathSpecifier_ = specifier;
  if (specifier != nullptr) FreeNotification(specifier);
}

void TFileContainer::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  auto p = Publish(this, list);
  p.String("DisplayName", &TFileContainer::DisplayName, &TFileContainer::SetDisplayName);
  p.Boolean("ReportInstallDone", &TFileContainer::ReportInstallDone,
            &TFileContainer::SetReportInstallDone, true);
}

void TFileContainer::SetReflector(IVtrlReflector* value) { reflector = value; }

// ---- files and their index -----------------------------------------------------------------------

int32_t TFileContainer::FileCount() const { return CompCount(TCustomInstallFile::StaticClass()); }

// The static_cast holds because Comp is asked for this class only.
TCustomInstallFile* TFileContainer::Files(int32_t index) const {
  return static_cast<TCustomInstallFile*>(Comp(index, TCustomInstallFile::StaticClass()));
}

// The count map answers a miss without a walk through the helpers. On a hit the first match in
// helper order is returned, so of two files with the same path the earlier one wins.
TCustomInstallFile* TFileContainer::FindFile(const std::string& path) const {
  const std::string key = Upper(path);
  const auto it = sourceCount_.find(key);
  if (it == sourceCount_.end() || it->second <= 0) return nullptr;
  for (int32_t i = 0; i < HelperCount(); ++i)
    if (auto* file = dynamic_cast<TCustomInstallFile*>(Helpers(i)); file && KeyOf(file) == key)
      return file;
  return nullptr;
}

bool TFileContainer::HasNetFiles() const {
  for (int32_t i = 0; i < HelperCount(); ++i)
    if (auto* file = dynamic_cast<TCustomInstallFile*>(Helpers(i)); file && file->NetFile())
      return true;
  return false;
}

// A file may be listed more than once. The first listing stores the key and the back pointer;
// later ones only raise the counts. A file listed twice and another file with the same path listed
// once give listing counts of 2 and 1, and a sourceCount_ of 3 for the key.
void TFileContainer::IndexFile(TCustomInstallFile* file) {
  Listing& listing = listings_[file];
  if (listing.count == 0) {
    listing.file = file;
    // The key is stored, not worked out again on removal, because the file's path may have changed
    // by then and the wrong count would be lowered. SourceChanged keeps it up to date.
    listing.key = KeyOf(file);
    file->indexedBy_.push_back(this);
  }
  ++listing.count;
  ++sourceCount_[listing.key];
}

// Takes away up to n listings of a file; a file that is not indexed is passed over. With a listing
// count of 2 and n of 1, the path's count drops by 1 and the listing stays. Passing INT32_MAX
// removes them all, as n is capped at the listing's own count.
void TFileContainer::UnindexFile(TCustomInstallFile* file, int32_t n) {
  const auto it = listings_.find(file);
  if (it == listings_.end()) return;
  const int32_t taken = std::min(n, it->second.count);
  // Must come before the listing is erased, since the listing holds the key used here. Dropping
  // the entry at zero keeps the map free of paths that no listed file uses.
  if ((sourceCount_[it->second.key] -= taken) <= 0) sourceCount_.erase(it->second.key);
  // While a listing remains, the file must keep its pointer back to this container.
  if ((it->second.count -= taken) > 0) return;
  listings_.erase(it);
  auto& by = file->indexedBy_;
  by.erase(std::remove(by.begin(), by.end(), this), by.end());
}

void TFileContainer::ForgetFile(TCustomInstallFile* file) { UnindexFile(file, INT32_MAX); }

void TFileContainer::ForgetAllFiles() {
  // Follows the stored file pointers, so each file still listed has to be alive at this point.
  for (auto& [node, listing] : listings_) {
    auto& by = listing.file->indexedBy_;
    by.erase(std::remove(by.begin(), by.end(), this), by.end());
  }
  listings_.clear();
  sourceCount_.clear();
}

// Moves all of a file's listings to its new path: a file listed twice takes 2 from the old key and
// adds 2 to the new one. newKey must be upper-cased as KeyOf does it, or FindFile will miss the
// file. A file that is not listed, or whose key stays the same, changes nothing.
void TFileContainer::SourceChanged(TCustomInstallFile* file, const std::string& newKey) {
  const auto it = listings_.find(file);
  if (it == listings_.end() || it->second.key == newKey) return;
  if ((sourceCount_[it->second.key] -= it->second.count) <= 0) sourceCount_.erase(it->second.key);
  sourceCount_[newKey] += it->second.count;
  it->second.key = newKey;
}

// The base class goes first, so if it throws, the index has not counted a helper that was never
// added.
void TFileContainer::AddHelper(TInstallContainer* helper) {
  inherited::AddHelper(helper);
  if (auto* file = dynamic_cast<TCustomInstallFile*>(helper)) IndexFile(file);
}

void TFileContainer::RemoveHelper(TInstallContainer* helper) {
  // The drop in HelperCount tells how many listings the base class removed: from 5 to 3 means 2
  // come out of the index, and no drop leaves it alone. The helper must still be alive after the
  // base call, because the cast reads it.
  const int32_t before = HelperCount();
  inherited::RemoveHelper(helper);
  if (HelperCount() < before)
    if (auto* file = dynamic_cast<TCustomInstallFile*>(helper)) UnindexFile(file, before - HelperCount());
}

void TFileContainer::ComponentRemoved(TInstallContainer* node) {
  inherited::ComponentRemoved(node);
  // Only the pointer is used: the node may be a file deleted without Free, whose own destructor
  // has already taken it out of the index.
  const auto it = listings_.find(node);
  // A hit means that the file has not yet left the index, so its indexedBy_ can still be edited.
  if (it != listings_.end()) UnindexFile(it->second.file, INT32_MAX);
}

void TFileContainer::ClearFiles() { FreeComps(TCustomInstallFile::StaticClass()); }

// ---- byte totals ---------------------------------------------------------------------------------

int32_t TFileContainer::ContainerPercent(int64_t containerDone) const {
  // Takes the 64-bit sum and not the wrapped ContainerDone, so a sum past 2^31 does not enter the
  // ratio as a negative number.
  return static_cast<int32_t>(RoundedRatio(static_cast<double>(containerDone), totalBytes_, 100));
}

// An excluded helper is skipped with all it contains unless `all` is set. Take an included file of
// 100 bytes, an excluded one of 50 and an included container holding 200: TotalSize(false) gives
// 300, TotalSize(true) 350 and OwnFilesSize(false) 100.
int32_t TFileContainer::SumFileSizes(bool all, bool recurse) {
  int64_t sum = 0;
  for (int32_t i = 0; i < HelperCount(); ++i) {
    TInstallContainer* helper = Helpers(i);
    if (!all && !helper->IsIncluded()) continue;
    if (auto* file = dynamic_cast<TCustomInstallFile*>(helper))
      sum += file->FileSize();
    else if (auto* container = dynamic_cast<TFileContainer*>(helper); container && recurse)
      sum += container->TotalSize(all);
  }
  // A sum of 2,200,000,000 comes out as -2,094,967,296. Nested totals arrive already wrapped,
  // which does not change the result, as wrapping is arithmetic modulo 2^32.
  return Wrapped(sum);
}

int32_t TFileContainer::TotalSize(bool all) { return SumFileSizes(all, true); }

int32_t TFileContainer::OwnFilesSize(bool all) { return SumFileSizes(all, false); }

// Works as SumFileSizes does, but on compressed sizes and with nested containers always counted.
int32_t TFileContainer::CompressedTotal(bool all) {
  int64_t sum = 0;
  for (int32_t i = 0; i < HelperCount(); ++i) {
    TInstallContainer* helper = Helpers(i);
    if (!all && !helper->IsIncluded()) continue;
    if (auto* file = dynamic_cast<TCustomInstallFile*>(helper))
      sum += file->CompressedSize();
    else if (auto* container = dynamic_cast<TFileContainer*>(helper))
      sum += container->CompressedTotal(all);
  }
  return Wrapped(sum);
}

// ---- archives and file information ---------------------------------------------------------------

std::string TFileContainer::DownloadedArchive() {
  std::string local = GetLocalFile();
  if (local.empty()) throw IEFileContainer(kNotDownloaded, {Name()});
  return local;
}

// One included net file without a net location of its own is enough for true. Only direct helpers
// are looked at; nested containers have to be asked themselves.
bool TFileContainer::NeedsArchiveDownload() {
  if (DistributeType() == 0) return false;
  for (int32_t i = 0; i < HelperCount(); ++i)
    if (auto* file = dynamic_cast<TCustomInstallFile*>(Helpers(i));
        file && file->NetFile() && file->Include() && file->NetLocation() == nullptr)
      return true;
  return false;
}

void TFileContainer::ReadFileInformation() {
  TCursorGuard hourglass(crHourGlass);
  for (int32_t i = 0; i < HelperCount(); ++i)
    if (auto* file = dynamic_cast<TCustomInstallFile*>(Helpers(i))) file->ReadInfoFromArchive();
  for (int32_t i = 0; i < HelperCount(); ++i)
    if (auto* container = dynamic_cast<TFileContainer*>(Helpers(i))) container->ReadFileInformation();
  // Set last, so an exception while reading does not leave the container marked as read.
  SetInfoRead(true);
}

void TFileContainer::ReadSourceFileInformation() {
  TCursorGuard hourglass(crHourGlass);
  for (int32_t i = 0; i < HelperCount(); ++i)
    if (auto* file = dynamic_cast<TCustomInstallFile*>(Helpers(i))) file->ReadFileInfo();
  for (int32_t i = 0; i < HelperCount(); ++i)
    if (auto* container = dynamic_cast<TFileContainer*>(Helpers(i)))
      container->ReadSourceFileInformation();
}

// ---- actions -------------------------------------------------------------------------------------

void TFileContainer::PassUp(int32_t code, TObject* parameter) {
  // The chain ends at the node that has no container.
  if (Container() != nullptr) Container()->DoInformationEventControl(this, code, parameter);
}

// Runs an action by its number; an unknown number does nothing. Reset clears CurrentAction even
// when the action throws, and Reflect depends on it, because it sets 4 and has no closing step of
// its own.
void TFileContainer::DoAction(int32_t action) {
  struct Reset {
    TFileContainer& c;
    ~Reset() { c.currentAction_ = 0; }
  } reset{*this};
  switch (action) {
    case 1:
      Compress({});
      break;
    case 2:
      Install();
      break;
    case 3:
      Copy();
      break;
    case 4:
      Reflect();
      break;
    default:
      break;
  }
}

void TFileContainer::Reflect() {
  currentAction_ = 4;
  if (reflector == nullptr) return;
  for (int32_t i = 0; i < HelperCount(); ++i) reflector->Reflect(Helpers(i));
}

void TFileContainer::Copy() {
  currentAction_ = 3;
  // Placed before the first call that can throw or return, so an excluded container and a failed
  // copy also end with CurrentAction 0 and the closing broadcast.
  ActionEnd end{*this};
  if (OnBeforeProcess) OnBeforeProcess(this);
  // Tested after OnBeforeProcess, so a handler can still switch the container on or off. An
  // excluded container sends neither the start nor the end event to its parent.
  if (!Include()) return;
  PassUp(kControlContainerActionStarts, this);
  // The sizes have to be read before TotalSize adds them up, or the percentages would rest on old
  // figures.
  ReadSourceFileInformation();
  totalBytes_ = TotalSize(false);
  processedBytes_ = 0;
  for (int32_t i = 0; i < HelperCount(); ++i)
    if (auto* file = dynamic_cast<TCustomInstallFile*>(Helpers(i))) file->CopyToDestination();
  // Nested containers run a Copy of their own while CurrentAction here is still 3, so the status
  // events they pass up also move this container's progress.
  for (int32_t i = 0; i < HelperCount(); ++i)
    if (auto* container = dynamic_cast<TFileContainer*>(Helpers(i))) container->Copy();
  if (OnAfterProcess) OnAfterProcess(this);
  PassUp(kControlContainerActionEnded, this);
}

void TFileContainer::InstallHelpers() {
  currentAction_ = 2;
  // 8., whatever happens: the cursor back, then the closing broadcast and OnInstallDone (which
  // may not replace an error that is passing), CurrentAction 0 in any case.
  struct End {
    TFileContainer& c;
    std::optional<TCursorGuard> hourglass;
    ~End() noexcept(false) {
      hourglass.reset();
      // Read before the broadcast, so a listener cannot alter what OnInstallDone is told.
      const bool aborted = SharedArchiveEngine().Abort();
      // Declared ahead of the try block, so it runs after the broadcast and OnInstallDone, even
      // when one of them throws. Unlike with EndAction, CurrentAction is still 2 while the
      // listeners are called.
      struct Zero {
        TFileContainer& c;
        ~Zero() { c.currentAction_ = 0; }
      } zero{c};
      const bool failing = std::uncaught_exceptions() > 0;
      // One block covers both calls: if the broadcast throws, OnInstallDone is not called.
      try {
        c.BroadcastInformation(&c, kInfoActionEnded, nullptr);
        if (c.reportInstallDone_ && c.OnInstallDone) c.OnInstallDone(&c, aborted);
      } catch (...) {
        if (!failing) throw;
      }
    }
  } end{*this, std::nullopt};
  // Created after End exists, so a failure here still goes through the closing steps.
  end.hourglass.emplace(crHourGlass);
  if (const std::string local = GetLocalFile(); !local.empty()) SetLocalFile(local);
  ReadFileInformation();
  BroadcastInformation(this, kInfoInstallingHelpers, nullptr);
  PassUp(kControlContainerActionStarts, this);
  totalBytes_ = TotalSize(false);
  processedBytes_ = 0;
  if (OnInstallFiles) OnInstallFiles(this);
  // The qualified name calls the base version directly; a plain call would come back to this
  // override and recurse without end.
  TInstallContainer::InstallHelpers();
  PassUp(kControlContainerActionEnded, this);
}

void TFileContainer::Compress(TCompressOptions options) {
  // Checked before CurrentAction is set, so a refused call starts no action and sends no closing
  // broadcast.
  if (options.Contains(coForceNetFilesLocal) && options.Contains(coForceFilesNet))
    throw IEFileContainer(kBothForce);
  currentAction_ = 1;
  ActionEnd end{*this};
  // Locals are destroyed in reverse order, so the journal scope closes before ActionEnd announces
  // the end of the action. Each successful way out calls Commit, the early return for an excluded
  // container included.
  TCompressJournalScope scope;
  if (OnBeforeProcess) OnBeforeProcess(this);
  if (!Include()) return scope.Commit();
  PassUp(kControlContainerActionStarts, this);
  ReadSourceFileInformation();
  // With coIncludeAll the excluded items count as well, because CompressItem switches them on for
  // the run.
  totalBytes_ = TotalSize(options.Contains(coIncludeAll));
  processedBytes_ = 0;

  // The trailing backslash comes off because the paths built below add their own. An archive file
  // C:\out\setup.1 gives C:\out; with the net path "web" and the name "Files" the local file
  // becomes C:\out\web\Files.1.
  const std::string directory =
      ExcludeTrailingBackslash(platform::ExtractFilePath(ArchiveFile()));
  try {
    SetLocalFile(directory + "\\" + NetPath() + "\\" + Name() + ".1");
  } catch (const IEFileRel_NoNetLocation&) {
    // A missing net location is tolerated only when net files are forced local, since CompressItem
    // then treats no file as a net file.
    if (!options.Contains(coForceNetFilesLocal)) throw;
  }
  // Without appending, the earlier archive has to go before the first item is packed. The
  // extension is replaced, so C:\out\setup.exe leads to C:\out\setup.1.
  if (!AppendToArchive()) {
    const std::string old = platform::ChangeFileExt(ArchiveFile(), ".1");
    if (!scope.Journal().Remove(old)) throw IEFileContainer(kCannotDelete, {Name(), old});
  }
  // Removed even when the container appends, because CompressItem adds net files to this archive
  // in append mode and old members would stay in it. The FileCount test spares the archive when
  // coForceFilesNet is given but there are no files to put there.
  if (HasNetFiles() || (options.Contains(coForceFilesNet) && FileCount() > 0)) {
    if (!scope.Journal().Remove(LocalFile()))
      throw IEFileContainer(kCannotDelete, {Name(), LocalFile()});
  }
  for (int32_t i = 0; i < HelperCount(); ++i)
    if (auto* item = dynamic_cast<TFileRelated*>(Helpers(i))) CompressItem(item, options, directory);
  if (OnAfterProcess) OnAfterProcess(this);
  PassUp(kControlContainerActionEnded, this);
  scope.Commit();
}

// Redirects one item's archive settings, compresses it and lets Restore put the settings back. The
// first matching case wins: a net file with its own location, any other net file, the container's
// archive, the install source, then relocation. If none matches, the item is packed with the
// settings it has.
void TFileContainer::CompressItem(TFileRelated* item, TCompressOptions options,
                                  const std::string& directory) {
  auto* file = dynamic_cast<TCustomInstallFile*>(item);
  // coForceNetFilesLocal overrides the file's own NetFile. A nested container is never treated as
  // net itself; it receives the options and applies them to its own files.
  const bool net = file != nullptr && !options.Contains(coForceNetFilesLocal) &&
                   (file->NetFile() || options.Contains(coForceFilesNet));
  const bool savedAppend = item->AppendToArchive();
  const std::string savedName = item->ArchiveName();
  TCustomPathSpecifier* const savedSpecifier = item->ArchivePathSpecifier();
  const bool savedInclude = item->Include();

  // Restored through the setters, as an edit would; whatever a setter refuses or derives is set
  // back directly, so the item ends with exactly the settings it had.
  struct Restore {
    TFileContainer& self;
    TFileRelated* item;
    TCustomInstallFile* file;
    bool append;
    // Refers to savedName, which is declared before the Restore object and therefore outlives it.
    const std::string& name;
    TCustomPathSpecifier* specifier;
    bool include;
    ~Restore() {
      item->SetAppendToArchive(append);
      // This destructor is noexcept by default and may run while an error is passing, so a
      // setter's refusal must not leave it.
      try {
        item->SetArchivePathSpecifier(specifier);
        item->SetArchiveName(name);
      } catch (...) {
      }
      if (item->ArchivePathSpecifier() != specifier || item->ArchiveName() != name) {
        if (file != nullptr) {
          file->StoreArchivePathSpecifier(specifier);
          file->StoreArchiveName(name);
        } else if (auto* container = dynamic_cast<TFileContainer*>(item)) {
          container->StoreArchivePathSpecifier(specifier);
          container->StoreArchiveName(name);
        }
      }
      item->SetInclude(include);
    }
  } restore{*this, item, file, savedAppend, savedName, savedSpecifier, savedInclude};

  // Without this, a nested container would stop at the Include test in its own Compress despite
  // coIncludeAll.
  if (!savedInclude && options.Contains(coIncludeAll)) item->SetInclude(true);
  // A lambda, so NetPath is asked only in the cases that need this path.
  const auto ownArchive = [&] { return directory + "\\" + item->NetPath() + "\\" + item->Name() + ".1"; };
  if (net && file->NetLocation() != nullptr) {
    item->SetAppendToArchive(false);
    item->SetArchivePathSpecifier(nullptr);
    item->SetArchiveName(ownArchive());
    file->CompressInfo().NetPacked = true;
  } else if (net) {
    // Several net files can share LocalFile, so each one appends; Compress has already removed the
    // old archive.
    item->SetAppendToArchive(true);
    item->SetArchivePathSpecifier(nullptr);
    item->SetArchiveName(file->FetchedSeparately() ? ownArchive() : LocalFile());
    file->CompressInfo().NetPacked = true;
  } else if (dynamic_cast<TpsContainerArchiveFile*>(savedSpecifier) != nullptr) {
    // Only appending is forced here; the specifier and the name stay, so the item adds to the
    // archive it shares and does not replace what earlier items put there.
    item->SetAppendToArchive(true);
  } else if (dynamic_cast<TpsInstallSource*>(savedSpecifier) != nullptr) {
    TFileRelated* install = InstallComponentNode();
    // Falls back to this container's own archive when there is no install component. The stored
    // name is joined without a separator and must bring its own backslash: C:\out and \data.1 give
    // C:\out\data.1.
    const std::string source = ExcludeTrailingBackslash(
        platform::ExtractFilePath(install != nullptr ? install->ArchiveFile() : ArchiveFile()));
    item->SetAppendToArchive(false);
    item->SetArchivePathSpecifier(nullptr);
    item->SetArchiveName(source + savedName);
  } else if (options.Contains(coRelocateArchives)) {
    // Keeps the folders and drops the drive: D:\data\a.1 leaves \data\a.1, which lands in
    // C:\out\data\a.1 when the directory is C:\out.
    const std::string driveless = TextAfterColon(item->ArchiveFile());
    item->SetAppendToArchive(false);
    item->SetArchivePathSpecifier(nullptr);
    item->SetArchiveName(directory + driveless);
  }
  if (auto* container = dynamic_cast<TFileContainer*>(item))
    container->Compress(options);
  else if (file != nullptr)
    file->CompressFile();
}

// ---- control events ------------------------------------------------------------------------------

void TFileContainer::NewDisk(TCustomInstallFile* file, TDiskParameter* disk) {
  // The handler works on a copy that is written back after it returns, so a handler that throws
  // leaves the parameter's path as it was.
  std::string path = disk->Path;
  if (OnNewDisk) {
    OnNewDisk(file, disk->DiskNumber, path);
    file->SetTag(1);
  }
  disk->Path = path;
}

void TFileContainer::BeforeFileWrite(TCustomInstallFile* file) {
  if (OnBeforeFileWrite) OnBeforeFileWrite(file);
  BroadcastInformation(this, kInfoBeforeFileWrite, file);
}

// The caller must have set ContainerPercent for this container beforehand, as the handler is given
// that value.
void TFileContainer::FileStatus(TCustomInstallFile* file, TFileStatusParameter* status) {
  if (OnFileStatus) OnFileStatus(file, status->Percent, status->ContainerPercent);
  BroadcastInformation(this, kInfoFileStatus, status);
}

// Counts a skipped or unwritten file at its full size; otherwise the progress would stop short of
// the total. With 300 bytes processed and a file of 200, ContainerDone is reported as 500 and
// processedBytes_ becomes 500 afterwards.
void TFileContainer::CountFileDone(TCustomInstallFile* file) {
  // Lives on the stack, so listeners may use it only during the call.
  TFileStatusParameter done;
  done.BytesDone = file->FileSize();
  done.Percent = 100;
  done.FileName = file->SourceFileName();
  const int64_t containerDone = static_cast<int64_t>(processedBytes_) + file->FileSize();
  done.ContainerDone = Wrapped(containerDone);
  done.ContainerPercent = ContainerPercent(containerDone);
  FileStatus(file, &done);
  processedBytes_ = Wrapped(static_cast<int64_t>(processedBytes_) + file->FileSize());
}

void TFileContainer::DoInformationEventControl(TInstallContainer* sender, int32_t code,
                                               TObject* parameter) {
  // Outside an action the event stops here and does not reach the parent either.
  if (currentAction_ == 0) return;
  const bool statusCode = code >= kControlInstallStatus && code <= kControlCopyStatus;
  const bool listCode = statusCode || code == kControlNewDisk;
  const bool fileCode = code == kControlFileSkipped || code == kControlFileNotWritten;
  // Only the codes unpacked below need a parameter. Other codes, such as the start and end of a
  // container's action, are passed on even with null.
  if (parameter == nullptr && (code == kControlBeforeFileWrite || listCode ||
                               code == kControlDownloadStatus || fileCode))
    throw IEFileContainer(kNilParameter, {Name()});

  if (code == kControlBeforeFileWrite) {
    auto* file = dynamic_cast<TCustomInstallFile*>(parameter);
    if (file == nullptr) throw IEFileContainer(kNotInstallFile);
    BeforeFileWrite(file);
  } else if (listCode) {
    auto* list = dynamic_cast<TList*>(parameter);
    if (list == nullptr) throw IEFileContainer(kNotList);
    // Checked before any item is read; items after the second are ignored.
    if (list->Count() < 2) throw IEFileContainer(kTooFew);
    auto* file = dynamic_cast<TCustomInstallFile*>(ItemOf(list, 0));
    if (statusCode) {
      if (file == nullptr) throw IEFileContainer(kBadFirst);
      auto* status = dynamic_cast<TFileStatusParameter*>(ItemOf(list, 1));
      if (status == nullptr) throw IEFileContainer(kBadSecond);
      // processedBytes_ holds finished members only, so the bytes of the current one are added for
      // the report: 1000 finished and 250 of the current file give 1250.
      const int64_t containerDone = static_cast<int64_t>(processedBytes_) + status->BytesDone;
      status->ContainerDone = Wrapped(containerDone);
      status->ContainerPercent = ContainerPercent(containerDone);
      // Reported before processedBytes_ grows. The other way round, the last report of a member
      // would come after its size was added, while ContainerDone was worked out from the older
      // figure.
      FileStatus(file, status);
      if (status->Stats.MemberDone && currentAction_ >= 1 && currentAction_ <= 4)
        processedBytes_ = Wrapped(static_cast<int64_t>(processedBytes_) + status->Stats.FileSize);
    } else {
      if (file == nullptr) throw IEFileContainer(kBadNumbered, {1});
      auto* disk = dynamic_cast<TDiskParameter*>(ItemOf(list, 1));
      if (disk == nullptr) throw IEFileContainer(kBadNumbered, {2});
      // Runs before the broadcast, so listeners find the path chosen by the handler in the list's
      // second item.
      NewDisk(file, disk);
      BroadcastInformation(this, kInfoNewDisk, list);
    }
  } else if (code == kControlDownloadStatus) {
    auto* status = dynamic_cast<TDownloadStatusParameter*>(parameter);
    if (status == nullptr) throw IEFileContainer(kNotDownloadStatus, {Name()});
    if (OnDownloadStatus)
      OnDownloadStatus(this, status->FileName, status->TransferInfo, status->BytesDone,
                       status->BytesTotal, 0);
    BroadcastInformation(this, kInfoDownloadStatus, status);
  } else if (fileCode) {
    auto* file = dynamic_cast<TCustomInstallFile*>(parameter);
    if (file == nullptr) throw IEFileContainer(kBadFirst);
    CountFileDone(file);
  }
  // An exception above keeps the event from the parent. The parent gets the same parameter object,
  // including what the handlers here changed in it.
  PassUp(code, parameter);
}

// ---- TpsFileContainer ----------------------------------------------------------------------------

TpsFileContainer::TpsFileContainer(TComponent* owner) : TCustomPathSpecifier(owner) {}

TpsFileContainer::~TpsFileContainer() {
  // The container may already point to another specifier, as after Loaded, and that link must
  // survive.
  if (fileContainer_ != nullptr && fileContainer_->ownPathSpecifier_ == this)
    fileContainer_->ownPathSpecifier_ = nullptr;
}

// Sets this side of the link only; AfterConstruction and Loaded set the container's side. The
// notification makes sure the pointer is cleared when the container is removed.
void TpsFileContainer::SetFileContainer(TFileContainer* value) {
  fileContainer_ = value;
  if (value != nullptr) FreeNotification(value);
}

void TpsFileContainer::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == fileContainer_) fileContainer_ = nullptr;
}

// Null passes, since dynamic_cast of null gives null.
void TpsFileContainer::CheckUsable(TComponent* component) const {
  if (dynamic_cast<TFileContainer*>(component) != nullptr ||
      dynamic_cast<TCustomInstallFile*>(component) != nullptr)
    throw IEPathSpecifier(kRefused);
}

std::string TpsFileContainer::Expand(TComponent* component) const {
  // Comes first, so a file or container is refused even when no container is linked; for other
  // components that case gives an empty path.
  CheckUsable(component);
  return fileContainer_ != nullptr ? fileContainer_->DestinationDirectory() : std::string();
}

std::string TpsFileContainer::GetDescription() const {
  if (fileContainer_ == nullptr) return kUnknown;
  return "Path into which " + fileContainer_->DisplayName() + " will be installed";
}

std::string TpsFileContainer::GetShortName() const {
  if (fileContainer_ == nullptr) return kUnknown;
  return "<" + fileContainer_->DisplayName() + ">";
}

// On a clash the other component gives way: it is renamed from a nameClash base and this specifier
// takes the name asked for. While AfterConstruction is naming it, or without an owner, the name is
// set directly.
void TpsFileContainer::Rename(const std::string& name) {
  if (beingNamed_ || Owner() == nullptr) return SetName(name);
  TComponent* other = Owner()->FindComponent(name);
  if (other != nullptr && other != this)
    SetUniqueComponentName(other, "nameClash" + std::to_string(++clashCounter));
  SetName(name);
}

void TpsFileContainer::Loaded() {
  inherited::Loaded();
  if (fileContainer_ != nullptr && fileContainer_->ownPathSpecifier_ != this) {
    // A container may already have the specifier that AfterConstruction made, and the loaded one
    // takes its place. The old pointer is saved first because SetOwnPathSpecifier overwrites it.
    TpsFileContainer* other = fileContainer_->ownPathSpecifier_;
    fileContainer_->SetOwnPathSpecifier(this);
    if (other != nullptr) {
      // Unlinked before Free, so nothing the old specifier does while it is destroyed reaches the
      // container.
      other->fileContainer_ = nullptr;
      other->Free();
    }
  }
  NotifyDesignerModified(this);
}

void TpsFileContainer::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  // Storing this reference is what gives Loaded the container to attach to.
  Publish(this, list).Component("FileContainer", &TpsFileContainer::FileContainer,
                                &TpsFileContainer::SetFileContainer);
}

}  // namespace vantrell
