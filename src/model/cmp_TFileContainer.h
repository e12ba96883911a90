// File containers: file-related nodes whose helpers are install files and further containers.
// A container runs the project's bulk actions over its subtree: Compress packs the files into
// archives (the distribution build), InstallHelpers installs them, Copy copies them straight from
// their sources. It keeps byte totals for progress and handles the control events its files
// raise (DoInformationEventControl). Every container gets a path specifier of its own
// (TpsFileContainer) through which other nodes can name the directory it installs into. Install
// groups and the install component derive from it.
//
// States: CurrentAction is 0 (none), 1 compress, 2 install, 3 copy or 4 reflect only while that
// action runs; it is 0 again when the action ends, also by an error. While it is 0 control events
// are ignored and not passed on. TotalBytes and ProcessedBytes are reset at the start of every
// action; file events raise ProcessedBytes.
//
// Compress is all or nothing on disk: an error anywhere in the subtree puts every archive the
// compression touched back as it stood (TCompressJournal), and every item's archive settings are
// those it had before the call, whatever happened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "framework/Sets.h"
#include "model/InstallEventParameters.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/cmp_TFileRelated.h"
#include "paths/cmp_TPathSpecifier.h"

namespace vantrell {

class TpsFileContainer;

// The bits of the set passed to Compress.
enum TCompressOption : uint8_t {
  // Bit 0 is unnamed and has no effect here.
  coRelocateArchives = 1,  // an item with an archive of its own goes below this container's
                           // archive directory
  // Bit 2 is unnamed: no effect here, passed on to sub-containers.
  coForceNetFilesLocal = 3,  // no file is a net file; a missing net location is tolerated
  coForceFilesNet = 4,       // every install file is a net file
  coIncludeAll = 5,          // excluded items are compressed too, and totals count them
};
using TCompressOptions = TSet<TCompressOption, 8>;

// (the install file, percent of the file, percent of the container)
using TFileStatusEvent =
    std::function<void(TObject* Sender, int32_t FilePercent, int32_t ContainerPercent)>;
// (the install file, disk number, directory of that disk file, which the handler may change)
using TNewDiskEvent = std::function<void(TObject* Sender, int32_t DiskNumber, std::string& Path)>;
using TInstallDoneEvent = std::function<void(TObject* Sender, bool Aborted)>;

class TFileContainer : public TFileRelated {
  VANTRELL_CLASS(TFileContainer, TFileRelated)
 public:
  explicit TFileContainer(TComponent* owner);
  ~TFileContainer() override;

  // ---- settings and state ----------------------------------------------------------------------
  int32_t TotalBytes() const { return totalBytes_; }
  void SetTotalBytes(int32_t value) { totalBytes_ = value; }
  int32_t ProcessedBytes() const { return processedBytes_; }
  void SetProcessedBytes(int32_t value) { processedBytes_ = value; }
  // round(ContainerDone / TotalBytes * 100), halves to even; 0 when TotalBytes is 0.
  int32_t ContainerPercent(int64_t containerDone) const;
  const std::string& DisplayName() const { return displayName_; }
  void SetDisplayName(const std::string& value) { displayName_ = value; }
  uint8_t CurrentAction() const { return currentAction_; }
  void SetCurrentAction(uint8_t value) { currentAction_ = value; }
  bool ReportInstallDone() const { return reportInstallDone_; }
  void SetReportInstallDone(bool value) { reportInstallDone_ = value; }
  // The container's own specifier; null once it is destroyed.
  TpsFileContainer* OwnPathSpecifier() const { return ownPathSpecifier_; }

  TFileStatusEvent OnFileStatus;
  TNewDiskEvent OnNewDisk;
  TNotifyEvent OnBeforeFileWrite;
  TInstallDoneEvent OnInstallDone;
  TNotifyEvent OnInstallFiles;

  // ---- files ----------------------------------------------------------------------------------
  int32_t FileCount() const;
  TCustomInstallFile* Files(int32_t index) const;
  // The first install file (direct helper) whose source directory with a trailing backslash and
  // source name equal `path` without regard to case, or null. Constant time when there is none.
  TCustomInstallFile* FindFile(const std::string& path) const;
  // Some install file has NetFile set.
  bool HasNetFiles() const;

  int32_t RegisteredType() const override { return 1000; }

  // ---- virtual operations, in slot order -------------------------------------------------------
  // True; the install component answers false and gets no TpsFileContainer.
  virtual bool WantsOwnPathSpecifier() const { return true; }
  // Keeps the parameter's Path; with OnNewDisk, lets it change the path and marks the file's
  // request answered (its Tag := 1); stores the path back. Broadcast happens in the dispatch.
  virtual void NewDisk(TCustomInstallFile* file, TDiskParameter* disk);
  // OnBeforeFileWrite with the file; broadcast -997 with the file.
  virtual void BeforeFileWrite(TCustomInstallFile* file);
  // OnFileStatus with the file, Percent and ContainerPercent; broadcast -998 with the parameter.
  virtual void FileStatus(TCustomInstallFile* file, TFileStatusParameter* status);
  // Sizes of the install files counted (all, or IsIncluded), plus with recurse TotalSize of the
  // counted file-container helpers. Sums wrap as the signed 32-bit fields do.
  virtual int32_t SumFileSizes(bool all, bool recurse);  // NOLINT(bare-bools): the published slot
  // 1 Compress with no options, 2 Install, 3 Copy, 4 Reflect; CurrentAction is 0 afterwards.
  virtual void DoAction(int32_t action);
  // Installs the subtree without archives, each file copied from its source:
  //  1. CurrentAction 3, closed by 0 and broadcast -996 whatever happens; 2. OnBeforeProcess,
  //  stop unless Include; 3. 1012 to the Container; 4. ReadSourceFileInformation, TotalBytes :=
  //  TotalSize(false), ProcessedBytes := 0; 5. every file's CopyToDestination, then every
  //  sub-container's Copy; 6. OnAfterProcess, 1013 to the Container.
  virtual void Copy();
  // Destroys the container's own install files (not its sub-containers).
  virtual void ClearFiles();
  // Packs the subtree into archives. Raises (steps of the operation):
  //  1. IEFileContainer "Cannot pass both coForceNetFilesLocal and coForceFilesNet to Compress";
  //  5. what ReadFileInfo raises for a source that cannot be opened;
  //  6. IEFileRel_NoNetLocation from NetPath (tolerated with coForceNetFilesLocal);
  //  7./8. IEFileContainer "%s cannot delete the archive file %s" for an old archive or staging
  //     archive that cannot be removed;
  //  9. what the items' Compress and CompressFile raise (the engine's errors among them).
  // Whatever happens: every item's AppendToArchive, ArchivePathSpecifier, ArchiveName and Include
  // are restored, CurrentAction is 0, -996 is broadcast, and on an error every archive is as it
  // stood before the call.
  virtual void Compress(TCompressOptions options);
  // Compressed sizes of the counted files and sub-containers, as SumFileSizes counts.
  virtual int32_t CompressedTotal(bool all);
  // The recorded local copy of the archive. Raises IEFileContainer "%s has not yet downloaded the
  // archive file and therefore cannot retrieve the path of the archive file" when there is none.
  virtual std::string DownloadedArchive();
  virtual int32_t OwnFilesSize(bool all);
  virtual int32_t TotalSize(bool all);
  // Under the hourglass: every file's ReadInfoFromArchive, then every sub-container's
  // ReadFileInformation; then InfoRead. The cursor is restored also on failure.
  virtual void ReadFileInformation();
  // Under the hourglass: every file's ReadFileInfo, then every sub-container's.
  virtual void ReadSourceFileInformation();
  // False with DistributeType 0; otherwise some included net file without a NetLocation of its
  // own (no install component counts as DistributeType 2).
  virtual bool NeedsArchiveDownload();

  // Acts on the control events of the subtree and passes each one on (see the .cpp file for the
  // codes). Nothing happens, and nothing goes higher, while CurrentAction is 0. Raises
  // IEFileContainer before anything is changed or passed on when the parameter does not fit the
  // code: "%s got a nil PO parameter", "DoInformationEventControl parameter is not TInstallFile",
  // "DoInformationEventControl--PO is not a TList object", "DoInformationEventControl--Not
  // engouh parameters for status event", "DoInformationEventControl says bad first parameter",
  // "DoInformationEventControl says bad second parameter", "DoInformationEventControl says bad %d
  // parameter", "The PO object passed to %s is not a TDownloadStatusParameter object".
  void DoInformationEventControl(TInstallContainer* sender, int32_t code,
                                 TObject* parameter) override;
  // Installs the subtree (called by Install once the container is included):
  //  1. CurrentAction 2, the hourglass; 2. a recorded local copy becomes LocalFile;
  //  3. ReadFileInformation, broadcast -992, 1012 to the Container; 4. TotalBytes :=
  //  TotalSize(false), ProcessedBytes := 0; 5. OnInstallFiles; 6. the helpers install;
  //  7. 1013 to the Container; 8. finally: the cursor back, broadcast -996, OnInstallDone with
  //  whether the shared engine's Abort is set (when ReportInstallDone), CurrentAction 0.
  void InstallHelpers() override;
  // Hands each helper in order to the reflector a host registered (SetReflector); without one
  // nothing happens.
  virtual void Reflect();

  // The duplicate index of FindFile follows the helper list.
  void AddHelper(TInstallContainer* helper) override;
  void RemoveHelper(TInstallContainer* helper) override;
  void ComponentRemoved(TInstallContainer* node) override;

  // DisplayName, ReportInstallDone, OwnPathSpecifier after the properties of TFileRelated.
  void DeclareProperties(TPropertyList& list) override;

  // The host application's reflector for Reflect (none by default).
  static void SetReflector(IVtrlReflector* value);

 protected:
  // Creates the own path specifier when WantsOwnPathSpecifier, and tells a form's designer.
  void AfterConstruction() override;
  void BeforeDestruction() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TCustomInstallFile;
  friend class TpsFileContainer;
  void SetOwnPathSpecifier(TpsFileContainer* specifier);
  // The index of FindFile follows the helper list: how often each file is listed, under which
  // source key, and how many listed files have each key. A file tells the containers that list it
  // when its source changes, and when it is destroyed; a container destroyed tells its files.
  struct Listing {
    TCustomInstallFile* file = nullptr;
    std::string key;
    int32_t count = 0;
  };
  void IndexFile(TCustomInstallFile* file);
  // Takes up to `n` listings of the file out of the index.
  void UnindexFile(TCustomInstallFile* file, int32_t n);
  void SourceChanged(TCustomInstallFile* file, const std::string& newKey);
  void ForgetFile(TCustomInstallFile* file);
  void ForgetAllFiles();
  // The passing on of a control event to the Container, when there is one.
  void PassUp(int32_t code, TObject* parameter);
  void CountFileDone(TCustomInstallFile* file);
  void CompressItem(TFileRelated* item, TCompressOptions options, const std::string& directory);

  int32_t totalBytes_ = 0;
  int32_t processedBytes_ = 0;
  std::string displayName_;
  uint8_t currentAction_ = 0;
  bool reportInstallDone_ = true;
  TpsFileContainer* ownPathSpecifier_ = nullptr;
  // By the file as a node, so that a departing node of any class can be looked up.
  std::unordered_map<const TInstallContainer*, Listing> listings_;
  std::unordered_map<std::string, int32_t> sourceCount_;
};

// The path specifier of one file container: the directory into which that container installs.
// Other install objects (not containers, groups or files) may use it.
class TpsFileContainer : public TCustomPathSpecifier {
  VANTRELL_CLASS(TpsFileContainer, TCustomPathSpecifier)
 public:
  explicit TpsFileContainer(TComponent* owner);
  ~TpsFileContainer() override;

  TFileContainer* FileContainer() const { return fileContainer_; }
  void SetFileContainer(TFileContainer* value);
  bool BeingNamed() const { return beingNamed_; }

  // A file container, group or install file is refused with IEPathSpecifier "A file container
  // cannot reference another file container or group".
  void CheckUsable(TComponent* component) const override;
  // CheckUsable, then the container's DestinationDirectory ("" without one).
  std::string Expand(TComponent* component) const override;
  std::string GetDescription() const override;
  std::string GetShortName() const override;

  // While being named by its container, the name is set plainly. Otherwise a name that another
  // component of the owner bears is taken from that one, which becomes "<name>Clash<n>" (n a
  // process-wide counter from 1).
  void Rename(const std::string& name);

  // FileContainer.
  void DeclareProperties(TPropertyList& list) override;

 protected:
  // A stored specifier replaces the one its container made when it was created.
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TFileContainer;
  TFileContainer* fileContainer_ = nullptr;
  bool beingNamed_ = false;
};

}  // namespace vantrell
