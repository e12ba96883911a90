/*
 * Gives a file-related node its archive path, its net location and the local copy of its archive.
 * The archive path is the expanded specifier followed by the archive name, and the setters keep
 * the two consistent once loading is over. Download prefers a recorded copy; otherwise it fetches
 * into a temporary file and records that path in the registry, where GetLocalFile finds it again,
 * also when Loaded runs later. Progress of a fetch passes through DownloadStatus to the node's
 * handler, a broadcast and the Container.
 */
#include "model/cmp_TFileRelated.h"

#include <limits>

#include "model/InstallComponentLink.h"
#include "model/InstallEventParameters.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/cmp_TFileContainer.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "system/cmp_TCustomNetLocation.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_API.h"
#include "system/routines_Strings.h"

namespace vantrell {

VANTRELL_REGISTER_CLASS(TFileRelated);

namespace {

const char kNoNetLocation[] = "Could not find a net install location for %s";
const char kOwnLoginIncomplete[] =
    "%s could not install itself because the TNetLocation component's properties, in the "
    "NetLocation property, have not been filled in";
const char kInstallLoginIncomplete[] =
    "%s could not install itself because the LoginInformation property of the TInstall component "
    "has not been properly filled in";

// Specifiers that name the whole archive, so that a node using one has no archive name.
bool NamesWholeArchive(const TCustomPathSpecifier* specifier) {
  return specifier != nullptr &&
         (specifier->Is<TpsContainerArchiveFile>() || specifier->Is<TpsMainArchiveFile>());
}

TCustomPathSpecifier* StandardContainerArchiveFile() {
  if (StandardPathSpecifiers == nullptr) throw IEPathSpecifier("Could not find the path specifier");
  return StandardPathSpecifiers->FindInstance(TpsContainerArchiveFile::StaticClass());
}

// Saturates instead of wrapping: a total of 3,000,000,000 bytes becomes 2,147,483,647, where a
// plain cast would give a negative count.
int32_t Clamp32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

std::string LocalFileKey(const std::string& name) {
  return IncludeTrailingBackslash(InstallRecordKey) + name;
}

}  // namespace

TFileRelated::TFileRelated(TComponent* owner) : TInstallObject(owner) {
  SetContainerInstalls(true);
}

void TFileRelated::AfterConstruction() {
  inherited::AfterConstruction();
  if (!ContainerDefaulted()) return;
  // Stored directly, not through SetArchivePathSpecifier, so that archiveSpecAssigned_ stays unset
  // and Loaded can tell this default from a stored value.
  StoreArchivePathSpecifier(StandardContainerArchiveFile());
  archiveSpecDefaulted_ = true;
  archiveName_.clear();
}

void TFileRelated::Loaded() {
  // A default that loading did not overwrite is dropped, so a node stored without a specifier ends
  // up with none rather than with the one AfterConstruction gave it.
  if (archiveSpecDefaulted_ && !archiveSpecAssigned_) SetArchivePathSpecifier(nullptr);
  archiveSpecDefaulted_ = false;
  inherited::Loaded();
  const std::string local = GetLocalFile();
  if (!local.empty()) localFile_ = local;
}

void TFileRelated::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation != opRemove || component == nullptr) return;
  if (component == archivePathSpecifier_) archivePathSpecifier_ = nullptr;
  if (component == netLocation_) SetNetLocation(nullptr);
}

void TFileRelated::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  auto p = Publish(this, list);
  p.Boolean("AppendToArchive", &TFileRelated::AppendToArchive, &TFileRelated::SetAppendToArchive,
            false);
  p.String("ArchiveName", &TFileRelated::ArchiveName,
           [](TFileRelated* self, const std::string& v) { self->SetArchiveName(v); });
  p.Component("ArchivePathSpecifier", &TFileRelated::ArchivePathSpecifier,
              [](TFileRelated* self, TCustomPathSpecifier* v) {
                self->SetArchivePathSpecifier(v);
              });
  p.Boolean("NetFile", &TFileRelated::NetFile,
            [](TFileRelated* self, bool v) { self->SetNetFile(v); }, NetFileDefault());
  p.Component("NetLocation", &TFileRelated::NetLocation,
              [](TFileRelated* self, TCustomNetLocation* v) { self->SetNetLocation(v); });
}

// ---- Settings -----------------------------------------------------------------------------------

void TFileRelated::SetArchiveName(const std::string& value) {
  // While loading, the name is kept as it comes, because the specifier may still be the default or
  // arrive later. Afterwards a name is discarded if the specifier already names the archive file,
  // since ArchiveFile would append it to a complete path.
  if (!IsLoading() && NamesWholeArchive(archivePathSpecifier_)) {
    archiveName_.clear();
    return;
  }
  archiveName_ = value;
}

void TFileRelated::SetArchivePathSpecifier(TCustomPathSpecifier* value) {
  // Set for null as well, so an explicitly stored empty specifier counts as assigned.
  archiveSpecAssigned_ = true;
  if (!IsLoading() && value != nullptr) {
    // Checked before anything is stored: if this raises, the old specifier and the archive name
    // remain.
    value->CheckUsable(this);
    if (NamesWholeArchive(value)) archiveName_.clear();
  }
  StoreArchivePathSpecifier(value);
}

void TFileRelated::StoreArchivePathSpecifier(TCustomPathSpecifier* specifier) {
  archivePathSpecifier_ = specifier;
  Watch(specifier);
}

void TFileRelated::SetNetFile(bool value) { netFile_ = value; }

void TFileRelated::SetNetLocation(TCustomNetLocation* value) {
  netLocation_ = value;
  Watch(value);
}

std::string TFileRelated::ArchiveFile() {
  const std::string base =
      archivePathSpecifier_ != nullptr ? archivePathSpecifier_->Expand(this) : "";
  // No separator is inserted, so the expanded specifier has to end in a backslash: "C:\Setup\" and
  // "a.1" give "C:\Setup\a.1". With an empty name the result is "C:\Setup"; without a specifier it
  // is the bare name.
  return ExcludeTrailingBackslash(base + archiveName_);
}

void TFileRelated::SetContainer(TInstallContainer* value) {
  MarkContainerAssigned();
  if (value == Container()) return;
  inherited::SetContainer(value);
  if (IsLoading()) return;
  // Moving below another file-related node replaces any specifier and name set earlier, so the
  // container has to be set before them. Leaving all containers drops only the specifier that
  // refers to the container's archive; others stay.
  if (value != nullptr && value->Is<TFileRelated>()) {
    StoreArchivePathSpecifier(StandardContainerArchiveFile());
    archiveName_.clear();
  } else if (value == nullptr && archivePathSpecifier_ != nullptr &&
             archivePathSpecifier_->Is<TpsContainerArchiveFile>()) {
    StoreArchivePathSpecifier(nullptr);
  }
}

// ---- Net location and local copy ----------------------------------------------------------------

TCustomNetLocation* TFileRelated::GetNetLocation() {
  // The node's own location wins. An install file then asks its container, which answers with its
  // own location or ProcessNetLocation; containers further up are not asked. A file whose
  // container is no TFileContainer gets null, without falling back to ProcessNetLocation.
  if (netLocation_ != nullptr) return netLocation_;
  if (Is<TCustomInstallFile>() && Container() != nullptr) {
    auto* container = dynamic_cast<TFileContainer*>(Container());
    return container != nullptr ? container->GetNetLocation() : nullptr;
  }
  return ProcessNetLocation();
}

std::string TFileRelated::GetLocalFile() {
  // Without an installation record there is nowhere the copy was kept (and the key would be one
  // named like the node right below the root).
  if (IsBlank(Name()) || InstallRecordKey.empty()) return "";
  const std::string path = ReadRegistryString(rrLocalMachine, LocalFileKey(Name()), kLocalFileValue, "");
  // A record whose file has since been deleted counts as no copy, which makes Download fetch
  // again.
  if (IsBlank(path) || !platform::FileExists(path)) return "";
  return path;
}

void TFileRelated::RememberLocalFile(const std::string& path) {
  if (IsBlank(Name()) || IsBlank(path) || InstallRecordKey.empty()) return;
  try {
    WriteRegistryString(rrLocalMachine, LocalFileKey(Name()), kLocalFileValue, path);
  } catch (const EIRCannotWriteValue&) {
    // A later run fetches the archive again; nothing is lost but the time.
  }
}

bool TFileRelated::IsDownloaded() { return !IsBlank(localFile_) || !GetLocalFile().empty(); }

std::string TFileRelated::NetPath() {
  TCustomNetLocation* location = GetNetLocation();
  // Has a type of its own, unlike the plain Exception in Download, so that Compress can tolerate
  // just this case under coForceNetFilesLocal.
  if (location == nullptr) throw IEFileRel_NoNetLocation(kNoNetLocation, {Name()});
  const TLoginInformation* login = location->LoginInformation();
  std::string base;
  if (!IsBlank(login->Server()))
    base = CleanPathSegment(login->Server());
  else
    base = login->Protocol() == npHTTP ? "HTTP Root directory" : "FTP Root directory";
  return base + "\\" + CleanPathSegment(login->RemoteDirectory());
}

void TFileRelated::DownloadStatus(TObject*, const std::string& fileName, int32_t valueA,
                                  int64_t bytesDone, int64_t bytesTotal, int32_t valueB) {
  // The parameter takes the total before the bytes done, the reverse of the handler's order. Only
  // its counts are clamped; OnDownloadStatus gets the full 64-bit values. It lives on the stack,
  // so receivers must not keep it beyond the call.
  TDownloadStatusParameter parameter(valueA, fileName, Clamp32(bytesTotal), Clamp32(bytesDone));
  if (OnDownloadStatus) OnDownloadStatus(this, fileName, valueA, bytesDone, bytesTotal, valueB);
  BroadcastInformation(this, kInfoDownloadStatus, &parameter);
  if (Container() != nullptr)
    Container()->DoInformationEventControl(this, kControlDownloadStatus, &parameter);
}

void TFileRelated::Download() {
  const std::string recorded = GetLocalFile();
  if (!recorded.empty()) {
    localFile_ = recorded;
    return;
  }
  TCustomNetLocation* location = GetNetLocation();
  if (location == nullptr) throw Exception(Format(kNoNetLocation, {Name()}));
  // The message depends on whose login is incomplete: the node's own location or an inherited one.
  if (!location->LoginInformation()->IsComplete())
    throw IEFileRelated(netLocation_ != nullptr ? kOwnLoginIncomplete : kInstallLoginIncomplete,
                        {Name()});
  const std::string reserved = CreateTempFileName(true);
  localFile_ = platform::ChangeFileExt(reserved, ".1");
  // Neither the reserved name nor a half-written archive may stay behind looking like a fetched
  // copy: a later IsDownloaded would take a non-blank LocalFile for one.
  auto discard = [&] {
    platform::DeleteFile(localFile_);
    platform::DeleteFile(reserved);
    localFile_.clear();
  };
  // The lambda captures this node, while the location may serve other nodes too. The handler is
  // therefore cleared on both the failing and the normal way out, or a later fetch would report
  // through this node.
  location->OnProgress = [this](TObject* sender, const std::string& fileName, int32_t stage,
                                int64_t done, int64_t total, int32_t percent) {
    DownloadStatus(sender, fileName, stage, done, total, percent);
  };
  try {
    // The remote name comes from the component name: a node called Files1 fetches "Files1.1", so
    // renaming it changes what is requested.
    location->Fetch(Name() + ".1", localFile_);
  } catch (...) {
    location->OnProgress = nullptr;
    discard();
    // A cancelled transfer surfaces as EAIUserAbort, whatever exception the fetch raised.
    if (NetTransferCancelled()) throw EAIUserAbort();
    throw;
  }
  location->OnProgress = nullptr;
  // Fetch can also return normally after a cancel, and that file must not be recorded as a
  // finished copy.
  if (NetTransferCancelled()) {
    discard();
    throw EAIUserAbort();
  }
  // At design time the copy serves this instance only and leaves no registry record.
  if (!vantrell::IsDesigning(this)) RememberLocalFile(localFile_);
}

}  // namespace vantrell
