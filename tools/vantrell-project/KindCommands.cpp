/*
 * Adds INI entries, registry values and shell links to a project, prints them and checks them.
 * Each add command tests its own arguments before it loads the project, then creates a node
 * through AddNode, fills it, names it with NameNode and saves last, so an exception on the way
 * leaves the project file as it was. CheckKinds walks the components of the project's form and
 * hands each to the check for its kind. Those checks append to one shared report and find
 * duplicates through a TSameTarget for each kind.
 */
#include "KindCommands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/cmp_TInstall.h"
#include "framework/Forms.h"
#include "model/cmp_TFileContainer.h"
#include "model/cmp_TInstallKinds.h"
#include "model/routines_SourceFolder.h"
#include "platform/FileUtils.h"
#include "platform/RegistryStore.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_Strings.h"

namespace vantrell::projecttool {

namespace p = platform;

namespace {

// ---- adding ------------------------------------------------------------------------------------

// A component name from a prefix and the letters, digits and "_" of a text (IniColour, RegPath,
// LinkDemo), made unique in the project: a person finds the node in the project text by it.
void NameNode(TComponent* node, const std::string& prefix, const std::string& text) {
  // The stem starts as the prefix, so it is usable even when the text contributes nothing: an
  // empty registry value name gives plain "Reg". With the prefix "Link", the text "Demo 2.0" gives
  // LinkDemo20, since the space and the dot are dropped.
  std::string stem = prefix;
  for (char c : text)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
      stem += c;
  SetUniqueComponentName(node, stem);
}

// A new node of the kind in the install component or the group `into`; nothing is left of it when
// the group cannot take it.
template <class T>
T* AddNode(TProject& project, const std::string& into) {
  T* node = Create<T>(project.Form());
  try {
    // Looking up the group and placing the node both happen inside the try, so when either throws,
    // the node already created on the form is freed before the exception goes on.
    node->SetContainer(project.Container(into));
  } catch (...) {
    node->Free();
    throw;
  }
  return node;
}

// The root index and the key below it of "HKLM\Software\Demo" (the key as "\Software\Demo").
std::pair<TRegistryRoot, std::string> SplitRegistryKey(const std::string& text) {
  // Without a backslash, slash is npos and the whole text becomes the root name; the key is then
  // empty and refused below.
  const size_t slash = text.find('\\');
  const std::string rootName = text.substr(0, slash);
  const p::HKEY root = p::RegistryRootFromName(rootName);
  // 0xFF is passed as the answer for a root that has no index. It lies above rrUsers, so the range
  // test below refuses it together with other indexes outside the range.
  const TRegistryRoot index = RootKeyToIndex(root, static_cast<TRegistryRoot>(0xFF));
  if (root == 0 || index > rrUsers)
    throw TUsageError{"--key " + text + ": " + rootName +
                      " is not a registry root (HKCR, HKCC, HKCU, HKDD, HKLM or HKU, or its "
                      "HKEY_ name)"};
  const std::string key = slash == std::string::npos ? "" : text.substr(slash);
  // Both "HKLM" and "HKLM\" end here: the first gives an empty key, the second a lone backslash.
  if (IsBlank(key) || key == "\\") throw TUsageError{"--key " + text + " names no key below its root"};
  return {index, key};
}

std::string RootName(int32_t root) {
  // A negative index must not reach the cast, where -1 would turn into 255. A root without a
  // handle is shown as text such as "<root -1>", so listing and checking can still print a node
  // whose stored root is wrong.
  const p::HKEY handle = root >= 0 ? RootIndexToKey(static_cast<uint8_t>(root)) : 0;
  return handle ? p::RegistryRootName(handle) : "<root " + std::to_string(root) + ">";
}

}  // namespace

int CmdAddIni(const TArgs& args) {
  const std::string file = args.Required("--file");
  const std::string section = args.Required("--section");
  const std::string key = args.Required("--key");
  const std::string value = args.Required("--value");
  // The value is left out of this test on purpose of the format: a key with nothing after the
  // equals sign is allowed, while a blank file, section or key is a usage error.
  if (IsBlank(file) || IsBlank(section) || IsBlank(key))
    throw TUsageError{"--file, --section and --key cannot be empty"};
  TProject project(args.words[0]);
  project.Load();
  auto* entry = AddNode<TInstallIniEntry>(project, args.Value("--into"));
  entry->SetFileName(file);
  entry->SetSection(section);
  entry->SetIdent(key);
  entry->SetValue(value);
  NameNode(entry, "Ini", key);
  project.Save();
  std::printf("added %s: %s [%s] %s=%s\n", entry->Name().c_str(), file.c_str(), section.c_str(),
              key.c_str(), value.c_str());
  return kExitOk;
}

int CmdAddRegistry(const TArgs& args) {
  // The root and key are split and checked first, and the type and number next, so a usage error
  // is raised before the project is opened.
  const auto [root, key] = SplitRegistryKey(args.Required("--key"));
  const std::string name = args.Required("--name");
  const std::string value = args.Required("--value");
  const std::string type = args.Value("--type", "string");
  if (type != "string" && type != "integer") throw TUsageError{"--type is string or integer"};
  int32_t number = 0;
  // The parsed number is only a test and is not used further. The node keeps the value as the text
  // that was typed, with its type beside it, and CheckRegistry parses that text again.
  if (type == "integer" && !ParseRegistryInteger(value, &number))
    throw TUsageError{"--value " + value + " is not a 32-bit integer (decimal or 0x hexadecimal)"};
  TProject project(args.words[0]);
  project.Load();
  auto* entry = AddNode<TInstallRegistryValue>(project, args.Value("--into"));
  entry->SetRootKey(root);
  entry->SetKey(key);
  entry->SetValueName(name);
  entry->SetValue(value);
  entry->SetValueType(type == "integer" ? rvInteger : rvString);
  NameNode(entry, "Reg", name);
  project.Save();
  std::printf("added %s: %s%s %s\n", entry->Name().c_str(), RootName(root).c_str(), key.c_str(),
              name.empty() ? "(default)" : name.c_str());
  return kExitOk;
}

int CmdAddLink(const TArgs& args) {
  const std::string name = args.Required("--name");
  const std::string target = args.Required("--target");
  if (!IsWindowsFileName(name)) throw TUsageError{"--name " + name + " is not a file name Windows can hold"};
  if (IsBlank(target)) throw TUsageError{"--target cannot be empty"};
  // The two options exclude each other because a menu folder only has a meaning below the programs
  // menu.
  if (args.Has("--desktop") && args.Has("--menu-folder"))
    throw TUsageError{"--menu-folder is for links in the programs menu, not with --desktop"};
  int32_t iconIndex = 0;
  if (args.Has("--icon-index")) {
    const std::string text = args.Value("--icon-index");
    // At most nine digits are taken, so the largest number is 999999999, which fits an int32_t and
    // keeps std::stoi from overflowing; ten digits could exceed it. A sign is refused because it
    // is not a digit.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
      throw TUsageError{"--icon-index " + text + " is not a number from 0"};
    iconIndex = std::stoi(text);
  }
  TProject project(args.words[0]);
  project.Load();
  const std::string into = args.Value("--into");
  // Both kinds are held through the base type TInstallShellLink, so the setters below serve a
  // desktop link and a menu link alike.
  TInstallShellLink* link = args.Has("--desktop")
                                ? AddNode<TInstallDesktopLink>(project, into)
                                : AddNode<TInstallShellLink>(project, into);
  link->SetLinkName(name);
  link->SetTarget(target);
  link->SetArguments(args.Value("--args"));
  link->SetWorkingFolder(args.Value("--workdir"));
  link->SetIconFile(args.Value("--icon"));
  link->SetIconIndex(iconIndex);
  link->SetMenuFolder(args.Value("--menu-folder"));
  NameNode(link, "Link", name);
  project.Save();
  std::printf("added %s: %s -> %s\n", link->Name().c_str(), link->LinkFilePath().c_str(),
              link->TargetPath().c_str());
  return kExitOk;
}

// A desktop link is accepted through its base type TInstallShellLink. A null component fails every
// cast and gives false.
bool IsKind(TComponent* component) {
  return dynamic_cast<TInstallIniEntry*>(component) ||
         dynamic_cast<TInstallRegistryValue*>(component) ||
         dynamic_cast<TInstallShellLink*>(component);
}

// ---- listing -------------------------------------------------------------------------------------

namespace {

// A name as the node takes it: in its destination when relative.
std::string Placed(TInstallContainer* node, const std::string& name) {
  // Used for display only: "demo.ini" is shown behind the node's destination and a backslash,
  // while a full path is shown unchanged. The checks ask the node itself for its path instead.
  return IsRelativeName(name) ? DestinationOf(node) + "\\" + name : name;
}

}  // namespace

// Tries the kinds one after the other and prints nothing for other nodes; ListNode relies on the
// false answer to go on and print the node as a group with its contents.
bool ListKind(TInstallContainer* node, const std::string& indent) {
  const char* in = indent.c_str();
  if (auto* ini = dynamic_cast<TInstallIniEntry*>(node)) {
    std::printf("%s%s  INI %s [%s] %s=%s\n", in, ini->Name().c_str(),
                Placed(ini, ini->FileName()).c_str(), ini->Section().c_str(), ini->Ident().c_str(),
                ini->Value().c_str());
  } else if (auto* reg = dynamic_cast<TInstallRegistryValue*>(node)) {
    const std::string name = reg->ValueName().empty() ? "(default)" : reg->ValueName();
    const bool number = reg->ValueType() == rvInteger;
    // String data is printed in quotes, so an empty or space-filled value stays visible; an
    // integer is printed bare with "(integer)" behind it.
    std::printf("%s%s  registry %s%s %s = %s%s%s\n", in, reg->Name().c_str(),
                RootName(reg->RootKey()).c_str(), reg->Key().c_str(), name.c_str(),
                number ? "" : "\"", reg->Value().c_str(), number ? " (integer)" : "\"");
  } else if (auto* link = dynamic_cast<TInstallShellLink*>(node)) {
    const bool desktop = dynamic_cast<TInstallDesktopLink*>(node) != nullptr;
    std::string where = desktop ? "on the desktop" : "in the programs menu";
    // A menu folder Tools gives "in the programs menu\Tools". A desktop link has no such folder to
    // show.
    if (!desktop && !link->MenuFolder().empty()) where += "\\" + link->MenuFolder();
    std::string args = link->Arguments().empty() ? "" : " " + link->Arguments();
    std::printf("%s%s  link \"%s\" %s -> %s%s\n", in, link->Name().c_str(),
                link->LinkName().c_str(), where.c_str(), Placed(link, link->Target()).c_str(),
                args.c_str());
  } else {
    return false;
  }
  return true;
}

// ---- checking ------------------------------------------------------------------------------------

namespace {

// Remembers what each node writes; the second node to write the same thing is a problem.
class TSameTarget {
 public:
  explicit TSameTarget(std::vector<std::string>& problems) : problems_(problems) {}
  void Note(TComponent* node, const std::string& who, const std::string& what,
            const std::string& shown) {
    // emplace leaves an existing entry alone, so a third node with the same target is also
    // reported against the first. Folding the case makes targets that differ only in capitals
    // count as the same, as Windows treats them.
    const auto [it, added] = seen_.emplace(FoldCase(what), node->Name());
    if (!added) problems_.push_back(who + ": writes " + shown + " as " + it->second + " does");
  }

 private:
  // Refers to the report's own list, so this object must not outlive the report.
  std::vector<std::string>& problems_;
  // Folded target to the name of the node that wrote it first.
  std::map<std::string, std::string> seen_;
};

// The node's paths, or the reason they cannot be worked out as a problem.
template <class F>
bool Worked(const std::string& who, std::vector<std::string>& problems, F f) {
  // Only Exception becomes a problem; other exceptions pass through. The function may have set
  // some of its results before it threw, so callers use them only when the answer is true.
  try {
    f();
    return true;
  } catch (const Exception& e) {
    problems.push_back(who + ": its destination cannot be worked out: " + e.Message());
    return false;
  }
}

void CheckIni(TInstallIniEntry* ini, TSameTarget& same, std::vector<std::string>& problems) {
  const std::string who = ini->Name() + " (INI " + ini->FileName() + ")";
  // A missing part ends the check of this entry, because a path or a duplicate key built from
  // blanks would mean nothing.
  if (IsBlank(ini->FileName()) || IsBlank(ini->Section()) || IsBlank(ini->Ident())) {
    problems.push_back(who + ": an INI entry needs a file, a section and a key");
    return;
  }
  // Only the last part of the path is tested, since the name may carry folders in front of it.
  if (!IsWindowsFileName(p::ExtractFileName(ini->FileName())))
    problems.push_back(who + ": the file name is not one Windows can hold");
  std::string path;
  // File, section and key together identify what is written: two entries in one section clash only
  // when their keys are equal too, apart from case.
  if (Worked(who, problems, [&] { path = ini->IniFilePath(); }))
    same.Note(ini, who, path + "|" + ini->Section() + "|" + ini->Ident(),
              "[" + ini->Section() + "] " + ini->Ident() + " of " + path);
}

void CheckRegistry(TInstallRegistryValue* reg, TSameTarget& same,
                   std::vector<std::string>& problems) {
  // RootName answers with a placeholder text for a root that does not exist, so the messages below
  // can still name the place.
  const std::string where = RootName(reg->RootKey()) + reg->Key();
  const std::string who = reg->Name() + " (registry " + where + ")";
  if (reg->RootKey() < rrClassesRoot || reg->RootKey() > rrUsers)
    problems.push_back(who + ": registry root " + std::to_string(reg->RootKey()) +
                       " does not exist");
  // Unlike a blank INI entry, a missing key does not end the check: the integer and duplicate
  // tests do not depend on it, so one run shows everything wrong with the node.
  if (IsBlank(reg->Key())) problems.push_back(who + ": the value has no key");
  int32_t number = 0;
  if (reg->ValueType() == rvInteger && !ParseRegistryInteger(reg->Value(), &number))
    problems.push_back(who + ": the value " + reg->Value() + " is not a 32-bit integer");
  const std::string name = reg->ValueName().empty() ? "(default)" : reg->ValueName();
  // The lookup key uses the real, possibly empty value name and only the message says "(default)",
  // so a value actually named "(default)" does not clash with the unnamed one.
  same.Note(reg, who, where + "|" + reg->ValueName(), "the value " + name + " of " + where);
}

void CheckLink(TInstallShellLink* link, const std::map<std::string, std::string>& installed,
               TSameTarget& same, TCheckReport& report) {
  std::vector<std::string>& problems = report.problems;
  const std::string who = link->Name() + " (link " + link->LinkName() + ")";
  if (IsBlank(link->LinkName()) || IsBlank(link->Target())) {
    problems.push_back(who + ": a shell link needs a name and a target");
    return;
  }
  if (!IsWindowsFileName(link->LinkName()))
    problems.push_back(who + ": the name is not one Windows can hold");
  std::string file, target;
  // Both paths are worked out in one go, so a failure of either gives a single problem and ends
  // the check; neither path is used half set.
  if (!Worked(who, problems, [&] {
        file = link->LinkFilePath();
        target = link->TargetPath();
      }))
    return;
  same.Note(link, who, file, "the link file " + file);
  // The keys of the map are folded destination paths, so the target has to be folded the same way
  // to be found.
  if (installed.count(FoldCase(target))) return;
  // A target of the project given by its place after installation is a slip when it is nothing
  // the project installs; one given by a full path may be a program the machine already has.
  if (IsRelativeName(link->Target()))
    problems.push_back(who + ": the target " + target + " is no file of the project");
  else
    report.warnings.push_back(who + ": the target " + target +
                              " is not installed by the project; the link works where it exists");
}

}  // namespace

void CheckKinds(TProject& project, const std::map<std::string, std::string>& installed,
                TCheckReport& report) {
  // One instance for each kind keeps their targets apart, so an INI entry is never compared with a
  // registry value or a link.
  TSameTarget sameIni(report.problems), sameRegistry(report.problems), sameLink(report.problems);
  TForm* form = project.Form();
  // Going through the form's components instead of the tree reaches a node whatever group it sits
  // in.
  for (int32_t i = 0; i < form->ComponentCount(); ++i) {
    TComponent* c = form->Components(i);
    if (auto* ini = dynamic_cast<TInstallIniEntry*>(c))
      CheckIni(ini, sameIni, report.problems);
    else if (auto* reg = dynamic_cast<TInstallRegistryValue*>(c))
      CheckRegistry(reg, sameRegistry, report.problems);
    else if (auto* link = dynamic_cast<TInstallShellLink*>(c))
      CheckLink(link, installed, sameLink, report);
  }
}

}  // namespace vantrell::projecttool
