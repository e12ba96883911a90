/*
 * Removes an installed product by the record its installation left in the registry, and writes the
 * part of that record that names the uninstaller. RunUninstall leads: ReadUninstallRecord reads
 * and checks the whole record, the user is asked, Uninstall does the work and UninstallReportText
 * words the outcome. A bad entry raises while the record is read, before anything is removed.
 * Uninstall then keeps a fixed order: shared counts and change checks, servers, files, links, INI
 * entries, registry values, empty folders, the uninstaller and at last the record itself.
 */
#include "engine/Uninstall.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "framework/Classes.h"
#include "framework/Format.h"
#include "framework/IniFiles.h"
#include "framework/Lists.h"
#include "framework/Strings.h"
#include "i18n/cmp_TTranslator.h"
#include "model/UninstallStamps.h"
#include "platform/Com.h"
#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Libraries.h"
#include "platform/Restart.h"
#include "platform/UserInterface.h"
#include "system/DecisionLog.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_API.h"
#include "system/routines_FileSystem.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace pf = platform;

namespace {

constexpr const char kSharedDlls[] = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr const char kHelpKey[] = "\\SOFTWARE\\Microsoft\\Windows\\Help";
// More "Files" keys than the install files' recording ever tries.
constexpr int kFilesKeys = 100;

// Does not return, so the code after a failed check may rely on what was checked.
[[noreturn]] void Damaged(const std::string& key, const std::string& why) {
  throw IEInstall(Format("The uninstall entry %s is damaged: %s", {key, why}));
}

// Keeps empty parts, so there is one part more than there are separators: "a;;b" gives "a", "" and
// "b", and an empty text gives one empty part. The callers count on this to refuse entries with
// too few or too many fields.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

bool KeyExists(const std::string& key) {
  TvtrlRegistry registry;
  SetRootKeyIndex(registry, rrLocalMachine);
  return registry.KeyExists(key);
}

// The values "<prefix>1" ... "<prefix>N" of `key`, N its "Entries"; none when the key is missing.
std::vector<std::string> ReadEntries(const std::string& key, const std::string& prefix) {
  TvtrlRegistry registry;
  SetRootKeyIndex(registry, rrLocalMachine);
  // A missing key just means there are no such entries. A key that is there must be whole: from
  // here on a gap raises instead of giving a shorter list.
  if (!registry.KeyExists(key)) return {};
  if (!registry.OpenKey(key, false)) Damaged(key, "the key cannot be opened");
  if (!registry.ValueExists("Entries")) Damaged(key, "it has no value Entries");
  std::string count;
  try {
    count = registry.ReadString("Entries");
  } catch (const Exception&) {
    Damaged(key, "its Entries is no text");
  }
  // Six digits at most keep std::stoi in range, with 999999 as the highest count. A sign, a blank
  // or an empty text is refused.
  if (count.empty() || count.size() > 6 ||
      !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; }))
    Damaged(key, "its Entries \"" + count + "\" is not a number");
  std::vector<std::string> entries;
  // The numbers start at 1 and may have no gap: with Entries "3" and the prefix File, the values
  // File1, File2 and File3 must all exist.
  for (int n = 1; n <= std::stoi(count); ++n) {
    const std::string name = prefix + std::to_string(n);
    if (!registry.ValueExists(name)) Damaged(key, "its value " + name + " is missing");
    try {
      entries.push_back(registry.ReadString(name));
    } catch (const Exception&) {
      Damaged(key, "its value " + name + " is no text");
    }
  }
  return entries;
}

// The folders an uninstall never removes, nor takes a recorded file or link for: the system's
// own and the shell's.
std::vector<std::string> KeptFolders() {
  std::vector<std::string> folders;
  for (auto get : {GetWindowsDir, GetSystemDir, GetStartMenuDir, GetProgramsMenuDir,
                   GetDesktopDir, GetStartupDir, GetProgramFilesDir, GetCommonFilesDir}) {
    // A folder whose path cannot be had is left out of the list instead of ending the uninstall.
    try {
      folders.push_back(ExcludeTrailingBackslash(get()));
    } catch (const Exception&) {
    }
  }
  const std::string temp = pf::GetTempPath();
  if (!temp.empty()) folders.push_back(ExcludeTrailingBackslash(temp));
  return folders;
}

bool IsKeptFolder(const std::string& folder, const std::vector<std::string>& kept) {
  // "C:\" has three characters and "C:" two, so the length alone tells a drive root. An empty path
  // counts as kept too, which ends the climb in RemoveEmptyFolders.
  if (folder.size() <= 3) return true;  // a drive root
  return std::any_of(kept.begin(), kept.end(),
                     [&](const std::string& k) { return SameText(k, folder); });
}

// A recorded path the uninstaller may follow: "X:\a\b" on one of the machine's drives, made of
// plain names (no "." or "..", no empty ones, none ending in a dot or blank), neither a drive root nor a folder of the system.
void CheckRecordedPath(const std::string& key, const std::string& path,
                       const std::vector<std::string>& kept) {
  const auto refuse = [&](const std::string& why) {
    Damaged(key, "the recorded path \"" + path + "\" " + why);
  };
  // The length is tested first, because the characters 0 to 2 are read next and substr(3) below
  // needs them. "C:\" with its three characters already fails here.
  if (path.size() < 4 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
      path[2] != '\\')
    refuse("is not a full path on a drive");
  // A trailing backslash is refused as well, since "C:\App\" splits into "App" and an empty part.
  for (const std::string& part : Split(path.substr(3), '\\')) {
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos)
      refuse("is not a plain path");
    // Windows drops a name's trailing dots and blanks: "Startup." is the Startup folder.
    if (part.back() == '.' || part.back() == ' ') refuse("is not a plain path");
  }
  if (!pf::DirectoryExists(path.substr(0, 3))) refuse("lies on a drive this machine does not have");
  if (IsKeptFolder(ExcludeTrailingBackslash(path), kept)) refuse("is a folder of the system");
  if (pf::DirectoryExists(path)) refuse("is a folder, not a file");
}

// Whether `path` lies below `folder` (any depth).
bool IsBelow(const std::string& path, const std::string& folder) {
  // The backslash at the end of the prefix keeps "C:\Menu2\a.lnk" from passing as below "C:\Menu".
  // The path must be longer than the prefix, so a folder is not below itself.
  const std::string prefix = IncludeTrailingBackslash(folder);
  return path.size() > prefix.size() && SameText(std::string_view(path).substr(0, prefix.size()), prefix);
}

// A recorded link: a .lnk file in one of the shell's folders, where the install links go.
void CheckRecordedLink(const std::string& key, const std::string& link,
                       const std::vector<std::string>& kept) {
  // The general rules come first: once ".." and empty parts are ruled out, comparing the start of
  // the text is enough to tell which folder the link lies in.
  CheckRecordedPath(key, link, kept);
  bool inShell = false;
  for (auto get : {GetStartMenuDir, GetProgramsMenuDir, GetDesktopDir, GetStartupDir}) {
    try {
      // One match is enough, and after it the remaining folders are not asked for. A folder whose
      // path cannot be had counts as no match.
      inShell = inShell || IsBelow(link, get());
    } catch (const Exception&) {
    }
  }
  if (!inShell || !SameText(pf::ExtractFileExt(link), ".lnk"))
    Damaged(key, "the recorded link \"" + link + "\" is no .lnk file in a folder of the shell");
}

// The recorded uninstaller: the copy an installation keeps, "<Windows directory>\Uninstall *.exe".
void CheckRecordedProgram(const std::string& key, const std::string& program,
                          const std::vector<std::string>& kept) {
  CheckRecordedPath(key, program, kept);
  const std::string name = pf::ExtractFileName(program);
  // Matches the name RecordUninstaller makes. "Uninstall " is the ten characters compared, so
  // "Uninstall My App.exe" directly in the Windows folder passes, while the same name in a folder
  // below it does not.
  if (!SameText(pf::ExtractFileDir(program), ExcludeTrailingBackslash(GetWindowsDir())) ||
      !SameText(std::string_view(name).substr(0, 10), "Uninstall ") ||
      !SameText(pf::ExtractFileExt(name), ".exe"))
    Damaged(key, "the recorded uninstaller \"" + program + "\" is not one an installation keeps");
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

TUninstallRecord ReadUninstallRecord(const std::string& product) {
  TUninstallRecord record;
  record.product = product;
  // The first character of the base is skipped here and a backslash is put in front again for key:
  // messages show the key after "HKEY_LOCAL_MACHINE\", while the registry calls get it with the
  // leading backslash.
  record.key = std::string(kUninstallKeyBase + 1) + product;
  const std::string key = "\\" + record.key;
  // A backslash in the product would lead to some key below an entry, and a blank product would
  // leave just the base. Both must be stopped here, because Uninstall deletes the record's key
  // with everything below it.
  if (IsBlank(product) || product.find('\\') != std::string::npos || !KeyExists(key))
    throw IEInstall(Format("%s is not installed: there is no uninstall entry %s",
                           {product, "HKEY_LOCAL_MACHINE\\" + record.key}));
  const std::vector<std::string> kept = KeptFolders();
  // Holds the lower-case paths of all file lists together. ActiveX is read first, so a file
  // recorded there and under Files as well keeps its server kind, and its shared count is lowered
  // only once.
  std::set<std::string> seen;
  const auto addFile = [&](const std::string& k, const std::string& path, TServerKind server) {
    CheckRecordedPath(k, path, kept);
    if (!seen.insert(Lower(path)).second) return;  // recorded twice (installed twice)
    record.files.push_back({path, server});
  };
  for (const std::string& entry : ReadEntries(key + "\\ActiveX", "File")) {
    // The last semicolon separates, since a path may contain one: "C:\a;b.dll;0" gives the path
    // "C:\a;b.dll" and the kind 0. Without a semicolon the kind is empty and the entry is refused.
    const size_t semicolon = entry.rfind(';');
    const std::string path = entry.substr(0, semicolon);
    const std::string kind = semicolon == std::string::npos ? "" : entry.substr(semicolon + 1);
    if (kind != "0" && kind != "1") Damaged(key + "\\ActiveX", "the entry \"" + entry + "\" has no ;0 or ;1");
    // Kind 1 is a server in a program of its own. Kind 0 covers both type libraries and DLLs,
    // which only the extension tells apart.
    const TServerKind server = kind == "1" ? TServerKind::Program
                               : SameText(pf::ExtractFileExt(path), ".tlb") ? TServerKind::TypeLibrary
                                                                            : TServerKind::Library;
    addFile(key + "\\ActiveX", path, server);
  }
  // The keys are Files and Files1 to Files99. A missing one gives no entries and the loop goes on,
  // so a gap in the numbers hides no later key.
  for (int k = 0; k < kFilesKeys; ++k) {
    const std::string files = key + "\\Files" + (k == 0 ? std::string() : std::to_string(k));
    for (const std::string& path : ReadEntries(files, "File")) addFile(files, path, TServerKind::None);
  }
  for (const std::string& link : ReadEntries(key + "\\ShellLinks", "Entry")) {
    CheckRecordedLink(key + "\\ShellLinks", link, kept);
    record.links.push_back(link);
  }
  for (const std::string& entry : ReadEntries(key + "\\IniEntries", "Entry")) {
    // A semicolon inside a field makes more than three parts, and the entry is refused rather than
    // split at a guess.
    const std::vector<std::string> parts = Split(entry, ';');
    if (parts.size() != 3 || parts[1].empty() || parts[2].empty())
      Damaged(key + "\\IniEntries", "the entry \"" + entry + "\" is not file;section;ident");
    CheckRecordedPath(key + "\\IniEntries", parts[0], kept);
    record.iniEntries.push_back({parts[0], parts[1], parts[2]});
  }
  for (const std::string& entry : ReadEntries(key + "\\RegistryValues", "Entry")) {
    // The root is a single digit from 0 to 5 and becomes the index for SetRootKeyIndex. The name
    // alone may be empty, which in the registry stands for a key's default value.
    const std::vector<std::string> parts = Split(entry, ';');
    if (parts.size() != 3 || parts[0].size() != 1 || parts[0][0] < '0' || parts[0][0] > '5' ||
        IsBlank(parts[1]))
      Damaged(key + "\\RegistryValues", "the entry \"" + entry + "\" is not root;key;name");
    record.registryValues.push_back({static_cast<uint8_t>(parts[0][0] - '0'), parts[1], parts[2]});
  }
  // An entry without an uninstaller is valid: record.program stays empty and Uninstall then has no
  // program to delete.
  const std::string program = ReadRegistryString(rrLocalMachine, key, "UninstallProgram", "");
  if (!program.empty()) {
    CheckRecordedProgram(key, program, kept);
    record.program = program;
  }
  return record;
}

namespace {

// The shared count of a file: by its short name, else its long one (as the installation counts).
struct TSharedCount {
  std::string name;
  int32_t count = 0;
  bool damaged = false;  // no number, or none above 0: not ours to lower or to act on
};

// No result means that the file is not counted, and Uninstall then treats it as the product's
// alone. The name under which the count was found is handed back with it, so that SetSharedCount
// changes that same value; the short name wins when both exist.
std::optional<TSharedCount> SharedCount(const std::string& path) {
  TvtrlRegistry registry;
  SetRootKeyIndex(registry, rrLocalMachine);
  if (!registry.OpenKey(kSharedDlls, false)) return std::nullopt;
  for (const std::string& name : {GetShortFileName(path), path}) {
    if (name.empty() || !registry.ValueExists(name)) continue;
    try {
      const int32_t count = registry.ReadInteger(name);
      return TSharedCount{name, count, count <= 0};
    } catch (const Exception&) {
      // Reported as damaged and not as missing: taken for missing, the count would no longer keep
      // the file from being deleted.
      return TSharedCount{name, 0, true};
    }
  }
  return std::nullopt;
}

void SetSharedCount(const TSharedCount& shared) {
  TvtrlRegistry registry;
  SetRootKeyIndex(registry, rrLocalMachine);
  if (!registry.OpenKey(kSharedDlls, false)) return;
  // A count of 0 is not stored, so lowering a count of 1 removes the value.
  if (shared.count > 0)
    registry.WriteInteger(shared.name, shared.count);
  else
    registry.DeleteValue(shared.name);
}

void UnregisterServer(const TUninstallFile& file) {
  switch (file.server) {
    case TServerKind::None:
      return;
    case TServerKind::Program: {
      // A server in a program has no entry point to call, so it is run hidden with the switch that
      // COM servers take for this.
      TProgramLauncher launcher(nullptr);
      launcher.SetFileName(file.path);
      launcher.SetParameters("/UNREGSERVER");
      launcher.SetShowMode(smHide);
      launcher.Execute();
      return;
    }
    case TServerKind::TypeLibrary: {
      pf::ITypeLib library;
      // The ids that name the registry keys come out of the file itself, so a library that does
      // not load leaves its registration alone. It is also why this has to run before the file is
      // deleted.
      if (pf::FAILED(pf::LoadTypeLib(file.path, &library))) return;
      const std::string libid = pf::StringFromGUID(library.attributes.guid);
      const std::string version = Format("%s.%s", {std::to_string(library.attributes.wMajorVerNum),
                                                   std::to_string(library.attributes.wMinorVerNum)});
      // Only the version found in this file goes. The key of the library's id follows once no
      // version is left below it, so another installed version keeps its registration.
      DeleteRegistryTree(rrClassesRoot, "\\TypeLib\\" + libid + "\\" + version);
      TvtrlRegistry registry;
      SetRootKeyIndex(registry, rrClassesRoot);
      if (registry.OpenKey("\\TypeLib\\" + libid, false) && !registry.HasSubKeys()) {
        registry.CloseKey();
        registry.DeleteKey("\\TypeLib\\" + libid);
      }
      return;
    }
    case TServerKind::Library: {
      // The entry point may use COM and so runs between these two calls. The library is freed
      // again before returning, as Windows does not delete a file that is still loaded.
      pf::CoInitialize();
      const pf::HMODULE module = pf::LoadLibrary(file.path);
      if (module != pf::NULL_MODULE) {
        using EntryPoint = int32_t (*)();
        if (auto entry = reinterpret_cast<EntryPoint>(pf::GetProcAddress(module, "DllUnregisterServer")))
          entry();
        pf::FreeLibrary(module);
      }
      pf::CoUninitialize();
      return;
    }
  }
}

// The help system's entry of a file, when it is the one the installation wrote.
void RemoveHelpEntry(const std::string& path) {
  TvtrlRegistry registry;
  SetRootKeyIndex(registry, rrLocalMachine);
  if (!registry.OpenKey(kHelpKey, false)) return;
  // The value is named by the file name in capitals and holds the file's folder. An entry that
  // gives another folder belongs to another file of that name and stays.
  const std::string name = Upper(pf::ExtractFileName(path));
  try {
    if (registry.ValueExists(name) &&
        SameText(ExcludeTrailingBackslash(registry.ReadString(name)),
                 ExcludeTrailingBackslash(pf::ExtractFileDir(path))))
      registry.DeleteValue(name);
  } catch (const Exception&) {
  }
}

// Deletes a file, or has it deleted at the next restart when it is in use.
enum class TDeleted { Now, AtRestart, Failed };
TDeleted DeleteOrDelay(const std::string& path, std::string* why) {
  // A file that is already gone is as good as deleted, so it is no failure.
  if (pf::DeleteFile(path) || pf::GetLastError() == pf::ERROR_FILE_NOT_FOUND) return TDeleted::Now;
  // A file installed read-only is the product's all the same.
  const pf::DWORD deleteError = pf::GetLastError();
  const pf::DWORD attributes = pf::GetFileAttributes(path);
  // GetFileAttributes may have replaced the last error, so the delete's own is put back for the
  // tests below.
  pf::SetLastError(deleteError);
  if (deleteError == pf::ERROR_ACCESS_DENIED && attributes != pf::INVALID_FILE_ATTRIBUTES &&
      (attributes & pf::FILE_ATTRIBUTE_READONLY) != 0 &&
      pf::SetFileAttributes(path, attributes & ~pf::FILE_ATTRIBUTE_READONLY)) {
    if (pf::DeleteFile(path)) return TDeleted::Now;
    // Saved before the attributes are set back, since that call may change the last error. A file
    // that cannot be deleted is thus left read-only, as it was found.
    const pf::DWORD error = pf::GetLastError();
    pf::SetFileAttributes(path, attributes);
    pf::SetLastError(error);
  }
  const pf::DWORD error = pf::GetLastError();
  if (error == pf::ERROR_SHARING_VIOLATION) {
    const TWindowsVersion version = GetWindowsVersion();
    // Windows 95 and 98 cannot delay a deletion with MoveFileEx. There it is listed in
    // wininit.ini, with NUL as the new name and the file in its short form.
    const bool asked = version == wvWin95 || version == wvWin98
                           ? pf::WriteWininitRename("NUL", GetShortFileName(path))
                           : pf::MoveFileEx(path, "", pf::MOVEFILE_DELAY_UNTIL_REBOOT);
    if (asked) return TDeleted::AtRestart;
  }
  *why = pf::SysErrorMessage(error);
  return TDeleted::Failed;
}

void LogDeleted(const std::string& path, TDeleted deleted, const std::string& why) {
  if (deleted == TDeleted::Now) LogDecision("deleted", {{"file", path}});
  else if (deleted == TDeleted::AtRestart) LogDecision("delayed delete", {{"file", path}});
  else LogDecision("not deleted", {{"file", path}, {"error", why}});
}

void RemoveIniEntry(const TUninstallIniEntry& entry) {
  if (!pf::FileExists(entry.file)) return;
  TIniFile ini(entry.file);
  ini.DeleteKey(entry.section, entry.ident);
  // The section is read again after the deletion and goes only when no ident is left in it. In the
  // same way, the steps further down are reached only when the file has no section left.
  TStringList names;
  ini.ReadSection(entry.section, &names);
  if (names.Count() == 0) ini.EraseSection(entry.section);
  TStringList sections;
  ini.ReadSections(&sections);
  if (sections.Count() > 0) return;
  // The system's own INI files stay, even emptied of everything.
  const std::string name = pf::ExtractFileName(entry.file);
  if ((SameText(name, "win.ini") || SameText(name, "system.ini")) &&
      SameText(pf::ExtractFileDir(entry.file), ExcludeTrailingBackslash(GetWindowsDir())))
    return;
  // Nothing of anyone is left in it (not even a comment): a file the installation made.
  TStringList lines;
  lines.LoadFromFile(entry.file);
  for (int32_t i = 0; i < lines.Count(); ++i)
    if (!IsBlank(lines.Get(i))) return;
  pf::DeleteFile(entry.file);
}

// Empty parts are not counted, so "\Software\Vendor" and "Software\Vendor" both have depth 2.
int KeyDepth(const std::string& key) {
  const std::vector<std::string> parts = Split(key, '\\');
  return static_cast<int>(std::count_if(parts.begin(), parts.end(),
                                        [](const std::string& p) { return !p.empty(); }));
}

std::string ParentKey(const std::string& key) {
  const size_t at = key.find_last_of('\\');
  return at == std::string::npos ? std::string() : key.substr(0, at);
}

// Whether an empty key may go: not one of the first level (Software and the like), nor one of the
// system's own below Software\Microsoft\Windows\CurrentVersion (Run, RunOnce, Uninstall, ...).
bool MayRemoveEmptyKey(const std::string& key) {
  const int depth = KeyDepth(key);
  if (depth < 2) return false;
  // The added backslash makes Software\Microsoft itself match the prefix, but not
  // Software\MicrosoftX. Below the prefix more than five levels are needed:
  // Software\Microsoft\Windows\CurrentVersion\Run has five and stays, while an empty key under it
  // may go.
  const std::string lower = Lower(key[0] == '\\' ? key.substr(1) : key) + "\\";
  return lower.rfind("software\\microsoft\\", 0) != 0 || depth > 5;
}

// Removes the value, then its key and the keys above it while they hold nothing and may go.
void RemoveRegistryValue(const TUninstallRegistryValue& value) {
  std::string key = value.key[0] == '\\' ? value.key : "\\" + value.key;
  {
    TvtrlRegistry registry;
    SetRootKeyIndex(registry, value.root);
    if (!registry.OpenKey(key, false)) return;
    registry.DeleteValue(value.name);
  }
  // Climbs one level a turn. For \Software\Vendor\App, App goes when it is empty, then Vendor when
  // nothing else is in it; \Software has depth 1 and ends the loop. A key that cannot be opened or
  // deleted ends it too.
  while (MayRemoveEmptyKey(key)) {
    TvtrlRegistry registry;
    SetRootKeyIndex(registry, value.root);
    if (!registry.OpenKey(key, false)) return;
    TStringList names;
    registry.GetValueNames(names);
    if (names.Count() > 0 || registry.HasSubKeys()) return;
    // Windows completes the deletion of a key only once no handle to it is open.
    registry.CloseKey();
    if (!registry.DeleteKey(key)) return;
    key = ParentKey(key);
  }
}

// Removes each folder and the folders above it while they are empty, up to the kept ones.
void RemoveEmptyFolders(std::vector<std::string> folders) {
  const std::vector<std::string> kept = KeptFolders();
  // A folder's path is longer than the path of a folder above it, so sorting by length puts
  // children before parents: C:\App\Data is removed before C:\App is tried.
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return a.size() > b.size();
  });
  for (std::string folder : folders) {
    // RemoveDirectory takes only an empty folder, so its refusal is what ends the climb at a
    // folder with other content. A folder that was queued twice fails the second time and is
    // passed over.
    while (!IsKeptFolder(folder, kept) && pf::RemoveDirectory(folder)) {
      LogDecision("folder removed", {{"folder", folder}});
      folder = pf::ExtractFileDir(folder);
    }
  }
}

}  // namespace

TUninstallReport Uninstall(const TUninstallRecord& record) {
  SetDecisionActivity("uninstall");
  LogDecision("start", {{"product", record.product}});
  TUninstallReport report;
  std::vector<std::string> folders;
  // The pointers lead into record.files, which does not change during the call.
  struct Step {
    const TUninstallFile* file;
    bool remove;
  };
  std::vector<Step> steps;
  // The decisions first: shared counts, changes since the installation.
  for (const TUninstallFile& file : record.files) {
    // The count is lowered before the file is looked at, since the product's use of it ends even
    // when the file is missing or changed. A count of 2 becomes 1 and the file stays; a count of 1
    // becomes 0, its value is removed and the file goes on to the checks below.
    if (const std::optional<TSharedCount> shared = SharedCount(file.path)) {
      if (shared->damaged) {
        // A damaged count does not tell whether others use the file, so both the count and the
        // file stay.
        report.stillShared.push_back(file.path);
        LogDecision("kept", {{"file", file.path}, {"why", "its shared count is damaged"}});
        continue;
      }
      TSharedCount lowered = *shared;
      lowered.count -= 1;
      SetSharedCount(lowered);
      LogDecision("shared count", {{"file", file.path}, {"count", lowered.count}});
      if (lowered.count > 0) {
        report.stillShared.push_back(file.path);
        continue;
      }
    }
    if (!pf::FileExists(file.path)) {
      // A file that is gone can still have left a help entry and an empty folder behind.
      RemoveHelpEntry(file.path);
      folders.push_back(pf::ExtractFileDir(file.path));
      continue;
    }
    // Without a recorded stamp there is nothing to compare, and the file is treated as unchanged.
    // The stamp is looked up with the record's key, which therefore must not be deleted before
    // this point.
    const std::optional<TFileStamp> installed = InstalledStamp("\\" + record.key, file.path);
    if (installed && ReadFileStamp(file.path) != installed) {
      report.kept.push_back(file.path);
      LogDecision("kept", {{"file", file.path}, {"why", "changed since it was installed"}});
      continue;
    }
    steps.push_back({&file, true});
  }
  // Servers are unregistered while their files are all still there.
  for (const Step& step : steps) {
    if (step.file->server == TServerKind::None) continue;
    try {
      UnregisterServer(*step.file);
      LogDecision("unregistered", {{"file", step.file->path}});
    } catch (const Exception& e) {
      // The file goes all the same: a server without its file is no server.
      report.failed.push_back(step.file->path + ": not unregistered: " + e.Message());
      LogDecision("unregistration failed", {{"file", step.file->path}, {"error", e.Message()}});
    }
  }
  for (const Step& step : steps) {
    std::string why;
    // why is filled only when the result is Failed, and is read only then.
    const TDeleted deleted = DeleteOrDelay(step.file->path, &why);
    LogDeleted(step.file->path, deleted, why);
    switch (deleted) {
      case TDeleted::Now:
        break;
      case TDeleted::AtRestart:
        report.atRestart.push_back(step.file->path);
        break;
      case TDeleted::Failed:
        report.failed.push_back(step.file->path + ": " + why);
        // Goes on with the next step of the loop and skips the lines after the switch: a file that
        // stays keeps its help entry, and its folder is not tried for removal.
        continue;
    }
    RemoveHelpEntry(step.file->path);
    folders.push_back(pf::ExtractFileDir(step.file->path));
  }
  for (const std::string& link : record.links) {
    std::string why;
    const TDeleted deleted = DeleteOrDelay(link, &why);
    LogDeleted(link, deleted, why);
    if (deleted == TDeleted::Failed) report.failed.push_back(link + ": " + why);
    // Queued whatever became of the link: if it is still there, RemoveDirectory refuses the
    // folder. The shell's own folders are held back by the kept list.
    folders.push_back(pf::ExtractFileDir(link));
  }
  for (const TUninstallIniEntry& entry : record.iniEntries) {
    // Caught for each entry, so one INI file that cannot be changed is reported and the rest of
    // the uninstall still runs.
    try {
      RemoveIniEntry(entry);
      LogDecision("ini entry removed", {{"file", entry.file}, {"section", entry.section},
                                        {"ident", entry.ident}});
    } catch (const Exception& e) {
      report.failed.push_back(entry.file + ": " + e.Message());
    }
  }
  for (const TUninstallRegistryValue& value : record.registryValues) {
    RemoveRegistryValue(value);
    LogDecision("registry value removed", {{"root", value.root}, {"key", value.key}, {"name", value.name}});
  }
  // Must come after the files and links, because only then can it be seen which folders have
  // become empty.
  RemoveEmptyFolders(folders);
  if (!record.program.empty()) {
    std::string why;
    if (DeleteOrDelay(record.program, &why) == TDeleted::AtRestart)
      report.atRestart.push_back(record.program);
  }
  // The record goes also when something could not be removed (the report names it): kept, a
  // second uninstall would lower the shared counts once more.
  DeleteRegistryTree(rrLocalMachine, "\\" + record.key);
  LogDecision("finished", {{"product", record.product}, {"failed", report.failed.size()}});
  return report;
}

std::string UninstallReportText(const std::string& product, const TUninstallReport& report) {
  // Only failures make the removal incomplete. Files that were kept or wait for the restart are
  // listed, but the text still says that the product has been removed.
  std::string text = report.failed.empty() ? product + " has been removed."
                                           : product + " has not been removed completely.";
  // A group without paths gets no title. Each title follows a blank line, with its paths indented
  // below it.
  const auto list = [&](const char* title, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    text += std::string("\n\n") + title;
    for (const std::string& p : paths) text += "\n  " + p;
  };
  list("Kept, as they were changed after the installation:", report.kept);
  list("Kept, as other programs still use them:", report.stillShared);
  list("Removed when the computer restarts, as they are in use:", report.atRestart);
  list("Could not be removed:", report.failed);
  return text;
}

// The result is 0 only after an uninstall without failures. A record that cannot be read, a "no"
// from the user and a report with failures all give 1.
int RunUninstall(const std::string& product) {
  const std::string caption = "Uninstall " + product;
  TUninstallRecord record;
  try {
    record = ReadUninstallRecord(product);
  } catch (const Exception& e) {
    // Uninstall sets the activity for the log by itself; the ways out that never reach it, here
    // and after a "no", have to set it on their own.
    SetDecisionActivity("uninstall");
    LogDecision("error", {{"message", e.Message()}});
    pf::MessageBox(e.Message(), caption, pf::MB_OK | pf::MB_ICONERROR);
    return 1;
  }
  if (pf::MessageBox("Remove " + product + " and all of its components?", caption,
                     pf::MB_YESNO | pf::MB_ICONQUESTION) != pf::IDYES) {
    SetDecisionActivity("uninstall");
    LogDecision("declined", {{"product", product}});
    return 1;
  }
  const TUninstallReport report = Uninstall(record);
  pf::MessageBox(UninstallReportText(product, report), caption,
                 pf::MB_OK | (report.failed.empty() ? pf::MB_ICONINFORMATION : pf::MB_ICONERROR));
  return report.failed.empty() ? 0 : 1;
}

}  // namespace vantrell

namespace vantrell {

// Read by RecordUninstaller. Unless it is set before the entries are written, only DisplayName is
// recorded and no copy of the program is kept.
bool KeepUninstallProgram = false;

void RecordUninstaller(const std::string& key, const std::string& product,
                       const std::string& program) {
  WriteRegistryString(rrLocalMachine, key, "DisplayName", product);
  if (!KeepUninstallProgram) return;
  // A name the file system takes whatever the product is called.
  std::string name;
  // Letters, digits, blanks, "-" and "_" stay and the rest becomes "_", so "A/B: C" gives "A_B_
  // C".
  for (char c : product)
    name += std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_' ? c : '_';
  const std::string copy = IncludeTrailingBackslash(GetWindowsDir()) + "Uninstall " + name + ".exe";
  // A program that already runs from the kept copy is not copied onto itself. The false lets
  // CopyFile replace a copy that an earlier installation left.
  if (!SameText(copy, program) && !pf::CopyFile(program, copy, false))
    throw IEInstall(Format("Cannot keep the uninstaller %s: %s",
                           {copy, pf::SysErrorMessage(pf::GetLastError())}));
  // Written only once the copy is in place. ReadUninstallRecord reads this value back and
  // CheckRecordedProgram tests it, so the folder and the name pattern must stay in step with that
  // check.
  WriteRegistryString(rrLocalMachine, key, "UninstallProgram", copy);
  // The command line that Windows starts from its list of installed programs. The quotes keep a
  // path or product name with blanks together as one argument.
  WriteRegistryString(rrLocalMachine, key, "UninstallString",
                      "\"" + copy + "\" " + kUninstallArgument + " \"" + product + "\"");
}

}  // namespace vantrell

#include "engine/cmp_TInstall.h"

namespace vantrell {

void TCustomInstall::WriteUninstallEntries(const std::string& key) {
  // The program that is recorded is the one now running, so the installation program itself has to
  // handle kUninstallArgument when its copy is started later.
  RecordUninstaller(key, ProductName(), GetModulePath());
}

}  // namespace vantrell
