// TComponent: owned, named objects that are stored with their form.
//
// Ownership. A component created with an owner is inserted into the owner's list of components
// and destroyed by it: destroying an owner destroys what it owns, last created first. Destroy a
// component with Free(): it sets the destroying state on the component and everything it owns
// and tells every component that asked for free notification while the object is still whole,
// then deletes it; the base destructor then frees the owned components (each with Free()) and
// removes the component from its owner. Plain `delete` works too, but the derived destructors
// then run before the destroying state is set and before the notifications go out. A class whose
// owned components use its members while they are destroyed calls DestroyComponents() first in
// its destructor (members of a derived class are gone by the time the base destructor frees the
// owned components).
//
// Notification. When a component is removed from its owner (destroyed, or moved to another
// owner), the owner's Notification(component, opRemove) runs, which the base passes on to every
// component the owner owns. When one is inserted, the owner's Notification(component, opInsert)
// runs, which the base passes on only to the owned components that asked for it
// (HearInsertions): nothing here acts on an insertion, and telling every component of a form of
// thousands about every new one would make filling the form quadratic. A component that refers to a
// component of another owner asks it for FreeNotification, and is told (Notification with
// opRemove) when that one is destroyed; the link holds also when one of two components of one
// owner that asked moves to another owner later. Overrides of Notification call the inherited
// one. A handler may free components, also the one it hears of or its owner: a component whose
// destruction has begun is not freed a second time.
//
// Creation in two steps. C++ constructors do not dispatch virtually, so a creation step that asks
// an operation a derived class overrides cannot run in a base constructor. AfterConstruction is
// the second creation step: it runs once, after the most derived constructor has finished and
// before the component is used or read from a stored form, for every component made through
// Create<T>(...) below or through a class record (TClassInfo::Create, which the form reader and
// the class lists use). A component constructed directly (on the stack, or with a bare `new`)
// never gets it, so classes that have such a step are made through Create<T>. When
// AfterConstruction raises, the component is freed again and the error passes.
//
// Destruction likewise: BeforeDestruction runs in Free() while the object is still whole (after
// the destroying state is set, before the free notifications and the destructors), so it may
// call overridden operations and others may still ask it what it is.
//
// States. csLoading from the creation by a form reader until every component of the form has had
// its Loaded hook (Loaded runs with the flag still set); csDesigning while a designer edits the
// form (SetDesigning); csDestroying from the start of destruction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/Persistent.h"
#include "framework/Sets.h"

namespace vantrell {

enum TComponentStateFlag {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csFreeNotification
};
using TComponentState = TSet<TComponentStateFlag>;

enum TOperation { opInsert, opRemove };

class TReader;
class TComponent;
void LoadAsIfStored(TComponent* component, const std::function<void()>& read);

// True for a valid component name: a letter or underscore, then letters, digits and underscores.
bool IsValidIdent(std::string_view name);

class TComponent : public TPersistent {
  VANTRELL_CLASS(TComponent, TPersistent)
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Destroys the component (see the top of this file). Does nothing when its destruction has
  // already begun (called from a handler that hears of it).
  void Free();

  TComponent* Owner() const { return owner_; }
  int32_t ComponentCount() const { return static_cast<int32_t>(components_.size()); }
  // Raises EListError "List index out of bounds (%d)" for an index outside 0..ComponentCount-1.
  TComponent* Components(int32_t index) const;
  // The position of this component in its owner's list, -1 without owner.
  int32_t ComponentIndex() const;
  // The owned component of that name (case-insensitive), or null. An empty name finds nothing.
  TComponent* FindComponent(std::string_view name) const;

  // Takes `component` into this owner's list (removing it from its previous owner). Raises
  // EComponentError when its name clashes with one of this owner's components; nothing changes.
  void InsertComponent(TComponent* component);
  // Removes `component` from this owner's list without destroying it.
  void RemoveComponent(TComponent* component);
  // Frees every owned component, last created first.
  void DestroyComponents();
  // Asks to be told (Notification opInsert) of every component inserted into this component's
  // owner, now and after a change of owner.
  void HearInsertions();

  const std::string& Name() const { return name_; }
  // Raises EComponentError "'%s' is not a valid component name" for a name that is not empty and
  // not an identifier, and "A component named %s already exists" when another component of the
  // owner bears it (without regard to case). Either way nothing changes.
  void SetName(const std::string& name);

  int32_t Tag() const { return tag_; }
  void SetTag(int32_t tag) { tag_ = tag; }

  TComponentState ComponentState() const { return state_; }
  bool IsLoading() const { return state_.Contains(csLoading); }
  bool IsDesigning() const { return state_.Contains(csDesigning); }
  bool IsDestroying() const { return state_.Contains(csDestroying); }
  // Sets or clears the designing state of this component and of every component it owns.
  void SetDesigning(bool designing);

  // Asks `component` to tell this one (Notification opRemove) when it is destroyed; both sides
  // forget the link when either goes. Null is ignored.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // Sets the destroying state on this component and all it owns (done by delete and Free).
  void Destroying();

  // The second creation step and the first destruction step (see the top of this file). The base
  // does nothing; overrides call the inherited one first.
  virtual void AfterConstruction();
  virtual void BeforeDestruction();
  // Whether AfterConstruction has run (false for a component constructed directly).
  bool CreationFinished() const { return creationFinished_; }

  // Publishes Tag (default 0). The name is not a property: the form writes it in the object
  // header.
  void DeclareProperties(TPropertyList& list) override;

 protected:
  // Called for components inserted into or removed from this owner, and for components that this
  // one asked for free notification when they are destroyed. The base forgets a free-notification
  // link to a removed component that is being destroyed and passes the call on to every owned
  // component.
  virtual void Notification(TComponent* component, TOperation operation);
  // The post-load hook: called once for every component read from a stored form, after all
  // references are resolved, in creation order, while csLoading is still set. The base does
  // nothing; overrides call the inherited one.
  virtual void Loaded();

 private:
  friend class TReader;
  friend void FinishCreation(TComponent* component);
  friend void LoadAsIfStored(TComponent* component, const std::function<void()>& read);
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void ValidateName(const std::string& name, TComponent* owner) const;
  void SendFreeNotifications();

  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  // The owned components by name folded to lower case (those with a name), so that a name is
  // found and checked in constant time.
  std::unordered_map<std::string, TComponent*> byName_;
  // The owned components that asked to hear of insertions, in the order they were inserted.
  std::vector<TComponent*> insertListeners_;
  bool hearsInsertions_ = false;
  std::vector<TComponent*> freeNotifies_;
  std::string name_;
  int32_t tag_ = 0;
  TComponentState state_;
  bool freeing_ = false;  // Free or the destructor has begun
  bool creationFinished_ = false;
};

// Runs the second creation step of a component just constructed (once; again does nothing). When
// it raises, the component is freed and the error passes.
void FinishCreation(TComponent* component);

// Constructs a T with these arguments (an owner first, by custom) and runs its second creation
// step. Raises what the constructor or AfterConstruction raises; nothing is left behind then.
template <class T, class... Args>
T* Create(Args&&... args) {
  T* component = new T(std::forward<Args>(args)...);
  FinishCreation(component);
  return component;
}

using TComponentClass = TClass;

}  // namespace vantrell
