// Class tests and the class registry.
//
// Every framework class carries a class record (`TClassInfo`, referred to through `TClass`): its
// name, its parent's record and, for classes that can be made from a stored form or a class list,
// a virtual constructor. A class joins the scheme with one line at the top of its body:
//
//   class TFoo : public TComponent {
//     VANTRELL_CLASS(TFoo, TComponent)
//    public:
//     explicit TFoo(TComponent* owner);
//     ...
//   };
//
// and, when stored forms must be able to create it by name, with one line in its .cpp file:
//
//   VANTRELL_REGISTER_CLASS(TFoo);
//
// The virtual constructor of a component class is `new TFoo(owner)`, so a class reference creates
// the most derived class, as a class list or a form reader needs. A class without a public
// constructor taking the owner (or a default one, for plain persistent objects), or an abstract
// class, has no constructor in its record; `Create` on it raises EInvalidOperation.
//
// Class names are compared without regard to ASCII case, as the framework's name lookups are.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/FrameworkErrors.h"

namespace vantrell {

class TObject;
class TComponent;
struct TClassInfo;
using TClass = const TClassInfo*;

struct TClassInfo {
  std::string name;
  TClass parent = nullptr;
  // The virtual constructor of a component class (owner may be null); null for abstract classes.
  TComponent* (*createComponent)(TComponent* owner) = nullptr;
  // The constructor of a plain (non-component) class; null when it has none.
  TObject* (*createObject)() = nullptr;

  const std::string& ClassName() const { return name; }
  // True when this class is `other` or derives from it.
  bool InheritsFrom(TClass other) const;
  // Case-insensitive comparison of the class name.
  bool ClassNameIs(std::string_view text) const;
  bool IsComponentClass() const;

  // Creates an instance of the most derived class through its virtual constructor.
  // Raises EInvalidOperation when the class has no component constructor (abstract class).
  TComponent* Create(TComponent* owner) const;
  // Creates a plain object of this class. Raises EInvalidOperation when it has no constructor.
  TObject* CreateObject() const;
};

// The root of the framework's classes: a virtual destructor and the class tests.
class TObject {
 public:
  virtual ~TObject() = default;

  static TClass StaticClass();
  virtual TClass ClassType() const { return StaticClass(); }
  const std::string& ClassName() const { return ClassType()->name; }
  bool ClassNameIs(std::string_view text) const { return ClassType()->ClassNameIs(text); }
  // "Is an instance of this class or of a class derived from it".
  bool InheritsFrom(TClass cls) const { return ClassType()->InheritsFrom(cls); }
  template <class T>
  bool Is() const {
    return InheritsFrom(T::StaticClass());
  }
};

// True when the two names are equal without regard to ASCII letter case.
bool SameText(std::string_view a, std::string_view b);

// The registry of classes known by name (stored forms create components through it).
// Registering a second class of the same name (case-insensitive) raises EInvalidOperation unless it
// is the same record. Registering null is ignored.
void RegisterClass(TClass cls);
void RegisterClasses(std::initializer_list<TClass> classes);
void UnRegisterClass(TClass cls);
// The registered class of that name, or null.
TClass GetClass(std::string_view name);
// The registered class of that name. Raises EClassNotFound ("Class %s not found").
TClass FindClass(std::string_view name);

namespace detail {

template <class T>
TComponent* CreateComponentOf(TComponent* owner) {
  return new T(owner);
}
template <class T>
TObject* CreateObjectOf() {
  return new T();
}

template <class T>
TClassInfo MakeClassInfo(const char* name, TClass parent) {
  TClassInfo info;
  info.name = name;
  info.parent = parent;
  if constexpr (!std::is_abstract_v<T>) {
    if constexpr (std::is_base_of_v<TComponent, T> && std::is_constructible_v<T, TComponent*>)
      info.createComponent = &CreateComponentOf<T>;
    else if constexpr (!std::is_base_of_v<TComponent, T> && std::is_default_constructible_v<T>)
      info.createObject = &CreateObjectOf<T>;
  }
  return info;
}

struct ClassRegistration {
  explicit ClassRegistration(TClass cls) { RegisterClass(cls); }
};

}  // namespace detail

}  // namespace vantrell

// Put first in the body of every framework class. Declares the class record and the class
// tests; leaves the access at public.
#define VANTRELL_CLASS(Self, Base)                                           \
 public:                                                                     \
  using inherited = Base;                                                    \
  static ::vantrell::TClass StaticClass() {                                  \
    static const ::vantrell::TClassInfo info =                               \
        ::vantrell::detail::MakeClassInfo<Self>(#Self, Base::StaticClass()); \
    return &info;                                                            \
  }                                                                          \
  ::vantrell::TClass ClassType() const override { return StaticClass(); }

// Put in the class's .cpp file, at namespace scope inside namespace vantrell (the class name must
// be unqualified), to make the class known to stored forms. The registration runs when the program
// starts, provided the object file is linked, which it is whenever anything else of the class is
// used; a program that reads forms naming classes it never touches registers them with
// RegisterClass(TFoo::StaticClass()) at start-up.
#define VANTRELL_REGISTER_CLASS(Self)                                                  \
  static const ::vantrell::detail::ClassRegistration VantrellClassRegistration_##Self( \
      Self::StaticClass())
