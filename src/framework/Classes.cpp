/*
 * Answers questions about classes at run time and creates instances from their records. Each
 * record points to its parent's, so a derivation test walks up that chain, while names lead to
 * records through one process-wide map that ignores letter case. The map holds pointers without
 * owning them, so a record must outlive its entry. Creation calls the function pointer kept in the
 * record and raises when it is null.
 */
#include "framework/Classes.h"

#include <map>

#include "framework/Component.h"

namespace vantrell {

namespace {

// Orders by the first letter that differs in lower case, then by length: "TFoo" and "TFOO" are one
// key, and "TFoo" comes before "TFooBar".
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      const int ca = std::tolower(static_cast<unsigned char>(a[i]));
      const int cb = std::tolower(static_cast<unsigned char>(b[i]));
      if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
  }
};

// Function-local so that registrations from static initialisers of any unit find it built.
std::map<std::string, TClass, NoCaseLess>& Registry() {
  static std::map<std::string, TClass, NoCaseLess> registry;
  return registry;
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool TClassInfo::InheritsFrom(TClass other) const {
  for (TClass c = this; c != nullptr; c = c->parent)
    if (c == other) return true;
  return false;
}

bool TClassInfo::ClassNameIs(std::string_view text) const { return SameText(name, text); }

bool TClassInfo::IsComponentClass() const { return InheritsFrom(TComponent::StaticClass()); }

TComponent* TClassInfo::Create(TComponent* owner) const {
  if (createComponent == nullptr)
    throw EInvalidOperation(Format("Cannot create an instance of the class %s", {name}));
  // The virtual constructor is the whole creation: both steps (Component.h).
  TComponent* component = createComponent(owner);
  FinishCreation(component);
  return component;
}

TObject* TClassInfo::CreateObject() const {
  if (createObject == nullptr)
    throw EInvalidOperation(Format("Cannot create an instance of the class %s", {name}));
  return createObject();
}

TClass TObject::StaticClass() {
  // The null parent marks the root and ends the walk in InheritsFrom.
  static const TClassInfo info{"TObject", nullptr, nullptr, nullptr};
  return &info;
}

void RegisterClass(TClass cls) {
  if (cls == nullptr) return;
  auto& registry = Registry();
  auto it = registry.find(cls->name);
  if (it != registry.end()) {
    // Registering the same record again does nothing, so a static registration and an explicit
    // call can both name a class.
    if (it->second == cls) return;
    throw EInvalidOperation(Format("A class named %s has already been registered", {cls->name}));
  }
  registry.emplace(cls->name, cls);
}

void RegisterClasses(std::initializer_list<TClass> classes) {
  // A name clash raises midway, and the classes before it in the list stay registered.
  for (TClass c : classes) RegisterClass(c);
}

void UnRegisterClass(TClass cls) {
  if (cls == nullptr) return;
  auto& registry = Registry();
  auto it = registry.find(cls->name);
  // The entry goes only if it holds this very record; another class of the same name keeps its
  // place.
  if (it != registry.end() && it->second == cls) registry.erase(it);
}

TClass GetClass(std::string_view name) {
  auto& registry = Registry();
  auto it = registry.find(std::string(name));
  return it == registry.end() ? nullptr : it->second;
}

TClass FindClass(std::string_view name) {
  TClass cls = GetClass(name);
  if (cls == nullptr) throw EClassNotFound(Format("Class %s not found", {std::string(name)}));
  return cls;
}

}  // namespace vantrell
