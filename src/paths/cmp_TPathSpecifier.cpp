#include "paths/cmp_TPathSpecifier.h"

#include <array>

#include "framework/FrameworkErrors.h"

namespace vantrell {

TPathSpecifierList* PathSpecifiers = nullptr;
TStandardPathSpecList* StandardPathSpecifiers = nullptr;
TPathSpecifierClassList* PathSpecifierClasses = nullptr;

VANTRELL_REGISTER_CLASS(TCustomPathSpecifier);
VANTRELL_REGISTER_CLASS(TStandardPathSpecifier);

namespace {

const char kNilSpecifier[] = "Tried to add a nil object to the path specifier list";
const char kNotFound[] = "Could not find the path specifier";

// The joined built-in classes by slot. A function-local table, because higher rooms join from
// their own start-up code, which may run before this unit's.
std::array<TClass, kStandardSpecifierSlots>& Slots() {
  static std::array<TClass, kStandardSpecifierSlots> slots{};
  return slots;
}

// The slot of a class, or kStandardSpecifierSlots for a class that is not a joined built-in one
// (a program's own additions sort after all of them).
int SlotOf(TClass cls) {
  const auto& slots = Slots();
  for (int i = 0; i < kStandardSpecifierSlots; ++i)
    if (slots[i] == cls) return i;
  return kStandardSpecifierSlots;
}

// Where a class of `slot` goes in the class list: before the first entry of a later slot.
int32_t PlaceFor(int slot) {
  for (int32_t i = 0; i < PathSpecifierClasses->Count(); ++i)
    if (SlotOf(PathSpecifierClasses->Items(i)) > slot) return i;
  return PathSpecifierClasses->Count();
}

// The lists live from start-up to shut-down. They are made by a static object of this unit: every
// component of ours that uses them links this file, and no specifier can exist before the start-up
// code has run. Destruction leaves components that outlive the lists (forms freed by other
// shut-down code) with null lists, which their destructors skip.
struct PathSpecifierUnit {
  PathSpecifierUnit() {
    JoinStandardSpecifierClass(ssBDEDLL, TpsBDEDLL::StaticClass());
    JoinStandardSpecifierClass(ssCommonFiles, TpsCommonFiles::StaticClass());
    JoinStandardSpecifierClass(ssDesktopMenu, TpsDesktopMenu::StaticClass());
    JoinStandardSpecifierClass(ssProgramFiles, TpsProgramFiles::StaticClass());
    JoinStandardSpecifierClass(ssProgramMenu, TpsProgramMenu::StaticClass());
    JoinStandardSpecifierClass(ssStartMenu, TpsStartMenu::StaticClass());
    JoinStandardSpecifierClass(ssStartupMenu, TpsStartupMenu::StaticClass());
    JoinStandardSpecifierClass(ssSystem, TpsSystem::StaticClass());
    JoinStandardSpecifierClass(ssWindow, TpsWindow::StaticClass());

    PathSpecifiers = new TPathSpecifierList;
    StandardPathSpecifiers = new TStandardPathSpecList;
    PathSpecifierClasses = new TPathSpecifierClassList;
    // Classes that joined before this point (ours above, and those of higher rooms whose start-up
    // ran first) go in slot order; later joins insert themselves.
    for (TClass cls : Slots())
      if (cls != nullptr) PathSpecifierClasses->Add(cls);
  }

  ~PathSpecifierUnit() {
    delete PathSpecifiers;
    PathSpecifiers = nullptr;
    delete StandardPathSpecifiers;
    StandardPathSpecifiers = nullptr;
    delete PathSpecifierClasses;
    PathSpecifierClasses = nullptr;
  }
};

const PathSpecifierUnit unit;

}  // namespace

// ---- TCustomPathSpecifier -----------------------------------------------------------------------

TCustomPathSpecifier::TCustomPathSpecifier(TComponent* owner) : TComponent(owner) {
  if (PathSpecifiers != nullptr) PathSpecifiers->Add(this);
}

TCustomPathSpecifier::~TCustomPathSpecifier() {
  if (PathSpecifiers != nullptr) PathSpecifiers->Remove(this);
}

void TCustomPathSpecifier::CheckUsable(TComponent*) const {}

std::string TCustomPathSpecifier::GetDescription() const { return "Unspecified"; }

std::string TCustomPathSpecifier::GetDescriptionFor(TComponent*) const { return GetDescription(); }

std::string TCustomPathSpecifier::Expand(TComponent* component) const {
  std::string result;
  if (OnExpand) OnExpand(component, result);
  return result;
}

std::string TCustomPathSpecifier::GetShortName() const { return GetDescription(); }

std::string TCustomPathSpecifier::GetShortNameFor(TComponent* component) const {
  return GetDescriptionFor(component);
}

// ---- TStandardPathSpecifier ---------------------------------------------------------------------

TStandardPathSpecifier::TStandardPathSpecifier(TComponent* owner) : TCustomPathSpecifier(owner) {
  if (StandardPathSpecifiers != nullptr) StandardPathSpecifiers->Add(this);
}

TStandardPathSpecifier::~TStandardPathSpecifier() {
  if (StandardPathSpecifiers != nullptr) StandardPathSpecifiers->Remove(this);
}

// ---- Lists --------------------------------------------------------------------------------------

int32_t TPathSpecifierList::Add(void* item) {
  if (item == nullptr) throw IEPathSpecifierList(kNilSpecifier);
  return inherited::Add(item);
}

TCustomPathSpecifier* TPathSpecifierList::FindInstance(TClass cls) const {
  if (cls != nullptr)
    for (void* item : List()) {
      auto* specifier = static_cast<TCustomPathSpecifier*>(item);
      if (specifier->InheritsFrom(cls)) return specifier;
    }
  throw IEPathSpecifier(kNotFound);
}

bool TPathSpecifierList::HasInstance(TClass cls) const {
  if (cls == nullptr) return false;
  for (void* item : List())
    if (static_cast<TCustomPathSpecifier*>(item)->InheritsFrom(cls)) return true;
  return false;
}

void TStandardPathSpecList::CreateStandardSpecifiers(TComponent* owner, bool onlyMissing) {
  if (owner == nullptr || PathSpecifierClasses == nullptr) return;
  for (int32_t i = 0; i < PathSpecifierClasses->Count(); ++i) {
    const TClass cls = PathSpecifierClasses->Items(i);
    // Every instance in the process counts, not only the owner's: the built-in specifiers are
    // meant to exist once, on the first form that holds an install tree.
    if (onlyMissing && PathSpecifiers != nullptr && PathSpecifiers->HasInstance(cls)) continue;
    // The class list takes only specifier classes, so the cast holds.
    auto* specifier = static_cast<TCustomPathSpecifier*>(cls->Create(owner));
    try {
      specifier->SetName(specifier->Identifier());
    } catch (...) {
      // An unnamed duplicate would linger on the form, be stored with it and be found by
      // FindInstance ahead of later ones; take it back before the error goes on.
      specifier->Free();
      throw;
    }
  }
}

int32_t TPathSpecifierClassList::Add(TClass cls) {
  if (cls == nullptr) throw IEPathSpecifierClassList(kNilSpecifier);
  if (!cls->InheritsFrom(TCustomPathSpecifier::StaticClass()))
    throw EInvalidOperation(Format("%s is not a path specifier class", {cls->ClassName()}));
  return inherited::Add(const_cast<TClassInfo*>(cls));
}

// ---- Joining built-in classes -------------------------------------------------------------------

void JoinStandardSpecifierClass(TStandardSpecifierSlot slot, TClass cls) {
  const int index = static_cast<int>(slot);
  if (index < 0 || index >= kStandardSpecifierSlots)
    throw EInvalidOperation(Format("No built-in path specifier slot %d", {index}));
  if (cls == nullptr || !cls->InheritsFrom(TStandardPathSpecifier::StaticClass()))
    throw EInvalidOperation(Format("Slot %d takes a built-in path specifier class", {index}));
  TClass& held = Slots()[index];
  if (held == cls) {
    // Already joined; a program that took the class out of the list gets it back in its place.
    if (PathSpecifierClasses != nullptr && PathSpecifierClasses->IndexOf(cls) < 0)
      PathSpecifierClasses->Insert(PlaceFor(index), const_cast<TClassInfo*>(cls));
    return;
  }
  if (held != nullptr)
    throw EInvalidOperation(
        Format("Slot %d already holds %s, not %s", {index, held->ClassName(), cls->ClassName()}));
  held = cls;
  if (PathSpecifierClasses != nullptr)
    PathSpecifierClasses->Insert(PlaceFor(index), const_cast<TClassInfo*>(cls));
}

TClass StandardSpecifierClassOf(TStandardSpecifierSlot slot) {
  const int index = static_cast<int>(slot);
  if (index < 0 || index >= kStandardSpecifierSlots) return nullptr;
  return Slots()[index];
}

}  // namespace vantrell
