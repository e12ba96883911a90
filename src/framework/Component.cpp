#include "framework/Component.h"

#include <algorithm>
#include <cctype>

namespace vantrell {

VANTRELL_REGISTER_CLASS(TComponent);

namespace {

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

void Erase(std::vector<TComponent*>& list, TComponent* c) {
  auto it = std::find(list.begin(), list.end(), c);
  if (it != list.end()) list.erase(it);
}

// Names compare without regard to ASCII case.
std::string NameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

bool IsValidIdent(std::string_view name) {
  if (name.empty() || !IsIdentStart(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(), IsIdentChar);
}

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  freeing_ = true;
  Destroying();
  SendFreeNotifications();
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SendFreeNotifications() {
  // Each side of a free-notification link forgets the other before being told, so a handler
  // that looks at the list never sees the dying component.
  while (!freeNotifies_.empty()) {
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    Erase(other->freeNotifies_, this);
    // A component of the same owner hears of it from the owner (once, when this one leaves it).
    if (owner_ != nullptr && other->owner_ == owner_) continue;
    other->Notification(this, opRemove);
  }
}

void TComponent::Free() {
  // Freed again from a handler that hears of this very destruction: the first Free finishes it.
  if (freeing_) return;
  freeing_ = true;
  Destroying();
  BeforeDestruction();
  // Told while this component is still whole, so a listener may still ask it what it is.
  SendFreeNotifications();
  delete this;
}

void TComponent::Destroying() {
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

TComponent* TComponent::Components(int32_t index) const {
  if (index < 0 || index >= ComponentCount())
    throw EListError(Format("List index out of bounds (%d)", {index}));
  return components_[static_cast<size_t>(index)];
}

int32_t TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  const auto& list = owner_->components_;
  return static_cast<int32_t>(std::find(list.begin(), list.end(), this) - list.begin());
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  auto it = byName_.find(NameKey(name));
  return it == byName_.end() ? nullptr : it->second;
}

void TComponent::ValidateName(const std::string& name, TComponent* owner) const {
  if (!name.empty() && !IsValidIdent(name))
    throw EComponentError(Format("'%s' is not a valid component name", {name}));
  if (owner == nullptr || name.empty()) return;
  TComponent* other = owner->FindComponent(name);
  if (other != nullptr && other != this)
    throw EComponentError(Format("A component named %s already exists", {name}));
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  ValidateName(name, owner_);
  if (owner_ != nullptr && !name_.empty()) owner_->byName_.erase(NameKey(name_));
  name_ = name;
  if (owner_ != nullptr && !name_.empty()) owner_->byName_[NameKey(name_)] = this;
}

void TComponent::HearInsertions() {
  if (hearsInsertions_) return;
  hearsInsertions_ = true;
  if (owner_ != nullptr) owner_->insertListeners_.push_back(this);
}

void TComponent::InsertComponent(TComponent* component) {
  if (component == nullptr) return;
  if (component == this) throw EComponentError("A component cannot own itself");
  for (TComponent* o = this; o != nullptr; o = o->owner_)
    if (o == component) throw EComponentError("A component cannot own its owner");
  component->ValidateName(component->name_, this);
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  Insert(component);
  if (IsDesigning()) component->SetDesigning(true);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component == nullptr || component->owner_ != this) return;
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
  if (!component->name_.empty()) byName_[NameKey(component->name_)] = component;
  if (component->hearsInsertions_) insertListeners_.push_back(component);
}

void TComponent::Remove(TComponent* component) {
  // Most removals are of the last component (an owner frees what it owns last created first).
  if (!components_.empty() && components_.back() == component)
    components_.pop_back();
  else
    Erase(components_, component);
  component->owner_ = nullptr;
  if (!component->name_.empty()) {
    auto it = byName_.find(NameKey(component->name_));
    if (it != byName_.end() && it->second == component) byName_.erase(it);
  }
  if (component->hearsInsertions_) Erase(insertListeners_, component);
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // Take it out first: the component's own destructor then finds no owner to notify twice,
    // but the other owned components still hear of its removal.
    Notification(c, opRemove);
    // A handler may have freed it or moved it to another owner: it is no longer ours to free.
    if (std::find(components_.begin(), components_.end(), c) == components_.end()) continue;
    Remove(c);
    // One whose destruction is already under way further up (its removal made a handler free
    // this owner) is left to finish it.
    if (!c->freeing_) c->Free();
  }
}

void TComponent::SetDesigning(bool designing) {
  if (designing)
    state_.Include(csDesigning);
  else
    state_.Exclude(csDesigning);
  for (TComponent* c : components_) c->SetDesigning(designing);
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  state_.Include(csFreeNotification);
  // Kept also between components of one owner, which hear of each other's removal through the
  // owner (SendFreeNotifications skips them): the link matters once one of them changes owner.
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) != freeNotifies_.end())
    return;
  freeNotifies_.push_back(component);
  component->FreeNotification(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  Erase(freeNotifies_, component);
  Erase(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // A component that only changes owner keeps its links: they are about its destruction.
  if (operation == opRemove && component != nullptr && component->IsDestroying())
    RemoveFreeNotification(component);
  // From the end, and re-checking the bound: a handler may free components of this owner.
  std::vector<TComponent*>& told = operation == opInsert ? insertListeners_ : components_;
  for (size_t i = told.size(); i > 0; --i) {
    if (i > told.size()) continue;
    told[i - 1]->Notification(component, operation);
  }
}

void TComponent::Loaded() {}

void TComponent::AfterConstruction() {}

void TComponent::BeforeDestruction() {}

void FinishCreation(TComponent* component) {
  if (component == nullptr || component->creationFinished_) return;
  component->creationFinished_ = true;
  try {
    component->AfterConstruction();
  } catch (...) {
    component->Free();
    throw;
  }
}

void TComponent::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  Publish(this, list).Integer("Tag", &TComponent::Tag, &TComponent::SetTag, 0);
}

}  // namespace vantrell
