// File-related nodes: the base of every tree node that has an archive (file containers, groups,
// the install component, install files). A node knows where its archive lies (a path specifier
// plus a name), whether it is distributed through a net location, and how to fetch its archive
// from there into a local copy that later runs of the installation program find again.
//
// The net location is any component derived from TCustomNetLocation (system/
// cmp_TCustomNetLocation.h); the model uses only its login information, its fetch, its progress
// callback and the process-wide cancel flag.
//
// LocalFile: set by Download, by the registry lookup at load time (and, for containers, at
// install time and by their compress action). The value "LocalFile" under the installation
// record's key followed by the node's name keeps the local copy across runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "model/cmp_TInstallContainer.h"

namespace vantrell {

class TCustomNetLocation;

// (sender, file name, value A, bytes done, bytes total, value B): value A and value B are the net
// location's own (TCustomNetLocation: the transfer stage and the percent).
using TDownloadStatusEvent =
    std::function<void(TObject* sender, const std::string& fileName, int32_t valueA,
                       int64_t bytesDone, int64_t bytesTotal, int32_t valueB)>;

class TFileRelated : public TInstallObject {
  VANTRELL_CLASS(TFileRelated, TInstallObject)
 public:
  // ContainerInstalls, NetFile := true, no NetLocation; the default archive specifier is given in
  // the second creation step when the node was attached to the install component.
  explicit TFileRelated(TComponent* owner);

  // ---- Settings ----
  bool ArchiveSpecAssigned() const { return archiveSpecAssigned_; }
  bool ArchiveSpecDefaulted() const { return archiveSpecDefaulted_; }
  // Full path of the local copy of the archive fetched from the net location, or empty.
  const std::string& LocalFile() const { return localFile_; }
  void SetLocalFile(const std::string& path) { localFile_ = path; }
  // Compress into the existing archive instead of recreating it.
  bool AppendToArchive() const { return appendToArchive_; }
  void SetAppendToArchive(bool value) { appendToArchive_ = value; }
  // File information has been read from the archive.
  bool InfoRead() const { return infoRead_; }
  void SetInfoRead(bool value) { infoRead_ = value; }
  // Appended without a separator to the archive specifier's path; the whole path without one.
  const std::string& ArchiveName() const { return archiveName_; }
  TCustomPathSpecifier* ArchivePathSpecifier() const { return archivePathSpecifier_; }
  bool NetFile() const { return netFile_; }
  // The node's own net location, or null.
  TCustomNetLocation* NetLocation() const { return netLocation_; }

  TDownloadStatusEvent OnDownloadStatus;

  // ---- Virtual operations, in slot order ----
  // The progress callback given to the net location during this node's fetch:
  //  1. a TDownloadStatusParameter (value A, file name, total, done, percent; 0 % for a total of
  //     0); 2. OnDownloadStatus with this node as sender and the callback's own arguments;
  //  3. broadcast -988 with the parameter; 4. the Container's DoInformationEventControl with
  //     this node, 1014 and the parameter; 5. the parameter is destroyed (also on failure).
  virtual void DownloadStatus(TObject* sender, const std::string& fileName, int32_t valueA,
                              int64_t bytesDone, int64_t bytesTotal, int32_t valueB);
  // Fetches the node's archive "<Name>.1" from the net location into a fresh temporary file:
  //  1. a recorded local copy that still exists becomes LocalFile and nothing is fetched;
  //  2. no net location (GetNetLocation): Exception "Could not find a net install location for %s";
  //  3. incomplete login information: IEFileRelated "%s could not install itself because the
  //     TNetLocation component's properties, in the NetLocation property, have not been filled in"
  //     (own NetLocation) or "... because the LoginInformation property of the TInstall component
  //     has not been properly filled in";
  //  4. LocalFile := a reserved temporary name (CreateTempFileName, EAPIRoutines) with ".1";
  //  5. fetch with the progress callback pointed at DownloadStatus (errors of the fetch pass);
  //  6. afterwards, also on failure, the callback is cleared; when the transfer was cancelled
  //     (the net unit's cancel flag) LocalFile is deleted and emptied and EAIUserAbort raised; on
  //     any other failure too the reserved files are deleted and LocalFile emptied, so nothing that
  //     looks like a fetched archive is left or remembered;
  //  7. outside design time, RememberLocalFile(LocalFile).
  virtual void Download();
  // LocalFile is not blank, or GetLocalFile finds a copy (not stored).
  virtual bool IsDownloaded();
  // Writes "LocalFile" = path under the installation record's key + "\" + Name (created when
  // needed) when the name and the path are not blank and a record is in use; failures to write
  // are ignored.
  virtual void RememberLocalFile(const std::string& path);
  // While loading, stores. Otherwise an archive specifier that names the whole archive
  // (TpsContainerArchiveFile, TpsMainArchiveFile) makes the stored name empty.
  virtual void SetArchiveName(const std::string& value);
  // ArchiveSpecAssigned := true; when not loading and a specifier is given, its CheckUsable with
  // this node (IEPathSpecifier refuses; nothing changes then), and a specifier that names the
  // whole archive empties ArchiveName; stores it.
  virtual void SetArchivePathSpecifier(TCustomPathSpecifier* value);
  virtual void SetNetFile(bool value);
  // Stores; the node hears of the net location's destruction and then drops it (through this
  // setter).
  virtual void SetNetLocation(TCustomNetLocation* value);
  // The archive specifier's Expand for this node followed directly by ArchiveName (ArchiveName
  // alone without one), one trailing backslash removed. Install files override it.
  virtual std::string ArchiveFile();

  // ContainerAssigned; stop when unchanged; the Container setter of TInstallObject; stop while
  // loading; a new file-related container gives the TpsContainerArchiveFile specifier (stored
  // directly) and an empty ArchiveName; no container drops a TpsContainerArchiveFile specifier.
  void SetContainer(TInstallContainer* value) override;

  // ---- Net location and local copy ----
  // The own NetLocation; otherwise, for an install file with a Container, the container's when it
  // is a file container (null when it is not); for every other node the process net location
  // (InstallComponentLink.h). Null when there is none.
  TCustomNetLocation* GetNetLocation();
  // The recorded local copy ("LocalFile" under InstallRecordKey + "\" + Name, local machine)
  // when the name is not blank, the value is not blank and the file exists; otherwise empty.
  // Without an installation record in use (InstallRecordKey empty) there is none.
  std::string GetLocalFile();
  // The node's sub-path for files that go to the net location: the cleaned server directory of
  // the login information, or "FTP Root directory" / "HTTP Root directory" (protocol 0 / 1) when
  // it is blank, then "\" and the cleaned remote directory (CleanPathSegment). Raises
  // IEFileRel_NoNetLocation "Could not find a net install location for %s" without a net
  // location.
  std::string NetPath();

  // Publishes AppendToArchive, ArchiveName, ArchivePathSpecifier, NetFile and NetLocation.
  void DeclareProperties(TPropertyList& list) override;

 protected:
  // With ContainerDefaulted (attached to the install component at creation): the
  // TpsContainerArchiveFile specifier (stored directly), ArchiveSpecDefaulted, empty ArchiveName.
  void AfterConstruction() override;
  // A defaulted archive specifier the stored project did not set is dropped (through the setter);
  // the hook of TInstallObject; then a recorded local copy becomes LocalFile.
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  // The default of the stored NetFile property: what the class's constructor leaves (install files
  // answer false).
  virtual bool NetFileDefault() const { return true; }

  // Stores a specifier without the setter's check or mark.
  void StoreArchivePathSpecifier(TCustomPathSpecifier* specifier);
  void StoreArchiveName(const std::string& value) { archiveName_ = value; }

 private:
  bool archiveSpecAssigned_ = false;
  bool archiveSpecDefaulted_ = false;
  std::string localFile_;
  bool appendToArchive_ = false;
  bool infoRead_ = false;
  std::string archiveName_;
  TCustomPathSpecifier* archivePathSpecifier_ = nullptr;
  bool netFile_ = true;
  TCustomNetLocation* netLocation_ = nullptr;
};

// The registry value that keeps a node's local copy, under InstallRecordKey + "\" + the name.
inline constexpr const char* kLocalFileValue = "LocalFile";

}  // namespace vantrell
