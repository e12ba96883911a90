// Path specifiers: components that stand for a base directory known only on the target machine or
// while an installation runs (the program files folder, the start menu, the directory of a
// container, ...). A node of the install tree stores a reference to one specifier plus a relative
// part that starts with a backslash; its directory is the specifier's Expand for that node followed
// directly by the relative part. Nothing here parses a path for specifier names.
//
// Specifiers are ordinary components owned by the form that holds the install tree, so they are
// stored with the form and found again by reference when it is read.
//
// Process-wide state and its invariants:
//   PathSpecifiers          every specifier in existence, of any class, in order of construction
//   StandardPathSpecifiers  every TStandardPathSpecifier in existence, in order of construction
//   PathSpecifierClasses    the classes CreateStandardSpecifiers makes, in registration order
// The three lists are created when the program starts, in that order, and destroyed when it ends,
// in the same order, each reset to null once destroyed. A specifier joins PathSpecifiers (and,
// when standard, StandardPathSpecifiers) in its constructor and leaves in its destructor, so an
// instance is listed for exactly as long as it exists. While a list is null (before start-up
// finishes or after shut-down began) construction and destruction simply skip it.
//
// The built-in classes register in this order (each named by its identifier when made):
//   psBDEDLL, psCommonFiles, psContainerArchiveFile*, psContainerDestDir*, psDesktopMenu,
//   psInstallSource*, psMainInstall*, psProgramFiles, psProgramMenu, psStartMenu, psStartupMenu,
//   psSystem, psMainArchiveFile*, psWindow
// The classes marked * need the install tree or the install component and are defined by those
// rooms; they take their place in the order through JoinStandardSpecifierClass (see the end of
// this file), whatever order the program's units start in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "framework/Component.h"
#include "framework/Lists.h"
#include "i18n/cmp_TTranslator.h"

namespace vantrell {

// ---- Errors -------------------------------------------------------------------------------------

// A specifier refuses a component, cannot be expanded for it, or FindInstance found no instance
// ("Could not find the path specifier").
class IEPathSpecifier : public IException {
 public:
  using IException::IException;
};

// Null given to TPathSpecifierList::Add: "Tried to add a nil object to the path specifier list".
class IEPathSpecifierList : public IException {
 public:
  using IException::IException;
};

// Null given to TPathSpecifierClassList::Add, with the same message as the instance list.
class IEPathSpecifierClassList : public IException {
 public:
  using IException::IException;
};

// ---- Base classes -------------------------------------------------------------------------------

// The optional expansion handler of a specifier: the component being expanded and the result,
// which starts empty. It is not given the specifier.
using TExpandEvent = std::function<void(TComponent* component, std::string& result)>;

class TCustomPathSpecifier : public TComponent {
  VANTRELL_CLASS(TCustomPathSpecifier, TComponent)
 public:
  // Adds the new instance to PathSpecifiers.
  explicit TCustomPathSpecifier(TComponent* owner);
  // Removes the instance from PathSpecifiers.
  ~TCustomPathSpecifier() override;

  // The specifier's identifier, such as "psProgramFiles"; empty for this class. Built-in classes
  // set it in their constructor; CreateStandardSpecifiers names the instance by it.
  const std::string& Identifier() const { return identifier_; }

  // The component argument of the operations below is the node whose path is computed (an install
  // object, a file container, the install component).

  // Raises IEPathSpecifier when this specifier cannot serve `component`; the base accepts every
  // component (null included).
  virtual void CheckUsable(TComponent* component) const;
  // Texts for showing the choice to whoever edits the project. Base: "Unspecified", and the
  // component-specific forms fall back to the general ones. Never raise in the base.
  virtual std::string GetDescription() const;
  virtual std::string GetDescriptionFor(TComponent* component) const;
  // The directory, normally without trailing backslash. Base: the result OnExpand leaves, or an
  // empty string without a handler; whatever the handler raises passes through.
  virtual std::string Expand(TComponent* component) const;
  virtual std::string GetShortName() const;
  virtual std::string GetShortNameFor(TComponent* component) const;

  TExpandEvent OnExpand;

 protected:
  void SetIdentifier(const std::string& identifier) { identifier_ = identifier; }

 private:
  std::string identifier_;
};

// Marks the built-in specifiers, which are also kept in StandardPathSpecifiers.
class TStandardPathSpecifier : public TCustomPathSpecifier {
  VANTRELL_CLASS(TStandardPathSpecifier, TCustomPathSpecifier)
 public:
  // Adds the new instance to StandardPathSpecifiers (after PathSpecifiers).
  explicit TStandardPathSpecifier(TComponent* owner);
  // Removes the instance from StandardPathSpecifiers (before PathSpecifiers).
  ~TStandardPathSpecifier() override;
};

// ---- Lists --------------------------------------------------------------------------------------

// Specifier references in list order. The list does not own its entries.
class TPathSpecifierList : public TList {
  VANTRELL_CLASS(TPathSpecifierList, TList)
 public:
  // Raises EListError for an index outside the list.
  TCustomPathSpecifier* Items(int32_t index) const { return ItemAs<TCustomPathSpecifier>(index); }
  // Appends. Raises IEPathSpecifierList "Tried to add a nil object to the path specifier list"
  // for null; nothing changes then.
  int32_t Add(TCustomPathSpecifier* specifier) { return Add(static_cast<void*>(specifier)); }
  int32_t Add(std::nullptr_t) { return Add(static_cast<void*>(nullptr)); }
  int32_t Add(void* item) override;
  // Removes the first occurrence and answers its index; absent (or null) is no error: -1.
  int32_t Remove(TCustomPathSpecifier* specifier) { return Remove(static_cast<void*>(specifier)); }
  int32_t Remove(void* item) override { return inherited::Remove(item); }

  // The first entry, in list order, that is an instance of `cls` or of a class derived from it.
  // Raises IEPathSpecifier "Could not find the path specifier" when there is none (also for a
  // null class).
  virtual TCustomPathSpecifier* FindInstance(TClass cls) const;
  template <class T>
  T* FindInstance() const {
    return static_cast<T*>(FindInstance(T::StaticClass()));
  }
  // Whether FindInstance would find an entry.
  bool HasInstance(TClass cls) const;
};

class TStandardPathSpecList : public TPathSpecifierList {
  VANTRELL_CLASS(TStandardPathSpecList, TPathSpecifierList)
 public:
  // Creates the registered specifiers (PathSpecifierClasses, in registration order) on `owner`,
  // each through its class's virtual constructor with `owner` as owner, then names it by its
  // Identifier. With `onlyMissing`, a class of which an instance (of it or of a derived class)
  // already exists anywhere in the process, on any owner, is skipped: once one form holds the
  // built-in specifiers, another form gets none until those are destroyed. A null owner does
  // nothing.
  //
  // Raises EComponentError ("A component named %s already exists") when the owner already has a
  // component bearing an identifier; the instance that could not be named is destroyed again, the
  // ones made before it in the same call stay. Errors of a constructor pass through likewise.
  void CreateStandardSpecifiers(TComponent* owner, bool onlyMissing);
};

// Specifier classes in registration order.
class TPathSpecifierClassList : public TList {
  VANTRELL_CLASS(TPathSpecifierClassList, TList)
 public:
  // Raises EListError for an index outside the list.
  TClass Items(int32_t index) const { return static_cast<TClass>(inherited::Items(index)); }
  // Appends. Raises IEPathSpecifierClassList "Tried to add a nil object to the path specifier
  // list" for null, and EInvalidOperation for a class that does not derive from
  // TCustomPathSpecifier (only specifiers can be created from this list); nothing changes then.
  int32_t Add(TClass cls);
  int32_t Add(std::nullptr_t) { return Add(static_cast<TClass>(nullptr)); }
  int32_t Add(void* item) override { return Add(static_cast<TClass>(item)); }
  int32_t IndexOf(TClass cls) const { return inherited::IndexOf(cls); }
};

// The process-wide lists (see the top of this file). Null before start-up and after shut-down.
extern TPathSpecifierList* PathSpecifiers;
extern TStandardPathSpecList* StandardPathSpecifiers;
extern TPathSpecifierClassList* PathSpecifierClasses;

// ---- The built-in specifiers of well-known folders ----------------------------------------------
//
// None of these refuses a component. Each expands to its folder routine's answer
// (system/routines_API.h) with one trailing backslash removed, so a drive root C:\ comes out as
// C:; errors of the folder routines (EAPIRoutines) pass through unchanged. TpsBDEDLL differs: see
// there.

// The Borland Database Engine's DLL directory: the "DLLPath" value under the local machine's
// "\Software\Borland\Database Engine", or, when that is missing or empty, the program files
// folder followed by "Borland\Common Files\BDE"; of that text, the part before the first ";".
// No trailing backslash is removed. The registry read itself never fails.
class TpsBDEDLL : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsBDEDLL, TStandardPathSpecifier)
 public:
  explicit TpsBDEDLL(TComponent* owner);
  std::string GetDescription() const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;
};

// The common files directory under the program files directory (GetCommonFilesDir).
class TpsCommonFiles : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsCommonFiles, TStandardPathSpecifier)
 public:
  explicit TpsCommonFiles(TComponent* owner);
  std::string GetDescription() const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;
};

// The desktop folder (GetDesktopDir).
class TpsDesktopMenu : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsDesktopMenu, TStandardPathSpecifier)
 public:
  explicit TpsDesktopMenu(TComponent* owner);
  std::string GetDescription() const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;
};

// The program files directory (GetProgramFilesDir).
class TpsProgramFiles : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsProgramFiles, TStandardPathSpecifier)
 public:
  explicit TpsProgramFiles(TComponent* owner);
  std::string GetDescription() const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;
};

// The Programs folder of the start menu (GetProgramsMenuDir).
class TpsProgramMenu : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsProgramMenu, TStandardPathSpecifier)
 public:
  explicit TpsProgramMenu(TComponent* owner);
  std::string GetDescription() const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;
};

// The start menu (GetStartMenuDir).
class TpsStartMenu : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsStartMenu, TStandardPathSpecifier)
 public:
  explicit TpsStartMenu(TComponent* owner);
  std::string GetDescription() const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;
};

// The Startup folder of the Programs folder (GetStartupDir).
class TpsStartupMenu : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsStartupMenu, TStandardPathSpecifier)
 public:
  explicit TpsStartupMenu(TComponent* owner);
  std::string GetDescription() const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;
};

// The system directory (GetSystemDir; EAPIRoutines when it cannot be retrieved).
class TpsSystem : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsSystem, TStandardPathSpecifier)
 public:
  explicit TpsSystem(TComponent* owner);
  std::string GetDescription() const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;
};

// The Windows directory (GetWindowsDir; EAPIRoutines when it cannot be retrieved).
class TpsWindow : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsWindow, TStandardPathSpecifier)
 public:
  explicit TpsWindow(TComponent* owner);
  std::string GetDescription() const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;
};

// ---- Where the built-in classes of higher rooms join the registration ---------------------------

// The places of the fourteen built-in classes in PathSpecifierClasses, in registration order.
enum TStandardSpecifierSlot : uint8_t {
  ssBDEDLL,
  ssCommonFiles,
  ssContainerArchiveFile,  // defined with the install tree
  ssContainerDestDir,      // defined with the install tree
  ssDesktopMenu,
  ssInstallSource,  // defined with the install tree or the install component
  ssMainInstall,    // defined with the install tree or the install component
  ssProgramFiles,
  ssProgramMenu,
  ssStartMenu,
  ssStartupMenu,
  ssSystem,
  ssMainArchiveFile,  // defined with the install tree or the install component
  ssWindow,
};
inline constexpr int kStandardSpecifierSlots = 14;

// Gives a built-in class its place in PathSpecifierClasses: it lands after every class of an
// earlier slot and before every class of a later one (and before classes that a program added
// itself), whether the lists already exist or are created later at start-up. Joining the same
// class to the same slot again changes nothing, except that a class taken out of the list is put
// back in its place. Raises EInvalidOperation for a null class, a class
// not derived from TStandardPathSpecifier, a slot outside the table or a slot that already holds
// another class. Meant for start-up only (see the macro below); the registry is not changed later.
void JoinStandardSpecifierClass(TStandardSpecifierSlot slot, TClass cls);

// The class of a slot that has joined so far, or null.
TClass StandardSpecifierClassOf(TStandardSpecifierSlot slot);

namespace detail {
struct StandardSpecifierJoin {
  StandardSpecifierJoin(TStandardSpecifierSlot slot, TClass cls) {
    JoinStandardSpecifierClass(slot, cls);
  }
};
}  // namespace detail

}  // namespace vantrell

// Put in the .cpp file that defines a built-in specifier class of a higher room, at namespace scope
// inside namespace vantrell, beside its VANTRELL_REGISTER_CLASS line:
//
//   VANTRELL_REGISTER_CLASS(TpsMainInstall);
//   VANTRELL_JOIN_STANDARD_SPECIFIER(TpsMainInstall, ssMainInstall);
//
// As with class registration, this runs at start-up provided the object file is linked, which it
// is whenever anything else of that file is used.
#define VANTRELL_JOIN_STANDARD_SPECIFIER(Self, Slot)                                           \
  static const ::vantrell::detail::StandardSpecifierJoin VantrellStandardSpecifierJoin_##Self( \
      ::vantrell::Slot, Self::StaticClass())
