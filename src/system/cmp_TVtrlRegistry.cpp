#include "system/cmp_TVtrlRegistry.h"
#include "system/DecisionLog.h"

#include "framework/Component.h"
#include "framework/FrameworkErrors.h"
#include "framework/Strings.h"
#include "system/routines_API.h"

namespace vantrell {

using namespace platform;

namespace {

constexpr HKEY kRootKeys[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER,
                              HKEY_DYN_DATA,     HKEY_LOCAL_MACHINE,  HKEY_USERS};

constexpr const char* kRunOnceKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

std::string WithoutLeadingBackslash(const std::string& key, bool relative) {
  return relative ? key : key.substr(1);
}

}  // namespace

bool TvtrlRegistry::IsRelative(const std::string& key) const {
  return key.empty() || key[0] != '\\';
}

HKEY TvtrlRegistry::OpenKeyHandle(const std::string& key) {
  bool relative = IsRelative(key);
  HKEY opened = 0;
  if (!Check(RegOpenKeyEx(GetBaseKey(relative), WithoutLeadingBackslash(key, relative), 0,
                          KEY_ALL_ACCESS, &opened)))
    return 0;
  return opened;
}

HKEY TvtrlRegistry::OpenKeyHandleReadOnly(const std::string& key) {
  bool relative = IsRelative(key);
  HKEY opened = 0;
  if (!Check(RegOpenKeyEx(GetBaseKey(relative), WithoutLeadingBackslash(key, relative), 0, KEY_READ,
                          &opened)))
    return 0;
  return opened;
}

bool TvtrlRegistry::KeyExists(const std::string& key) {
  HKEY opened = OpenKeyHandleReadOnly(key);
  if (opened == 0) return false;
  RegCloseKey(opened);
  return true;
}

bool TvtrlRegistry::OpenKey(const std::string& key, bool canCreate) {
  bool relative = IsRelative(key);
  std::string path = WithoutLeadingBackslash(key, relative);
  HKEY base = GetBaseKey(relative);
  HKEY opened = 0;
  LONG code;
  if (!canCreate || path.empty() || KeyExists(key))
    code = RegOpenKeyEx(base, path, 0, KEY_READ | KEY_WRITE, &opened);
  else
    code = RegCreateKeyEx(base, path, KEY_ALL_ACCESS, &opened);
  if (!Check(code)) return false;
  if (relative && CurrentKey() != 0) path = CurrentPath() + "\\" + path;
  ChangeKey(opened, path);
  return true;
}

bool TvtrlRegistry::DeleteKey(const std::string& key) {
  HKEY savedKey = CurrentKey();
  std::string savedPath = CurrentPath();
  HKEY opened = OpenKeyHandle(key);
  if (opened != 0) {
    SwapCurrentKey(opened, savedPath);
    // Always ask for the first subkey again: each pass removes it. A subkey that refuses (a key
    // the user may only read) would come back first forever, so its failure ends the loop and
    // the delete of the key itself below fails as Windows NT makes it.
    try {
      std::string name;
      while (RegEnumKeyEx(opened, 0, &name) == ERROR_SUCCESS) {
        if (!DeleteKey(name)) break;
      }
    } catch (...) {
      SwapCurrentKey(savedKey, savedPath);
      RegCloseKey(opened);
      throw;
    }
    SwapCurrentKey(savedKey, savedPath);
    RegCloseKey(opened);
  }
  bool relative = IsRelative(key);
  return Check(RegDeleteKey(GetBaseKey(relative), WithoutLeadingBackslash(key, relative)));
}

TRegistryRoot RootKeyToIndex(HKEY key, TRegistryRoot defaultRoot) {
  for (uint8_t i = 0; i < 6; ++i)
    if (kRootKeys[i] == key) return static_cast<TRegistryRoot>(i);
  return defaultRoot;
}

HKEY RootIndexToKey(uint8_t root) { return root <= rrUsers ? kRootKeys[root] : 0; }

void SetRootKeyIndex(TRegistry& registry, uint8_t root) {
  if (root <= rrUsers) registry.SetRootKey(RootIndexToKey(root));
}

void WriteRegistryString(uint8_t root, const std::string& path, const std::string& name,
                         const std::string& text) {
  RegistryReadScope snapshot;  // one set of file locks for the whole routine
  TvtrlRegistry registry;
  SetRootKeyIndex(registry, root);
  auto error = [&] {
    return EIRCannotWriteValue("Cannot install into registry. Key: %s Ident: %s Value %s",
                               {path, name, text});
  };
  if (!registry.OpenKey(path, true)) throw error();
  try {
    registry.WriteString(name, text);
  } catch (const ERegistryException&) {
    if (!RegistryProblem().empty()) throw;  // the database itself: keep the message naming it
    throw error();
  }
  LogDecision("registry write", {{"root", root}, {"key", path}, {"name", name}, {"value", text}});
}

void WriteRegistryInteger(uint8_t root, const std::string& path, const std::string& name,
                          int32_t value) {
  RegistryReadScope snapshot;  // one set of file locks for the whole routine
  TvtrlRegistry registry;
  SetRootKeyIndex(registry, root);
  if (!registry.OpenKey(path, true)) throw EIRCannotWriteValue(path);
  try {
    registry.WriteInteger(name, value);
  } catch (const ERegistryException&) {
    if (!RegistryProblem().empty()) throw;
    throw EIRCannotWriteValue(path);
  }
  LogDecision("registry write", {{"root", root}, {"key", path}, {"name", name}, {"value", value}});
}

std::string ReadRegistryString(uint8_t root, const std::string& path, const std::string& name,
                               const std::string& defaultText) {
  RegistryReadScope snapshot;  // one set of file locks for the whole routine
  TvtrlRegistry registry;
  SetRootKeyIndex(registry, root);
  if (registry.KeyExists(path) && registry.OpenKey(path, false) && registry.ValueExists(name)) {
    try {
      return registry.ReadString(name);
    } catch (const ERegistryException&) {
      // A value of another type reads as absent.
    }
  }
  return defaultText;
}

int32_t ReadRegistryInteger(uint8_t root, const std::string& path, const std::string& name,
                            int32_t defaultValue) {
  RegistryReadScope snapshot;  // one set of file locks for the whole routine
  TvtrlRegistry registry;
  SetRootKeyIndex(registry, root);
  if (registry.KeyExists(path) && registry.OpenKey(path, false) && registry.ValueExists(name)) {
    try {
      return registry.ReadInteger(name);
    } catch (const ERegistryException&) {
    }
  }
  return defaultValue;
}

void DeleteRegistryTree(uint8_t root, const std::string& path) {
  try {
    TvtrlRegistry registry;
    TStringList names;
    SetRootKeyIndex(registry, root);
    if (!registry.OpenKey(path, false)) return;
    registry.GetKeyNames(names);
    registry.CloseKey();
    std::string prefix = path;
    if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
    for (int32_t i = 0; i < names.Count(); ++i) DeleteRegistryTree(root, prefix + names.Get(i));
    registry.DeleteKey(path);
  } catch (...) {
    // Clean-up code calls this on its way out; what could be deleted is gone.
  }
}

bool RegisterRunOnce(const std::string& name, const std::string& command, bool unique) {
  RegistryReadScope snapshot;  // one set of file locks for the whole routine
  TvtrlRegistry registry;
  TWindowsVersion version = GetWindowsVersion();
  // NT 4 and 2000 run the RunOnce commands of the user who logs on; the others those of the
  // machine.
  bool userRoot = version == wvWinNT4 || version == wvWin2000;
  registry.SetRootKey(userRoot ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE);
  if (!registry.OpenKey(kRunOnceKey, true)) return false;
  std::string suffix;
  if (unique) {
    for (int n = 1; registry.ValueExists(name + suffix); ++n) suffix = std::to_string(n);
  }
  try {
    registry.WriteString(name + suffix, command);
  } catch (const ERegistryException&) {
    return false;
  }
  registry.SetLazyWrite(false);
  registry.CloseKey();
  return true;
}

namespace {

bool IsNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string NameCharacters(const std::string& text) {
  std::string out;
  for (char c : text)
    if (IsNameCharacter(c)) out += c;
  return out;
}

bool IsInstallFile(const TComponent* component) {
  // The install file classes live in a room above this one, so they are recognised by name.
  for (TClass cls = component->ClassType(); cls; cls = cls->parent)
    if (cls->ClassNameIs("TCustomInstallFile")) return true;
  return false;
}

}  // namespace

void SetUniqueComponentName(TComponent* component, const std::string& base) {
  std::string stem = base;
  if (IsInstallFile(component)) {
    size_t dot = base.rfind('.');
    std::string namePart = dot == std::string::npos ? base : base.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : base.substr(dot + 1);
    stem = "IF" + NameCharacters(namePart) + "_" + NameCharacters(extension);
  }
  for (int n = 0;; ++n) {
    std::string candidate = n == 0 ? stem : stem + std::to_string(n);
    try {
      component->SetName(candidate);
      return;
    } catch (const EComponentError&) {
      // Appending digits never turns a non-identifier into one: give up instead of looping.
      if (!IsValidIdent(candidate)) throw;
    }
  }
}

}  // namespace vantrell
