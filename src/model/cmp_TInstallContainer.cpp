/*
 * Builds and runs the tree of install nodes. AddHelper, SetContainer and ComponentRemoved keep the
 * parent's helper list and the child's Container reference in step, and the process-wide node list
 * lets a departing node reach the others that may still point at it. Install works down the tree
 * through InstallHelpers, while BroadcastInformation hands events from a node to its helpers. Both
 * tolerate helpers that vanish midway by comparing the change counter of the helper list, so code
 * that alters that list has to move the counter. Design-time defaults are attached in
 * AfterConstruction and dropped again in Loaded when the stored project did not set them.
 */
#include "model/cmp_TInstallContainer.h"

#include <algorithm>
#include <cstdint>

#include "framework/StoredForms.h"
#include "model/InstallComponentLink.h"
#include "model/InstallEventParameters.h"
#include "model/cmp_TFileContainer.h"
#include "model/cmp_TFileRelated.h"
#include "model/cmp_TPathSpecifier_Tree.h"
#include "platform/FileUtils.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_Strings.h"

namespace vantrell {

VANTRELL_REGISTER_CLASS(TInstallContainer);
VANTRELL_REGISTER_CLASS(TInstallObject);

bool GlobalDesignMode = false;
TInstallContainerList* AllInstallContainers = nullptr;

namespace {

const char kNoRegisteredType[] = "Class must declare a registered type";
const char kHelperIndex[] =
    "Tried to reference a helper component in the following component: %s. The following index "
    "was used: %d";
const char kBadComp[] =
    "Bad call to the Comp procedure which returns a TInstallObject for a TInstallContainer "
    "component. The parameters are probably reversed. Index: %d, ComponentType: %d";
const char kBlankHelper[] = "Cannot add a blank base helper component to %s";
const char kCircular[] = "Circular reference";
const char kCircularWhileLoading[] = "Circular reference in the containers %s";
const char kBlankContainerEntry[] = "Cannot add a blank entry to the TInstallContainerList object";
const char kBlankFileEntry[] = "Cannot add a blank entry to the TCustomInstallFileList object";
const char kNoProductDirectory[] =
    "Cannot find the the Vantrell directory on the VCL library search path";
const char kUninstallKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The node list lives from start-up to shut-down; nodes that outlive it (forms freed by other
// shut-down code) find it null and skip it.
struct InstallContainerUnit {
  InstallContainerUnit() { AllInstallContainers = new TInstallContainerList; }
  ~InstallContainerUnit() {
    delete AllInstallContainers;
    AllInstallContainers = nullptr;
  }
};
// Its constructor fills AllInstallContainers during static initialization, replacing the null set
// above. A node built before that moment finds null and is not listed.
const InstallContainerUnit unit;

// The owner, after the missing standard specifiers were made on it: they must come before the
// node among the owner's components, so this runs before the node joins its owner.
TComponent* WithStandardSpecifiers(TComponent* owner) {
  if (IsFormOrDataModule(owner) && StandardPathSpecifiers != nullptr)
    StandardPathSpecifiers->CreateStandardSpecifiers(owner, true);
  return owner;
}

// Raises instead of returning null when the specifier registry does not exist. Callers store the
// result directly, without the CheckUsable call of the setter.
TCustomPathSpecifier* StandardInstanceOf(TClass cls) {
  if (StandardPathSpecifiers == nullptr) throw IEPathSpecifier("Could not find the path specifier");
  return StandardPathSpecifiers->FindInstance(cls);
}

}  // namespace

// A name's position is its variant number, so the eight names cover the eight values a
// TInstallVariants set can hold, although the default set has just 0, 1 and 2. Being a local
// static, the list is ready whenever it is first asked for.
const TIdentList& InstallVariantNames() {
  static const TIdentList names = {"ivVariant0", "ivVariant1", "ivVariant2", "ivVariant3",
                                   "ivVariant4", "ivVariant5", "ivVariant6", "ivVariant7"};
  return names;
}

bool IsDesigning(const TComponent* component) {
  // Tested before the pointer, so with the global switch on even a null component counts as
  // designing.
  if (GlobalDesignMode) return true;
  return component != nullptr && component->IsDesigning();
}

bool IsInstanceOf(const TObject* object, std::string_view className) {
  if (object == nullptr) return false;
  const TClass cls = GetClass(className);
  return cls != nullptr && object->InheritsFrom(cls);
}

// ---- Lists --------------------------------------------------------------------------------------

int32_t TInstallContainerList::Add(void* item) {
  if (item == nullptr) throw IEContainerList(kBlankContainerEntry);
  return inherited::Add(item);
}

int32_t TCustomInstallFileList::Add(void* item) {
  if (item == nullptr) throw IECustomInstallFileList(kBlankFileEntry);
  return inherited::Add(item);
}

// ---- TInstallContainer: life --------------------------------------------------------------------

TInstallContainer::TInstallContainer(TComponent* owner)
    : TComponent(WithStandardSpecifiers(owner)) {
  if (AllInstallContainers != nullptr) AllInstallContainers->Add(this);
}

TInstallContainer::~TInstallContainer() {
  // Freed without Free (deleted or on the stack): leave the tree now, with what is left of it.
  LeaveTree();
  if (AllInstallContainers != nullptr) AllInstallContainers->Remove(this);
}

void TInstallContainer::BeforeDestruction() {
  inherited::BeforeDestruction();
  LeaveTree();
}

void TInstallContainer::LeaveTree() {
  // A node released with Free comes here from BeforeDestruction and again from the destructor; the
  // flag turns the second call into a no-op.
  if (leftTree_) return;
  leftTree_ = true;
  // From the last node to the first; a handler may free nodes, so the bound is checked each time.
  if (AllInstallContainers != nullptr)
    for (int32_t i = AllInstallContainers->Count() - 1; i >= 0; --i) {
      // A removal shifts later nodes down, so a node may be told twice but is not missed: with A,
      // B, C, D, if D frees A at index 3, index 2 is D again. ComponentRemoved must therefore bear
      // a repeated call.
      if (i >= AllInstallContainers->Count()) continue;
      TInstallContainer* other = AllInstallContainers->Items(i);
      if (other != this) other->ComponentRemoved(this);
    }
  // The helpers are not freed here, since the tree does not own them. The install objects among
  // them cleared their Container when the loop above called their ComponentRemoved.
  helpers_.clear();
  ++helperChanges_;
}

void TInstallContainer::Watch(TComponent* component) {
  if (component != nullptr && component != this) FreeNotification(component);
}

void TInstallContainer::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  // Earlier specifiers stay watched after being replaced, so the departing component is compared
  // with the current one before the pointer is cleared.
  if (operation == opRemove && component != nullptr && component == destPathSpecifier_)
    destPathSpecifier_ = nullptr;
}

void TInstallContainer::Loaded() {
  // Has to come before the inherited hook, while the node still counts as loading. The assigned
  // mark tells a specifier read from the project, which stays, from one given at creation, which
  // goes.
  if (pathSpecifierDefaulted_ && !pathSpecifierAssigned_) SetDestPathSpecifier(nullptr);
  pathSpecifierDefaulted_ = false;
  inherited::Loaded();
}

void TInstallContainer::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  auto p = Publish(this, list);
  // The last argument of these declarations repeats the member's initial value from the class.
  // Change the two together, or a property left at its default would no longer match what the
  // constructor sets.
  p.Boolean("Include", &TInstallContainer::Include, &TInstallContainer::SetInclude, true);
  p.Boolean("RecordUninstall", &TInstallContainer::RecordUninstall,
            &TInstallContainer::SetRecordUninstall, true);
  p.Set("WindowsVersions", &TInstallContainer::WindowsVersions,
        &TInstallContainer::SetWindowsVersions, WindowsVersionNames(),
        TWindowsVersions{wvWin95, wvWinNT4, wvWin2000, wvWin98, wvWinMe});
  p.Set("InstallVariants", &TInstallContainer::InstallVariants,
        &TInstallContainer::SetInstallVariants, InstallVariantNames(), TInstallVariants{0, 1, 2});
  p.String("Directory", &TInstallContainer::Directory,
           [](TInstallContainer* self, const std::string& v) { self->SetDirectory(v); });
  p.Component("DestPathSpecifier", &TInstallContainer::DestPathSpecifier,
              [](TInstallContainer* self, TCustomPathSpecifier* v) {
                self->SetDestPathSpecifier(v);
              });
  p.Component("InformationTarget", &TInstallContainer::InformationTarget,
              &TInstallContainer::SetInformationTarget);
}

// ---- TInstallContainer: helpers -----------------------------------------------------------------

TInstallContainer* TInstallContainer::Helpers(int32_t index) const {
  if (index < 0 || index >= HelperCount())
    throw IEInstallContainer(kHelperIndex, {Name(), index});
  return helpers_[static_cast<size_t>(index)];
}

TInstallContainer* TInstallContainer::Comp(int32_t index, TClass componentType) const {
  // Counts matching helpers only, since the type test comes first. With a group, container A and
  // container B, index 1 for file containers skips the group, passes A with seen at 0 and returns
  // B with seen at 1. A null type, a negative index or one past the last match falls through to
  // the exception.
  int32_t seen = 0;
  if (componentType != nullptr && index >= 0)
    for (TInstallContainer* helper : helpers_)
      if (helper->InheritsFrom(componentType) && seen++ == index) return helper;
  // The class reference goes in as the number it is, as the message has always shown it.
  throw IEInstallContainer(kBadComp,
                           {index, static_cast<long long>(reinterpret_cast<intptr_t>(componentType))});
}

// Gives the upper bound for Comp: valid indexes run from 0 to this count less one. A null type
// counts as 0 here, whereas Comp raises for it.
int32_t TInstallContainer::CompCount(TClass componentType) const {
  if (componentType == nullptr) return 0;
  return static_cast<int32_t>(std::count_if(helpers_.begin(), helpers_.end(), [&](auto* h) {
    return h->InheritsFrom(componentType);
  }));
}

void TInstallContainer::FreeComps(TClass componentType) {
  if (componentType == nullptr) return;
  // Each one freed leaves the helper list through ComponentRemoved; look again every time.
  for (int32_t i = HelperCount() - 1; i >= 0; --i) {
    // Freeing one helper can take others with it. If three match and freeing the last also removes
    // the second, index 1 is past the end and is skipped, and index 0 is still handled.
    if (i >= HelperCount()) continue;
    TInstallContainer* helper = helpers_[static_cast<size_t>(i)];
    if (helper->InheritsFrom(componentType)) helper->Free();
  }
}

int32_t TInstallContainer::FileContainerCount() const {
  return CompCount(TFileContainer::StaticClass());
}

TFileContainer* TInstallContainer::FileContainers(int32_t index) const {
  return static_cast<TFileContainer*>(Comp(index, TFileContainer::StaticClass()));
}

void TInstallContainer::AddHelper(TInstallContainer* helper) {
  if (helper == nullptr) throw IEInstallContainer(kBlankHelper, {Name()});
  if (helper == this) throw IEInstallContainer(kCircular);
  // Climbs from this node through the Container references. If A holds B and B holds C, adding A
  // to C meets B and then A, and is refused. A node that is not a TInstallObject has no Container
  // and ends the climb.
  for (TInstallContainer* node = this; node != nullptr;) {
    auto* object = dynamic_cast<TInstallObject*>(node);
    if (object == nullptr) break;
    node = object->Container();
    if (node == helper) throw IEInstallContainer(kCircular);
    // A cycle already among the ancestors (a project being read) must not hang the walk.
    if (node == this) break;
  }
  // Asked before the list is touched, because the base class raises here; a helper without a
  // registered type is thus refused with nothing changed.
  const int32_t type = helper->RegisteredType();
  // Stops at the first helper of an equal or higher type. Adding a 1000 to 500, 1000, 2000 inserts
  // at index 1, ahead of the older 1000.
  auto at = std::find_if(helpers_.begin(), helpers_.end(),
                         [&](TInstallContainer* h) { return h->RegisteredType() >= type; });
  if (helper->ClassNameIs("TINSTALLBDE")) at = helpers_.begin();
  helpers_.insert(at, helper);
  // StillHelper and Receivers trust this counter to notice a changed list. A change that did not
  // move it would let a broadcast call a helper that is already gone.
  ++helperChanges_;
}

// Takes out one occurrence and moves the counter only when something was removed, so a fruitless
// call does not discard the cached receivers.
void TInstallContainer::RemoveHelper(TInstallContainer* helper) {
  if (helper == nullptr) return;
  auto it = std::find(helpers_.begin(), helpers_.end(), helper);
  if (it != helpers_.end()) {
    helpers_.erase(it);
    ++helperChanges_;
  }
}

// Erases every occurrence of the node, unlike RemoveHelper, because AddHelper does not refuse one
// already listed. Calling it for an unknown node changes nothing.
void TInstallContainer::ComponentRemoved(TInstallContainer* node) {
  // Every departing node leaves the list, not only install objects: a plain container that was
  // added as a helper would otherwise stay behind as a dangling reference.
  const auto gone = std::remove(helpers_.begin(), helpers_.end(), node);
  if (gone != helpers_.end()) {
    helpers_.erase(gone, helpers_.end());
    ++helperChanges_;
  }
  // With the target cleared, later broadcasts go back to the general receivers.
  if (informationTarget_ == node) informationTarget_ = nullptr;
}

// ---- TInstallContainer: operations --------------------------------------------------------------

void TInstallContainer::SetDirectory(const std::string& value) { directory_ = value; }

void TInstallContainer::SetDestPathSpecifier(TCustomPathSpecifier* value) {
  // Set even for null and even when CheckUsable then refuses; the stored specifier stays as it was
  // in that case. Loaded reads this mark to decide whether a default may be dropped.
  pathSpecifierAssigned_ = true;
  if (!IsLoading() && value != nullptr) value->CheckUsable(this);
  StoreDestPathSpecifier(value);
}

void TInstallContainer::StoreDestPathSpecifier(TCustomPathSpecifier* specifier) {
  destPathSpecifier_ = specifier;
  Watch(specifier);
}

std::string TInstallContainer::DestinationDirectory() {
  // An Expand result of "C:\App" with Directory "\System" gives "C:\App\System". No separator is
  // inserted, so Directory has to bring its own leading backslash.
  const std::string base = destPathSpecifier_ != nullptr ? destPathSpecifier_->Expand(this) : "";
  return ExcludeTrailingBackslash(base + directory_);
}

int32_t TInstallContainer::RegisteredType() const { throw IEInstallContainer(kNoRegisteredType); }

// With the default set, variant 1 passes and variant 5 does not, while 3 passes whatever the set
// holds. The Windows version counts only after Install has switched Include off for it.
bool TInstallContainer::IsIncluded() const {
  return include_ && (installVariant_ == kAllInstallVariants ||
                      installVariants_.Contains(installVariant_));
}

void TInstallContainer::SetInstallVariant(uint8_t variant) {
  // Recursive, so the whole subtree below a helper is set before this node is. It ends because
  // AddHelper keeps cycles out of the tree.
  for (size_t i = 0; i < helpers_.size(); ++i) helpers_[i]->SetInstallVariant(variant);
  installVariant_ = variant;
}

bool TInstallContainer::StillHelper(TInstallContainer* helper, uint64_t changesSeen) const {
  // An unchanged counter proves membership without a search; after a change the list is scanned.
  // The caller must have taken both the helper and the counter value from the same state of the
  // list.
  return helperChanges_ == changesSeen ||
         std::find(helpers_.begin(), helpers_.end(), helper) != helpers_.end();
}

std::shared_ptr<const std::vector<TInstallContainer*>> TInstallContainer::Receivers() {
  // The null test is needed for the first call, when both counters are still 0 and look equal. The
  // cache also relies on a helper's RegisteredType and IgnoresInformation not varying while the
  // list is unchanged.
  if (!receivers_ || receiversOf_ != helperChanges_) {
    auto receivers = std::make_shared<std::vector<TInstallContainer*>>();
    for (TInstallContainer* helper : helpers_)
      if (helper->RegisteredType() >= 2000 && !helper->IgnoresInformation()) receivers->push_back(helper);
    // Replaces the pointer and leaves the old vector alone, so a broadcast still walking the
    // earlier list keeps it alive through its own shared pointer.
    receivers_ = std::move(receivers);
    receiversOf_ = helperChanges_;
  }
  return receivers_;
}

void TInstallContainer::BroadcastInformation(TInstallContainer* sender, int32_t code,
                                             TObject* parameter) {
  // Taken before anything is sent, so that a change made by a receiver shows up as a difference in
  // StillHelper.
  const uint64_t changes = helperChanges_;
  // The target is not held to the 2000 limit, so a file container of type 1000 can receive events
  // this way. If the target is not among the helpers, nobody receives the event.
  if (informationTarget_ != nullptr) {
    // A copy: a receiver may change the helpers of this node.
    const std::vector<TInstallContainer*> helpers = helpers_;
    for (TInstallContainer* helper : helpers)
      if (StillHelper(helper, changes) && helper == informationTarget_)
        helper->InformationEvent(sender, code, parameter);
    return;
  }
  // A container may hold thousands of files and broadcasts for every block one of them writes,
  // so the receivers are kept from one broadcast to the next instead of being sought (and
  // copied) each time. The list held here stays as it is while a receiver changes the helpers;
  // one removed meanwhile is passed over.
  const auto receivers = Receivers();
  for (TInstallContainer* helper : *receivers) {
    if (!StillHelper(helper, changes)) continue;
    // Looks again at the target because a receiver may have set one during this broadcast; the
    // remaining helpers are then passed over unless they are it.
    if (informationTarget_ != nullptr && helper != informationTarget_) continue;
    helper->InformationEvent(sender, code, parameter);
  }
}

void TInstallContainer::ShowInformationMessage(const std::string& text) {
  // Lives on the stack for the length of the broadcast, so a receiver must copy the text if it
  // needs it after returning.
  TMessageParameter parameter(text);
  BroadcastInformation(this, kInfoShowMessage, &parameter);
}

void TInstallContainer::HideInformationMessage() {
  BroadcastInformation(this, kInfoHideMessage, nullptr);
}

void TInstallContainer::DoInformationEventControl(TInstallContainer*, int32_t, TObject*) {}

void TInstallContainer::InformationEvent(TInstallContainer*, int32_t, TObject*) {}

void TInstallContainer::Install() {
  const TWindowsVersion version = GetWindowsVersion();
  // Done ahead of OnBeforeProcess, whose handler can still change Include before it is tested
  // below.
  if (!windowsVersions_.Contains(version)) include_ = false;
  // A helper that runs this same step catches its own EAbort, so its siblings still install and
  // the parent goes on. The steps after the abort are skipped, including the closing broadcast.
  try {
    if (OnBeforeProcess) OnBeforeProcess(this);
    BroadcastInformation(this, kInfoInstallBegins, nullptr);
    if (!include_) return;
    if (OnIncluded) OnIncluded(this);
    BroadcastInformation(this, kInfoIncluded, nullptr);
    // A node outside the chosen variant has already fired OnIncluded and its broadcast by now, but
    // its helpers are not installed and Installed is not set.
    if (installVariant_ != kAllInstallVariants && !installVariants_.Contains(installVariant_))
      return;
    InstallHelpers();
    // InstallHelpers sets this too, but it is virtual, and an override need not do so.
    installed_ = true;
    if (IInstallComponent* install = TheInstallComponent(); install != nullptr && recordUninstall_)
      WriteUninstallEntries(kUninstallKey + install->ProductName());
    if (OnAfterProcess) OnAfterProcess(this);
    BroadcastInformation(this, kInfoInstallEnded, nullptr);
  } catch (const EAbort&) {
    // A silent abort ends this node's install and nothing else.
  }
}

void TInstallContainer::InstallHelpers() {
  // Must precede the loop: during an installation TInstallObject::Install returns at once while
  // its container is not marked installed, so the helpers would be skipped.
  installed_ = true;
  // A copy, because a helper's event handlers may add or free nodes. Helpers added during the loop
  // are not installed by this pass.
  const std::vector<TInstallContainer*> helpers = helpers_;
  const uint64_t changes = helperChanges_;
  for (TInstallContainer* helper : helpers) {
    // One freed by an earlier helper's install is gone from the list.
    if (!StillHelper(helper, changes)) continue;
    if (helper->ContainerInstalls()) helper->Install();
  }
}

void TInstallContainer::Uninstall() {}

void TInstallContainer::CompleteAfterReboot() {}

void TInstallContainer::WriteUninstallEntries(const std::string&) {}

// ---- TInstallObject -----------------------------------------------------------------------------

TInstallObject::TInstallObject(TComponent* owner) : TInstallContainer(owner) {}

void TInstallObject::AfterConstruction() {
  inherited::AfterConstruction();
  TFileRelated* install = InstallComponentNode();
  // The qualified name picks the function that honours GlobalDesignMode instead of the component's
  // own member. The install component is the root and must not become its own helper.
  if (!vantrell::IsDesigning(this) || install == nullptr || install == this) return;
  containerDefaulted_ = true;
  // Comes before container_ is stored, since it may raise. SetContainer is bypassed so that
  // ContainerAssigned stays false and Loaded can recognise the container as a mere default.
  install->AddHelper(this);
  container_ = install;
  Watch(install);
  StoreDestPathSpecifier(StandardInstanceOf(TpsContainerDestDir::StaticClass()));
  StoreDirectory("");
  MarkPathSpecifierDefaulted();
}

void TInstallObject::Loaded() {
  // Runs while the node still counts as loading, so SetContainer unlinks it and returns before
  // touching the path specifier, which TInstallContainer::Loaded judges by its own marks.
  if (containerDefaulted_ && !containerAssigned_) SetContainer(nullptr);
  containerDefaulted_ = false;
  inherited::Loaded();
}

namespace {

// "A -> B -> A": the container chain from `start` until it comes back to a node already named.
std::string ContainerChain(TInstallContainer* start) {
  std::string chain;
  std::vector<TInstallContainer*> seen;
  for (TInstallContainer* node = start; node != nullptr;) {
    if (!chain.empty()) chain += " -> ";
    chain += node->Name().empty() ? node->ClassName() : node->Name();
    // Checked after the name is added, so that the repeated node closes the chain. A circle that
    // does not include the start also ends here, as in "A -> B -> C -> B".
    if (std::find(seen.begin(), seen.end(), node) != seen.end()) break;
    seen.push_back(node);
    auto* object = dynamic_cast<TInstallObject*>(node);
    node = object != nullptr ? object->Container() : nullptr;
  }
  return chain;
}

}  // namespace

void TInstallObject::SetContainer(TInstallContainer* value) {
  // Set before the comparison: a stored project that names the very container given by default
  // counts as assigning it, and Loaded then keeps it.
  containerAssigned_ = true;
  // Also prevents a second entry in the container's list, as AddHelper does not look for
  // duplicates.
  if (value == container_) return;
  if (value != nullptr) {
    try {
      // The new link is made before the old one is cut, so a refusal leaves the node where it was.
      value->AddHelper(this);
    } catch (const IEInstallContainer&) {
      // A stored project whose containers go round in a circle is refused naming them all.
      if (!IsLoading() || value == nullptr) throw;
      TInstallContainer* saved = container_;
      // Points at the refused container just long enough for the chain to show the link that
      // closes the circle; the old value is back before the exception leaves.
      container_ = value;
      const std::string chain = ContainerChain(this);
      container_ = saved;
      throw IEInstallContainer(kCircularWhileLoading, {chain});
    }
  }
  if (container_ != nullptr) container_->RemoveHelper(this);
  container_ = value;
  Watch(value);
  if (IsLoading()) return;
  // The node now takes its destination from the container. Without one, a container-based
  // specifier has nothing to refer to and is dropped, while other specifiers and the Directory are
  // kept.
  if (value != nullptr) {
    StoreDestPathSpecifier(StandardInstanceOf(TpsContainerDestDir::StaticClass()));
    StoreDirectory("");
  } else if (DestPathSpecifier() != nullptr &&
             DestPathSpecifier()->Is<TpsContainerDestDir>()) {
    StoreDestPathSpecifier(nullptr);
  }
}

void TInstallObject::Install() {
  IInstallComponent* install = TheInstallComponent();
  // Stops a direct call from installing a node whose container was left out or has not had its
  // turn. The normal walk passes, because InstallHelpers marks the container first.
  if (install != nullptr && install->Installing() && container_ != nullptr &&
      !container_->Installed())
    return;
  inherited::Install();
}

void TInstallObject::ComponentRemoved(TInstallContainer* node) {
  inherited::ComponentRemoved(node);
  // No RemoveHelper is needed, as the departing node clears its own helper list.
  if (container_ == node) container_ = nullptr;
}

void TInstallObject::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  Publish(this, list).Component("Container", &TInstallObject::Container,
                                [](TInstallObject* self, TInstallContainer* v) {
                                  self->SetContainer(v);
                                });
}

// ---- VantrellInfo -------------------------------------------------------------------------------

std::string VantrellInfo::FindProductDirectory(bool raiseIfMissing) {
  std::vector<std::string> candidates;
  if (GlobalDesignMode) {
    candidates.push_back(ExcludeTrailingBackslash(platform::ExtractFilePath(Application->ExeName())));
  } else {
    const std::string searchPath = ReadRegistryString(rrCurrentUser, kLibraryKey, kSearchPathValue, "");
    if (IsBlank(searchPath) && raiseIfMissing) throw IENoVantrellPath(kNoProductDirectory);
    TStringList fields;
    SplitToList(searchPath, ";", fields);
    for (int32_t i = 0; i < fields.Count(); ++i) candidates.push_back(fields.Get(i));
  }
  const std::string rootDir = ReadRegistryString(rrLocalMachine, kRootDirKey, kRootDirValue, "");
  // Text without the macro comes back unchanged. With a RootDir of "C:\D5", "$(DELPHI)\Lib"
  // becomes "C:\D5\Lib"; a missing RootDir leaves "\Lib".
  auto replaceFirst = [&](std::string text, const std::string& macro) {
    const size_t at = text.find(macro);
    if (at != std::string::npos) text.replace(at, macro.size(), rootDir);
    return text;
  };
  for (const std::string& candidate : candidates) {
    const std::string directory = replaceFirst(replaceFirst(candidate, "$(DELPHI)"), "$(BCB)");
    // Candidates are tried in search path order and the first one holding the marker file wins,
    // even if a later one holds it too.
    if (platform::FileExists(IncludeTrailingBackslash(directory) + kProductMarkerFile))
      return ExcludeTrailingBackslash(directory);
  }
  if (raiseIfMissing) throw IENoVantrellPath(kNoProductDirectory);
  return "";
}

}  // namespace vantrell
