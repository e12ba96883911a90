// Installer kinds: INI entries, registry values and shell links (see cmp_TInstallKinds.h).
#include "model/cmp_TInstallKinds.h"

#include <stdexcept>
#include <string>

#include "framework/Format.h"
#include "framework/IniFiles.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_API.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace {

bool IsAbsolutePath(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') || (!path.empty() && path[0] == '\\');
}

std::string InFolder(const std::string& folder, const std::string& name) {
  if (IsAbsolutePath(name) || folder.empty()) return name;
  return IncludeTrailingBackslash(folder) + name;
}

}  // namespace

void RecordUninstallEntry(const std::string& key, const std::string& kind,
                          const std::string& text) {
  const std::string path = key + "\\" + kind;
  const std::string entries = ReadRegistryString(rrLocalMachine, path, "Entries", "0");
  int32_t count = 0;
  try {
    count = std::stoi(entries) + 1;
  } catch (const std::exception&) {
    throw IEInstallContainer(
        Format("The uninstall entry count \"%s\" in %s is not a number", {entries, path}));
  }
  WriteRegistryString(rrLocalMachine, path, Format("Entry%d", {count}), text);
  WriteRegistryString(rrLocalMachine, path, "Entries", std::to_string(count));
}

// ---- INI entries ---------------------------------------------------------------------------------

std::string TInstallIniEntry::IniFilePath() { return InFolder(DestinationDirectory(), fileName_); }

void TInstallIniEntry::InstallHelpers() {
  inherited::InstallHelpers();
  TIniFile(IniFilePath()).WriteString(section_, ident_, value_);
}

void TInstallIniEntry::WriteUninstallEntries(const std::string& key) {
  RecordUninstallEntry(key, "IniEntries", IniFilePath() + ";" + section_ + ";" + ident_);
}

void TInstallIniEntry::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  using T = TInstallIniEntry;
  auto p = Publish(this, list);
  p.String("FileName", &T::FileName, &T::SetFileName);
  p.String("Ident", &T::Ident, &T::SetIdent);
  p.String("Section", &T::Section, &T::SetSection);
  p.String("Value", &T::Value, &T::SetValue);
}

// ---- Registry values -----------------------------------------------------------------------------

void TInstallRegistryValue::InstallHelpers() {
  inherited::InstallHelpers();
  if (rootKey_ < rrClassesRoot || rootKey_ > rrUsers)
    throw IEInstallContainer(Format("Invalid registry root %d in %s", {rootKey_, Name()}));
  WriteRegistryString(static_cast<uint8_t>(rootKey_), key_, valueName_, value_);
}

void TInstallRegistryValue::WriteUninstallEntries(const std::string& key) {
  RecordUninstallEntry(key, "RegistryValues",
                       std::to_string(rootKey_) + ";" + key_ + ";" + valueName_);
}

void TInstallRegistryValue::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  using T = TInstallRegistryValue;
  auto p = Publish(this, list);
  p.String("Key", &T::Key, &T::SetKey);
  p.Integer("RootKey", &T::RootKey, &T::SetRootKey, 4);
  p.String("Value", &T::Value, &T::SetValue);
  p.String("ValueName", &T::ValueName, &T::SetValueName);
}

// ---- Shell links ---------------------------------------------------------------------------------

std::string TInstallShellLink::LinkFolder() {
  const std::string menu = GetProgramsMenuDir();
  return IsBlank(menuFolder_) ? menu : InFolder(menu, menuFolder_);
}

std::string TInstallShellLink::TargetPath() { return InFolder(DestinationDirectory(), target_); }

void TInstallShellLink::InstallHelpers() {
  inherited::InstallHelpers();
  if (IsBlank(linkName_) || IsBlank(target_))
    throw IEInstallContainer(Format("The shell link %s has no name or no target", {Name()}));
  const std::string link = LinkFilePath();
  const std::string target = TargetPath();
  const std::string partial = link + ".part";
  const auto failed = [&] {
    platform::DeleteFile(partial);
    return IEInstallContainer(Format("Cannot create the shell link %s", {link}));
  };
  if (!platform::ForceDirectories(platform::ExtractFileDir(link))) throw failed();
  try {
    platform::DeleteFile(partial);
    TIniFile file(partial);
    file.WriteString("Link", "Target", target);
    file.WriteString("Link", "Arguments", arguments_);
    file.WriteString("Link", "WorkingFolder",
                     IsBlank(workingFolder_) ? platform::ExtractFileDir(target) : workingFolder_);
    file.WriteString("Link", "IconFile", IsBlank(iconFile_) ? target : iconFile_);
    file.WriteInteger("Link", "IconIndex", iconIndex_);
  } catch (const Exception&) {
    throw failed();
  }
  if (!platform::MoveFileEx(partial, link, platform::MOVEFILE_REPLACE_EXISTING)) throw failed();
}

void TInstallShellLink::WriteUninstallEntries(const std::string& key) {
  RecordUninstallEntry(key, "ShellLinks", LinkFilePath());
}

void TInstallShellLink::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  using T = TInstallShellLink;
  auto p = Publish(this, list);
  p.String("Arguments", &T::Arguments, &T::SetArguments);
  p.String("IconFile", &T::IconFile, &T::SetIconFile);
  p.Integer("IconIndex", &T::IconIndex, &T::SetIconIndex, 0);
  p.String("LinkName", &T::LinkName, &T::SetLinkName);
  p.String("MenuFolder", &T::MenuFolder, &T::SetMenuFolder);
  p.String("Target", &T::Target, &T::SetTarget);
  p.String("WorkingFolder", &T::WorkingFolder, &T::SetWorkingFolder);
}

std::string TInstallDesktopLink::LinkFolder() { return GetDesktopDir(); }

VANTRELL_REGISTER_CLASS(TInstallIniEntry);
VANTRELL_REGISTER_CLASS(TInstallRegistryValue);
VANTRELL_REGISTER_CLASS(TInstallShellLink);
VANTRELL_REGISTER_CLASS(TInstallDesktopLink);

}  // namespace vantrell
