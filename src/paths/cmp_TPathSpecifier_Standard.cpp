// The built-in specifiers of well-known folders and of the database engine's DLL directory. The
// ones that need the install tree or the install component live with those rooms.
#include <string>

#include "paths/cmp_TPathSpecifier.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_API.h"
#include "system/routines_Strings.h"

namespace vantrell {

// Gives nine specifiers, each of which turns a fixed identifier into a directory of the machine
// the program runs on. A constructor sets the identifier, two methods return constant texts, and
// Expand works out the path at every call, keeping nothing in the object. Eight of the classes ask
// one folder function and tidy its answer; TpsBDEDLL reads the registry first and builds a path
// under the program files directory when that gives nothing. Expand ignores its component
// argument, so a result doesn't depend on who asks.
VANTRELL_REGISTER_CLASS(TpsBDEDLL);
VANTRELL_REGISTER_CLASS(TpsCommonFiles);
VANTRELL_REGISTER_CLASS(TpsDesktopMenu);
VANTRELL_REGISTER_CLASS(TpsProgramFiles);
VANTRELL_REGISTER_CLASS(TpsProgramMenu);
VANTRELL_REGISTER_CLASS(TpsStartMenu);
VANTRELL_REGISTER_CLASS(TpsStartupMenu);
VANTRELL_REGISTER_CLASS(TpsSystem);
VANTRELL_REGISTER_CLASS(TpsWindow);

// ---- TpsBDEDLL ----------------------------------------------------------------------------------

TpsBDEDLL::TpsBDEDLL(TComponent* owner) : TStandardPathSpecifier(owner) {
  // The identifier is the class name without its leading T, a pattern all nine constructors
  // follow; keep the two in step when adding a specifier.
  SetIdentifier("psBDEDLL");
}

std::string TpsBDEDLL::GetDescription() const { return "Borland Database Engine DLL Path"; }

std::string TpsBDEDLL::GetShortName() const { return "BDE DLL"; }

std::string TpsBDEDLL::Expand(TComponent*) const {
  // The empty default lets one test below cover both a missing value and one that is present but
  // blank. A setting of "C:\BDE;D:\Old" ends as "C:\BDE"; without a semicolon find gives npos and
  // substr keeps the whole text.
  std::string path =
      ReadRegistryString(rrLocalMachine, "\\Software\\Borland\\Database Engine", "DLLPath", "");
  // The backslash is added before joining because the folder may come with or without one:
  // "C:\Program Files" becomes "C:\Program Files\Borland\Common Files\BDE". This fallback contains
  // no semicolon of its own, so the cut below leaves it whole.
  if (path.empty())
    path = IncludeTrailingBackslash(GetProgramFilesDir()) + "Borland\\Common Files\\BDE";
  // The engine's setting may list several directories; the first is where its DLLs are. The
  // value is used as written, a trailing backslash included.
  return path.substr(0, path.find(';'));
}

// ---- The folder specifiers ----------------------------------------------------------------------
//
// Each expands to its folder with one trailing backslash removed, so that relative parts, which
// start with a backslash, join without doubling it (a drive root C:\ becomes C:).

TpsCommonFiles::TpsCommonFiles(TComponent* owner) : TStandardPathSpecifier(owner) {
  SetIdentifier("psCommonFiles");
}
std::string TpsCommonFiles::GetDescription() const {
  return "Path of the common files directory under the program files directory";
}
std::string TpsCommonFiles::GetShortName() const { return "Common files"; }
std::string TpsCommonFiles::Expand(TComponent*) const {
  return ExcludeTrailingBackslash(GetCommonFilesDir());
}

TpsDesktopMenu::TpsDesktopMenu(TComponent* owner) : TStandardPathSpecifier(owner) {
  SetIdentifier("psDesktopMenu");
}
std::string TpsDesktopMenu::GetDescription() const { return "Path of the Desktop"; }
std::string TpsDesktopMenu::GetShortName() const { return "Desktop"; }
std::string TpsDesktopMenu::Expand(TComponent*) const {
  // Despite "Menu" in the class name, this is the Desktop folder and has nothing to do with the
  // Start Menu tree.
  return ExcludeTrailingBackslash(GetDesktopDir());
}

TpsProgramFiles::TpsProgramFiles(TComponent* owner) : TStandardPathSpecifier(owner) {
  SetIdentifier("psProgramFiles");
}
std::string TpsProgramFiles::GetDescription() const {
  return "Path of the program files directory";
}
std::string TpsProgramFiles::GetShortName() const { return "Program files"; }
std::string TpsProgramFiles::Expand(TComponent*) const {
  // The same folder function feeds the fallback in TpsBDEDLL::Expand, which needs the backslash
  // that is removed here.
  return ExcludeTrailingBackslash(GetProgramFilesDir());
}

TpsProgramMenu::TpsProgramMenu(TComponent* owner) : TStandardPathSpecifier(owner) {
  SetIdentifier("psProgramMenu");
}
std::string TpsProgramMenu::GetDescription() const {
  return "Path of the Programs folder under the Start Menu";
}
std::string TpsProgramMenu::GetShortName() const { return "Program menu"; }
std::string TpsProgramMenu::Expand(TComponent*) const {
  // This folder lies between the other two menu specifiers: TpsStartMenu gives its parent and
  // TpsStartupMenu a folder inside it. Each asks the system separately instead of appending a
  // name, since these folders can be renamed or redirected.
  return ExcludeTrailingBackslash(GetProgramsMenuDir());
}

TpsStartMenu::TpsStartMenu(TComponent* owner) : TStandardPathSpecifier(owner) {
  SetIdentifier("psStartMenu");
}
std::string TpsStartMenu::GetDescription() const { return "Path of Start Menu"; }
std::string TpsStartMenu::GetShortName() const { return "Start menu"; }
std::string TpsStartMenu::Expand(TComponent*) const {
  return ExcludeTrailingBackslash(GetStartMenuDir());
}

TpsStartupMenu::TpsStartupMenu(TComponent* owner) : TStandardPathSpecifier(owner) {
  SetIdentifier("psStartupMenu");
}
std::string TpsStartupMenu::GetDescription() const {
  return "Path of the Startup folder in the Programs folder under the Start Menu";
}
std::string TpsStartupMenu::GetShortName() const { return "Startup menu"; }
std::string TpsStartupMenu::Expand(TComponent*) const {
  return ExcludeTrailingBackslash(GetStartupDir());
}

TpsSystem::TpsSystem(TComponent* owner) : TStandardPathSpecifier(owner) {
  SetIdentifier("psSystem");
}
std::string TpsSystem::GetDescription() const { return "Path of system directory"; }
std::string TpsSystem::GetShortName() const { return "System dir"; }
std::string TpsSystem::Expand(TComponent*) const {
  // Asked for directly and not built from the Windows directory, because the folder's name differs
  // between Windows families (System or System32).
  return ExcludeTrailingBackslash(GetSystemDir());
}

TpsWindow::TpsWindow(TComponent* owner) : TStandardPathSpecifier(owner) {
  // The identifier is singular although the texts say Windows; it has to stay as written for
  // anything that refers to it by name.
  SetIdentifier("psWindow");
}
std::string TpsWindow::GetDescription() const { return "Path of the Windows directory"; }
std::string TpsWindow::GetShortName() const { return "Windows dir"; }
std::string TpsWindow::Expand(TComponent*) const {
  return ExcludeTrailingBackslash(GetWindowsDir());
}

}  // namespace vantrell
