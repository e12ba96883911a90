// Installer kinds of the installation program: nodes that an installation program adds to its
// project tree and that the run installs after the tree, by registered type (program-menu links
// 7000, desktop links 8000, INI file entries 4000, registry values 8500).
//
// Each writes its one thing in InstallHelpers, so the tree's checks (Windows versions, Include,
// install variants) decide whether it installs, and records what it wrote under the product's
// uninstall key: K\<kind> holds "Entries" (the count, as text) and "Entry1", "Entry2", ... as the
// install files record their files.
//
// A relative file name is taken in the node's DestinationDirectory.
#pragma once

#include <cstdint>
#include <string>

#include "framework/Properties.h"
#include "model/cmp_TInstallContainer.h"

namespace vantrell {

// Whether a kind takes the file or folder name in its DestinationDirectory: neither a drive path
// nor one from the root or a server.
bool IsRelativeName(const std::string& name);

// Adds one "Entry<n>" with `text` below <key>\<kind> and counts it in "Entries".
void RecordUninstallEntry(const std::string& key, const std::string& kind,
                          const std::string& text);

class TInstallIniEntry : public TInstallObject {
  VANTRELL_CLASS(TInstallIniEntry, TInstallObject)
 public:
  explicit TInstallIniEntry(TComponent* owner) : TInstallObject(owner) {}

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& value) { fileName_ = value; }
  const std::string& Section() const { return section_; }
  void SetSection(const std::string& value) { section_ = value; }
  const std::string& Ident() const { return ident_; }
  void SetIdent(const std::string& value) { ident_ = value; }
  const std::string& Value() const { return value_; }
  void SetValue(const std::string& value) { value_ = value; }

  // The INI file written: FileName, in DestinationDirectory when relative.
  std::string IniFilePath();

  int32_t RegisteredType() const override { return 4000; }
  // Writes the entry through the framework's INI file class (its errors pass).
  void InstallHelpers() override;
  // Kind "IniEntries", text: file;section;ident.
  void WriteUninstallEntries(const std::string& key) override;
  void DeclareProperties(TPropertyList& list) override;

 private:
  std::string fileName_, section_, ident_, value_;
};

// The kind of value a registry value node writes: a string, or a 32-bit number given as text.
enum TRegistryValueType : uint8_t { rvString, rvInteger };
const TIdentList& RegistryValueTypeIdents();
// The identifiers of TRegistryRoot (rrClassesRoot ... rrUsers), as a stored form names them.
const TIdentList& RegistryRootIdents();

// The number of an rvInteger value: decimal (a sign allowed) or hexadecimal after "0x", within 32
// bits; 0xFFFFFFFF and 4294967295 are both -1. False for any other text.
bool ParseRegistryInteger(const std::string& text, int32_t* value);

class TInstallRegistryValue : public TInstallObject {
  VANTRELL_CLASS(TInstallRegistryValue, TInstallObject)
 public:
  explicit TInstallRegistryValue(TComponent* owner) : TInstallObject(owner) {}

  // A root index of TRegistryRoot (4, the local machine, by default), stored by its identifier.
  int32_t RootKey() const { return rootKey_; }
  void SetRootKey(int32_t value) { rootKey_ = value; }
  const std::string& Key() const { return key_; }
  void SetKey(const std::string& value) { key_ = value; }
  const std::string& ValueName() const { return valueName_; }
  void SetValueName(const std::string& value) { valueName_ = value; }
  const std::string& Value() const { return value_; }
  void SetValue(const std::string& value) { value_ = value; }
  TRegistryValueType ValueType() const { return valueType_; }
  void SetValueType(TRegistryValueType value) { valueType_ = value; }

  int32_t RegisteredType() const override { return 8500; }
  // Writes the value, creating the key; raises EIRCannotWriteValue when it cannot, and
  // IEInstallContainer "Invalid registry root %d in %s" for a root outside 0..5 or "The value %s
  // of %s is not a 32-bit number" for an rvInteger value that ParseRegistryInteger refuses.
  void InstallHelpers() override;
  // Kind "RegistryValues", text: root;key;value name.
  void WriteUninstallEntries(const std::string& key) override;
  void DeclareProperties(TPropertyList& list) override;

 private:
  int32_t rootKey_ = 4;
  std::string key_, valueName_, value_;
  TRegistryValueType valueType_ = rvString;
};

// A shell link, written as a link file of our own (docs/shell-links.md): "<LinkName>.lnk" in
// LinkFolder, an INI-format text with the section [Link]. The file is written under a temporary
// name beside it and renamed into place, so a link is whole or absent.
class TInstallShellLink : public TInstallObject {
  VANTRELL_CLASS(TInstallShellLink, TInstallObject)
 public:
  explicit TInstallShellLink(TComponent* owner) : TInstallObject(owner) {}

  const std::string& LinkName() const { return linkName_; }
  void SetLinkName(const std::string& value) { linkName_ = value; }
  // Sub-folder of the programs menu (7000); not used for desktop links.
  const std::string& MenuFolder() const { return menuFolder_; }
  void SetMenuFolder(const std::string& value) { menuFolder_ = value; }
  // The program: in DestinationDirectory when relative.
  const std::string& Target() const { return target_; }
  void SetTarget(const std::string& value) { target_ = value; }
  const std::string& Arguments() const { return arguments_; }
  void SetArguments(const std::string& value) { arguments_ = value; }
  // Empty: the target's folder; in DestinationDirectory when relative.
  const std::string& WorkingFolder() const { return workingFolder_; }
  void SetWorkingFolder(const std::string& value) { workingFolder_ = value; }
  // Empty: the target's own icon; in DestinationDirectory when relative.
  const std::string& IconFile() const { return iconFile_; }
  void SetIconFile(const std::string& value) { iconFile_ = value; }
  int32_t IconIndex() const { return iconIndex_; }
  void SetIconIndex(int32_t value) { iconIndex_ = value; }

  // The folder the link goes into: the programs menu with MenuFolder.
  virtual std::string LinkFolder();
  std::string LinkFilePath() { return LinkFolder() + "\\" + linkName_ + ".lnk"; }
  std::string TargetPath();
  std::string WorkingFolderPath();
  std::string IconFilePath();

  int32_t RegisteredType() const override { return 7000; }
  // Raises IEInstallContainer "The shell link %s has no name or no target" when either is blank,
  // "Cannot create the shell link %s" (the link file) when it cannot be written.
  void InstallHelpers() override;
  // Kind "ShellLinks", text: the link file.
  void WriteUninstallEntries(const std::string& key) override;
  void DeclareProperties(TPropertyList& list) override;

 private:
  std::string linkName_, menuFolder_, target_, arguments_, workingFolder_, iconFile_;
  int32_t iconIndex_ = 0;
};

// A shell link on the desktop.
class TInstallDesktopLink : public TInstallShellLink {
  VANTRELL_CLASS(TInstallDesktopLink, TInstallShellLink)
 public:
  explicit TInstallDesktopLink(TComponent* owner) : TInstallShellLink(owner) {}
  std::string LinkFolder() override;
  int32_t RegisteredType() const override { return 8000; }
};

}  // namespace vantrell
