// The install project tree: the base classes of every node, the node list, the design-time rules
// and the routine that finds the toolkit's product directory on a development machine.
//
// The tree is a tree of references, not of ownership. Every node is owned by its form or data
// module; a node lists its helpers (its children, in an order fixed by their registered types)
// and an install object names its Container (its parent). The root is the install component.
//
// Invariants:
//   - every TInstallContainer is in AllInstallContainers from its construction to its
//     destruction;
//   - a helper list never holds a node that has been destroyed: a departing node is taken out of
//     every helper list (and out of every InformationTarget and Container) while it is whole;
//   - helpers are ordered by RegisteredType, ascending; among helpers of one type the one added
//     last comes first; a helper of class "TINSTALLBDE" is put first whatever its type;
//   - no node is its own ancestor through Container references (AddHelper refuses the cycle).
//
// Creation has two steps (framework/Component.h): the constructors set the defaults; the design-
// time attachment to the install component, which asks the new node's RegisteredType, runs in
// AfterConstruction. Nodes are therefore made with Create<T>(owner) or through their class
// record, as a form reader does. Destruction takes the node out of the tree in
// BeforeDestruction (while it is whole); a node deleted without Free leaves it in its destructor.
//
// Setters distinguish loading from editing: while a stored project is read a setter only stores;
// otherwise it validates and derives further settings. Defaults given at creation are marked as
// defaulted and dropped after loading when the stored project did not set them, so a node read
// back keeps exactly its stored container and path specifier.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/Component.h"
#include "framework/Forms.h"
#include "framework/Lists.h"
#include "i18n/cmp_TTranslator.h"
#include "paths/cmp_TPathSpecifier.h"
#include "system/routines_API.h"

namespace vantrell {

// ---- Errors of the install tree -----------------------------------------------------------------

// Install tree misuse: helper index out of range, bad Comp call, blank helper, circular
// reference, class without a registered type.
class IEInstallContainer : public IException {
 public:
  using IException::IException;
};
// "Cannot add a blank entry to the TInstallContainerList object".
class IEContainerList : public IException {
 public:
  using IException::IException;
};
// "Cannot add a blank entry to the TCustomInstallFileList object".
class IECustomInstallFileList : public IException {
 public:
  using IException::IException;
};
// "Cannot find the the Vantrell directory on the VCL library search path".
class IENoVantrellPath : public IException {
 public:
  using IException::IException;
};
// A file-related node cannot install because its net location or login information is missing.
class IEFileRelated : public IException {
 public:
  using IException::IException;
};
// "Could not find a net install location for %s".
class IEFileRel_NoNetLocation : public IEFileRelated {
 public:
  using IEFileRelated::IEFileRelated;
};
// Install file failures (Parts of the install files and of installing one).
class IECustomInstallFile : public IException {
 public:
  using IException::IException;
};
// "There is already a file with the name :%s".
class IEfcDuplicateFile : public IEFileContainer {
 public:
  using IEFileContainer::IEFileContainer;
};
// IEInstallGroup is declared with the install groups (model/cmp_TCustomInstallGroup.h).

// ---- Types and process-wide state ---------------------------------------------------------------

class TInstallContainer;
class TFileContainer;
class TCustomInstallFile;

// Install variants 0..2 in an 8-bit set; a variant above 7 is in no set.
using TInstallVariants = TSet<uint8_t, 8>;
// The identifiers of the variants as stored forms write them: "ivVariant0" .. "ivVariant2".
const TIdentList& InstallVariantNames();
// The install variant that stands for every variant.
inline constexpr uint8_t kAllInstallVariants = 3;

// When set, every node behaves as at design time, and the product directory is looked for in
// the running program's own folder. Nothing in the library sets it; a design-time application
// (the project tool) does.
extern bool GlobalDesignMode;

// GlobalDesignMode, or else the component's designing state. False for null.
bool IsDesigning(const TComponent* component);

// True when the object is an instance of the registered class of that name or of a class derived
// from it; false when no such class is registered (for classes of units the caller cannot
// include).
bool IsInstanceOf(const TObject* object, std::string_view className);

// A list of nodes that does not own them.
class TInstallContainerList : public TList {
  VANTRELL_CLASS(TInstallContainerList, TList)
 public:
  TInstallContainer* Items(int32_t index) const { return ItemAs<TInstallContainer>(index); }
  // Raises IEContainerList "Cannot add a blank entry to the TInstallContainerList object" for
  // null; nothing changes then.
  int32_t Add(void* item) override;
  // Removes the first occurrence; absent is no error (-1).
  using TList::Remove;
};

// A list of install files that does not own them.
class TCustomInstallFileList : public TList {
  VANTRELL_CLASS(TCustomInstallFileList, TList)
 public:
  TCustomInstallFile* Items(int32_t index) const { return ItemAs<TCustomInstallFile>(index); }
  // Raises IECustomInstallFileList "Cannot add a blank entry to the TCustomInstallFileList
  // object" for null; nothing changes then.
  int32_t Add(void* item) override;
  using TList::Remove;
};

// Every TInstallContainer in existence, in order of construction. Created when the program starts,
// destroyed (and reset to null) when it ends.
extern TInstallContainerList* AllInstallContainers;

// The interface types a host application uses to look at a project tree (the file containers'
// reflect action hands each helper to the reflector; the install component holds a reflectee).
class IVtrlReflector {
 public:
  virtual ~IVtrlReflector() = default;
  virtual void Reflect(TInstallContainer* node) = 0;
};
class IVtrlReflectee : public IVtrlReflector {};

// ---- TInstallContainer --------------------------------------------------------------------------

class TInstallContainer : public TComponent {
  VANTRELL_CLASS(TInstallContainer, TComponent)
 public:
  // When the owner is a form or a data module, first creates the missing standard path
  // specifiers on it (so they come before the node in the owner's components, and in its stored
  // form); then sets the defaults and joins AllInstallContainers.
  explicit TInstallContainer(TComponent* owner);
  ~TInstallContainer() override;

  // ---- Settings ----
  // The container's InstallHelpers runs this node's Install (file-related nodes set it).
  bool ContainerInstalls() const { return containerInstalls_; }
  void SetContainerInstalls(bool value) { containerInstalls_ = value; }
  bool Include() const { return include_; }
  void SetInclude(bool value) { include_ = value; }
  bool Installed() const { return installed_; }
  void SetInstalled(bool value) { installed_ = value; }
  uint8_t InstallVariant() const { return installVariant_; }
  // When set, information events go to this helper only. Cleared when that node is destroyed.
  TInstallContainer* InformationTarget() const { return informationTarget_; }
  void SetInformationTarget(TInstallContainer* target) { informationTarget_ = target; }
  bool RecordUninstall() const { return recordUninstall_; }
  void SetRecordUninstall(bool value) { recordUninstall_ = value; }
  TWindowsVersions WindowsVersions() const { return windowsVersions_; }
  void SetWindowsVersions(TWindowsVersions value) { windowsVersions_ = value; }
  TInstallVariants InstallVariants() const { return installVariants_; }
  void SetInstallVariants(TInstallVariants value) { installVariants_ = value; }
  // Destination sub-path, appended without a separator to the specifier's directory: it starts
  // with a backslash when not empty ("\System").
  const std::string& Directory() const { return directory_; }
  TCustomPathSpecifier* DestPathSpecifier() const { return destPathSpecifier_; }
  bool PathSpecifierAssigned() const { return pathSpecifierAssigned_; }
  bool PathSpecifierDefaulted() const { return pathSpecifierDefaulted_; }

  TNotifyEvent OnAfterProcess;
  TNotifyEvent OnBeforeProcess;
  TNotifyEvent OnIncluded;

  // ---- Helpers ----
  int32_t HelperCount() const { return static_cast<int32_t>(helpers_.size()); }
  // Raises IEInstallContainer "Tried to reference a helper component in the following component:
  // %s. The following index was used: %d" for an index outside 0..HelperCount-1.
  TInstallContainer* Helpers(int32_t index) const;
  // The index-th (from 0) helper that is an instance of componentType or of a class derived from
  // it, in helper order. Raises IEInstallContainer "Bad call to the Comp procedure which returns a
  // TInstallObject for a TInstallContainer component. The parameters are probably reversed.
  // Index: %d, ComponentType: %d" when there is none.
  TInstallContainer* Comp(int32_t index, TClass componentType) const;
  int32_t CompCount(TClass componentType) const;
  // Frees every helper of the class, from the last helper to the first.
  void FreeComps(TClass componentType);

  // Calls itself on every helper, in order, then sets this node's InstallVariant.
  void SetInstallVariant(uint8_t variant);
  // Sends InformationEvent(sender, code, parameter) to the InformationTarget only when it is set
  // (and is a helper), else to every helper whose RegisteredType is 2000 or more; in helper order.
  void BroadcastInformation(TInstallContainer* sender, int32_t code, TObject* parameter);
  // Broadcasts -973 without a parameter.
  void HideInformationMessage();

  // ---- Virtual operations, in slot order ----
  // CompCount and Comp for TFileContainer.
  virtual int32_t FileContainerCount() const;
  virtual TFileContainer* FileContainers(int32_t index) const;
  // Stores the value (install files override it).
  virtual void SetDirectory(const std::string& value);
  // Sets PathSpecifierAssigned; when not loading and a specifier is given, calls its CheckUsable
  // with this node (which raises IEPathSpecifier to refuse; nothing changes then); stores it.
  virtual void SetDestPathSpecifier(TCustomPathSpecifier* value);
  // Told on every other node when `node` is destroyed: takes it out of the helpers and clears
  // InformationTarget when it is that node. TInstallObject also clears a Container that is it.
  virtual void ComponentRemoved(TInstallContainer* node);
  // Broadcasts -974 from this node with a TMessageParameter holding the text.
  virtual void ShowInformationMessage(const std::string& text);
  // A control event from a helper on its way up; no action at this level.
  virtual void DoInformationEventControl(TInstallContainer* sender, int32_t code,
                                         TObject* parameter);
  // An information event from the node's container; no action in the library's classes.
  virtual void InformationEvent(TInstallContainer* sender, int32_t code, TObject* parameter);
  // True for a class whose InformationEvent is the library's own no action and cannot be
  // overridden below it (it is final there): broadcasts pass such helpers over. False here.
  virtual bool IgnoresInformation() const { return false; }
  // The specifier's Expand for this node followed directly by Directory (Directory alone without
  // a specifier), one trailing backslash removed. Errors of Expand pass.
  virtual std::string DestinationDirectory();
  // The per-class helper order: groups 500, file containers and the install component 1000,
  // install files 2000. Raises IEInstallContainer "Class must declare a registered type" here.
  virtual int32_t RegisteredType() const;
  // Inserts the node into the helpers (see the top of this file). Raises IEInstallContainer
  // 1. "Cannot add a blank base helper component to %s" for null;
  // 2./3. "Circular reference" when the node is this one or one of this node's containers.
  // Nothing changes when it raises. A node already listed is not checked for.
  virtual void AddHelper(TInstallContainer* helper);
  // The install step:
  //  1. on a Windows version above 15 or outside WindowsVersions, Include := false (for good);
  //  2. OnBeforeProcess; 3. broadcast -990; 4. stop unless Include; 5. OnIncluded;
  //  6. broadcast -999; 7. stop unless the variant is 3 or in InstallVariants; 8. InstallHelpers;
  //  9. Installed := true; 10. with an install component and RecordUninstall,
  //  WriteUninstallEntries("\Software\Microsoft\Windows\CurrentVersion\Uninstall\" + product);
  //  11. OnAfterProcess; 12. broadcast -989.
  // EAbort in steps 2 to 12 ends the node quietly; other errors pass (EAPIRoutines from step 1).
  virtual void Install();
  // No action in the library.
  virtual void Uninstall();
  // Installed := true; then Install of each helper, in order, whose ContainerInstalls is set.
  virtual void InstallHelpers();
  // Include and (InstallVariant is 3 or in InstallVariants).
  virtual bool IsIncluded() const;
  // Completes after a restart what an earlier run could not; no action at this level.
  virtual void CompleteAfterReboot();
  // Takes the node out of the helpers; null or absent does nothing.
  virtual void RemoveHelper(TInstallContainer* helper);
  // Records the node under the product's uninstall key; no action at this level.
  virtual void WriteUninstallEntries(const std::string& key);

  // Publishes Include, RecordUninstall, WindowsVersions, InstallVariants, Directory,
  // DestPathSpecifier and InformationTarget.
  void DeclareProperties(TPropertyList& list) override;

 protected:
  // Post-load hook: a defaulted path specifier that the stored project did not set is dropped
  // (through the setter, while still loading).
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;
  void BeforeDestruction() override;

  // Stores a specifier without the setter's check or mark (defaults given by creation and by
  // container changes), asking to hear of its destruction.
  void StoreDestPathSpecifier(TCustomPathSpecifier* specifier);
  void StoreDirectory(const std::string& value) { directory_ = value; }
  void MarkPathSpecifierDefaulted() { pathSpecifierDefaulted_ = true; }
  // Asks `component` to tell this node when it is destroyed, also across owners.
  void Watch(TComponent* component);

 private:
  void LeaveTree();
  // True when `helper` is still among the helpers: without a look when they have not changed
  // since `changesSeen` (a value of helperChanges_).
  bool StillHelper(TInstallContainer* helper, uint64_t changesSeen) const;
  // The helpers whose RegisteredType is 2000 or more and that act on information events, in
  // helper order.
  std::shared_ptr<const std::vector<TInstallContainer*>> Receivers();

  bool containerInstalls_ = false;
  std::vector<TInstallContainer*> helpers_;
  uint64_t helperChanges_ = 0;  // moves with every change of helpers_
  std::shared_ptr<const std::vector<TInstallContainer*>> receivers_;
  uint64_t receiversOf_ = 0;  // the helperChanges_ receivers_ was made for
  bool include_ = true;
  bool installed_ = false;
  uint8_t installVariant_ = 0;
  TInstallContainer* informationTarget_ = nullptr;
  bool recordUninstall_ = true;
  TWindowsVersions windowsVersions_{wvWin95, wvWinNT4, wvWin2000, wvWin98, wvWinMe};
  std::string directory_;
  TCustomPathSpecifier* destPathSpecifier_ = nullptr;
  TInstallVariants installVariants_{0, 1, 2};
  bool pathSpecifierAssigned_ = false;
  bool pathSpecifierDefaulted_ = false;
  bool leftTree_ = false;
};

// ---- TInstallObject -----------------------------------------------------------------------------

class TInstallObject : public TInstallContainer {
  VANTRELL_CLASS(TInstallObject, TInstallContainer)
 public:
  explicit TInstallObject(TComponent* owner);

  // The node whose helper this object is (a file container or the install component here).
  TInstallContainer* Container() const { return container_; }
  bool ContainerAssigned() const { return containerAssigned_; }
  bool ContainerDefaulted() const { return containerDefaulted_; }

  // 1. ContainerAssigned := true; 2. stop when unchanged; 3. the new container's AddHelper (its
  // errors leave everything unchanged); 4. RemoveHelper of the old one; 5. store; 6. stop while
  // loading; 7. a new container gives the TpsContainerDestDir specifier and an empty Directory,
  // and no container drops a TpsContainerDestDir specifier. While loading, a cycle of container
  // references raises IEInstallContainer "Circular reference in the containers %s" naming them.
  virtual void SetContainer(TInstallContainer* value);

  // Does nothing while the install component runs an installation and this object's container
  // has not installed yet; otherwise the install step of TInstallContainer.
  void Install() override;
  // Also clears Container when it is the departing node.
  void ComponentRemoved(TInstallContainer* node) override;

  // Publishes Container.
  void DeclareProperties(TPropertyList& list) override;

 protected:
  // At design time with an install component: ContainerDefaulted, the install component's
  // AddHelper with this object, Container := the install component, the TpsContainerDestDir
  // specifier (stored directly), an empty Directory, PathSpecifierDefaulted.
  void AfterConstruction() override;
  // A defaulted container that the stored project did not set is dropped (through the setter);
  // then the hook of TInstallContainer.
  void Loaded() override;

  // Sets the mark as the setters of derived classes do before their own work.
  void MarkContainerAssigned() { containerAssigned_ = true; }

 private:
  TInstallContainer* container_ = nullptr;
  bool containerAssigned_ = false;
  bool containerDefaulted_ = false;
};

// ---- The product directory ----------------------------------------------------------------------

class VantrellInfo {
 public:
  // The directory of the toolkit on a development machine (where the loader program lies), without
  // a trailing backslash:
  //  1. candidates: with GlobalDesignMode the running program's folder; otherwise the fields of the
  //     current user's "\Software\Borland\Delphi\5.0\Library" value "Search Path" split at ";"
  //     (blank with raiseIfMissing: IENoVantrellPath);
  //  2. the local machine's "\Software\Borland\Delphi\5.0" value "RootDir";
  //  3. per candidate, its first "$(DELPHI)" and then its first "$(BCB)" replaced by RootDir: the
  //     first that holds the file "VTRKIT.TXT" is the answer;
  //  4. none: IENoVantrellPath "Cannot find the the Vantrell directory on the VCL library search
  //     path" with raiseIfMissing, otherwise an empty string.
  static std::string FindProductDirectory(bool raiseIfMissing);
};

// Where FindProductDirectory looks, for the tool that registers a product directory.
inline constexpr const char* kLibraryKey = "\\Software\\Borland\\Delphi\\5.0\\Library";
inline constexpr const char* kSearchPathValue = "Search Path";
inline constexpr const char* kRootDirKey = "\\Software\\Borland\\Delphi\\5.0";
inline constexpr const char* kRootDirValue = "RootDir";
inline constexpr const char* kProductMarkerFile = "VTRKIT.TXT";

}  // namespace vantrell
