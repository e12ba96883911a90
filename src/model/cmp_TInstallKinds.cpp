// Installer kinds: INI entries, registry values and shell links (see cmp_TInstallKinds.h).
#include "model/cmp_TInstallKinds.h"

#include <cstdint>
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

// Carries out three kinds of install step: an INI entry, a registry value and a shell link, with
// the desktop link as a variant of the last that changes only its folder. InstallHelpers does the
// write after the inherited step, and WriteUninstallEntries builds its text from the same
// properties and passes it to RecordUninstallEntry. The properties must therefore stay unchanged
// between the two calls, or the record names something other than what was written. File names go
// through InFolder, which leaves drive paths and names starting with a backslash as they are.
bool IsRelativeName(const std::string& name) {
  return !(name.size() >= 2 && name[1] == ':') && !(!name.empty() && name[0] == '\\');
}

namespace {

// An empty name counts as relative, so it yields the folder itself with a trailing backslash;
// callers for which blank means something else test for that first.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (!IsRelativeName(name) || folder.empty()) return name;
  return IncludeTrailingBackslash(folder) + name;
}

}  // namespace

void RecordUninstallEntry(const std::string& key, const std::string& kind,
                          const std::string& text) {
  const std::string path = key + "\\" + kind;
  // A missing count reads as "0", so the first record becomes Entry1.
  const std::string entries = ReadRegistryString(rrLocalMachine, path, "Entries", "0");
  int32_t count = 0;
  try {
    // With "2" stored, the new text goes to Entry3 and the count becomes "3". Text without a
    // leading number, or a number too large for int, makes stoi throw.
    count = std::stoi(entries) + 1;
  } catch (const std::exception&) {
    throw IEInstallContainer(
        Format("The uninstall entry count \"%s\" in %s is not a number", {entries, path}));
  }
  // The entry goes in before the count, so the count never covers an entry that failed to be
  // written; the next call reuses that number.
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

const TIdentList& RegistryValueTypeIdents() {
  // The position of each identifier must equal its enumerator's value, here rvString 0 and
  // rvInteger 1.
  static const TIdentList idents = {"rvString", "rvInteger"};
  return idents;
}

const TIdentList& RegistryRootIdents() {
  static const TIdentList idents = {"rrClassesRoot", "rrCurrentConfig", "rrCurrentUser",
                                    "rrDynData",     "rrLocalMachine",  "rrUsers"};
  return idents;
}

bool ParseRegistryInteger(const std::string& text, int32_t* value) {
  // A bare "0x" is too short to count as hexadecimal and is then refused for its "x". A minus sign
  // is looked for only in decimal text, so "-0x10" is refused too.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const bool negative = !hex && !text.empty() && text[0] == '-';
  const std::string digits = text.substr(hex ? 2 : negative ? 1 : 0);
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  // At most the digits of 4294967295 (or of ffffffff), so the sum below cannot overflow.
  if (digits.empty() || digits.size() > (hex ? 8u : 10u) ||
      digits.find_first_not_of(allowed) != std::string::npos)
    return false;
  // Ten digits can still exceed 32 bits: 9999999999 fits the 64-bit number but fails the range
  // check below. 4294967295 passes and becomes -1; -2147483648 is the lowest value accepted.
  const int64_t number = std::stoll(digits, nullptr, hex ? 16 : 10) * (negative ? -1 : 1);
  if (number < INT32_MIN || number > UINT32_MAX) return false;
  // A DWORD above the signed range keeps its bits.
  *value = static_cast<int32_t>(static_cast<uint32_t>(number));
  return true;
}

void TInstallRegistryValue::InstallHelpers() {
  inherited::InstallHelpers();
  // Checked before the cast to eight bits, which would turn a root of 260 into 4, the local
  // machine.
  if (rootKey_ < rrClassesRoot || rootKey_ > rrUsers)
    throw IEInstallContainer(Format("Invalid registry root %d in %s", {rootKey_, Name()}));
  const auto root = static_cast<uint8_t>(rootKey_);
  if (valueType_ == rvString) {
    WriteRegistryString(root, key_, valueName_, value_);
    return;
  }
  int32_t number = 0;
  // Parsing comes before the write, so refused text leaves the registry value untouched.
  if (!ParseRegistryInteger(value_, &number))
    throw IEInstallContainer(Format("The value %s of %s is not a 32-bit number", {value_, Name()}));
  WriteRegistryInteger(root, key_, valueName_, number);
}

void TInstallRegistryValue::WriteUninstallEntries(const std::string& key) {
  // The root is recorded as its number, not its identifier, for example "4;Software\Demo;Path".
  RecordUninstallEntry(key, "RegistryValues",
                       std::to_string(rootKey_) + ";" + key_ + ";" + valueName_);
}

void TInstallRegistryValue::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  using T = TInstallRegistryValue;
  auto p = Publish(this, list);
  p.String("Key", &T::Key, &T::SetKey);
  // Always written: the root is half of where the value goes, and a reader should not need to
  // know the default.
  p.Enum("RootKey", &T::RootKey, &T::SetRootKey, RegistryRootIdents(), rrLocalMachine)
      .NoDefault();
  p.String("Value", &T::Value, &T::SetValue);
  p.String("ValueName", &T::ValueName, &T::SetValueName);
  // The default given here must match the member's initial value, since a property left at its
  // default may be absent from the stored form.
  p.Enum("ValueType", &T::ValueType, &T::SetValueType, RegistryValueTypeIdents(), rvString);
}

// ---- Shell links ---------------------------------------------------------------------------------

std::string TInstallShellLink::LinkFolder() {
  const std::string menu = GetProgramsMenuDir();
  return IsBlank(menuFolder_) ? menu : InFolder(menu, menuFolder_);
}

std::string TInstallShellLink::TargetPath() { return InFolder(DestinationDirectory(), target_); }

std::string TInstallShellLink::WorkingFolderPath() {
  // A blank folder follows the resolved target: "bin\app.exe" in "C:\Demo" gives "C:\Demo\bin".
  return IsBlank(workingFolder_) ? platform::ExtractFileDir(TargetPath())
                                 : InFolder(DestinationDirectory(), workingFolder_);
}

std::string TInstallShellLink::IconFilePath() {
  return IsBlank(iconFile_) ? TargetPath() : InFolder(DestinationDirectory(), iconFile_);
}

void TInstallShellLink::InstallHelpers() {
  inherited::InstallHelpers();
  // Without this check an empty name would produce a file called ".lnk", and an empty target would
  // resolve to the destination folder.
  if (IsBlank(linkName_) || IsBlank(target_))
    throw IEInstallContainer(Format("The shell link %s has no name or no target", {Name()}));
  const std::string link = LinkFilePath();
  const std::string target = TargetPath();
  const std::string partial = link + ".part";
  // Removes the partial file and returns the exception rather than throwing it, so each failing
  // step reads as a throw.
  const auto failed = [&] {
    platform::DeleteFile(partial);
    return IEInstallContainer(Format("Cannot create the shell link %s", {link}));
  };
  if (!platform::ForceDirectories(platform::ExtractFileDir(link))) throw failed();
  try {
    // A partial file left by an interrupted run would otherwise keep its old keys alongside the
    // new ones.
    platform::DeleteFile(partial);
    // The INI object lives only inside the try block, so it is destroyed before the rename, and
    // also before the handler deletes the partial file.
    TIniFile file(partial);
    file.WriteString("Link", "Target", target);
    file.WriteString("Link", "Arguments", arguments_);
    file.WriteString("Link", "WorkingFolder", WorkingFolderPath());
    file.WriteString("Link", "IconFile", IconFilePath());
    file.WriteInteger("Link", "IconIndex", iconIndex_);
  } catch (const Exception&) {
    throw failed();
  }
  // Replacing lets a repeated installation overwrite its earlier link, which stays in place until
  // this call.
  if (!platform::MoveFileEx(partial, link, platform::MOVEFILE_REPLACE_EXISTING)) throw failed();
}

void TInstallShellLink::WriteUninstallEntries(const std::string& key) {
  // LinkFilePath calls the virtual LinkFolder, so a desktop link records its desktop path without
  // an override of its own.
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
