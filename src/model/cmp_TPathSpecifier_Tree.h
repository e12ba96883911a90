// The built-in path specifiers that depend on the install tree or on the install component. They
// take their places in the class registry of the path specifiers (paths/cmp_TPathSpecifier.h)
// at start-up, so CreateStandardSpecifiers makes all fourteen in the registered order.
//
// Each refuses, with IEPathSpecifier, the components it cannot serve (CheckUsable) before it
// computes anything; Expand runs CheckUsable first. Results have one trailing backslash removed,
// except TpsMainArchiveFile's, which name a file.
#pragma once

#include <string>

#include "paths/cmp_TPathSpecifier.h"

namespace vantrell {

// The archive file of the node's Container.
// CheckUsable: IEPathSpecifier "%s must be a %s to use the %s path specifier" (name,
// "TInstallObject", "psContainerArchiveFile") for a node that is not an install object; "Cannot use
// ddContainerArchiveFile for %s unless you assign a Container" without a container; "Cannot use
// the ddContainerArchiveFile path specifier for %s because the Container is not a TFileRelated
// descendant".
class TpsContainerArchiveFile : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsContainerArchiveFile, TStandardPathSpecifier)
 public:
  explicit TpsContainerArchiveFile(TComponent* owner);
  void CheckUsable(TComponent* component) const override;
  std::string GetDescription() const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;
};

// The destination directory of the node's Container.
// CheckUsable: "%s must be a %s to use the %s path specifier" (name, "TInstallObject",
// "psContainerDestDir"); "Cannot use ddContainerDestDir for %s unless you assign a Container".
// The texts for a node name its container: "Main installation directory" for the install
// component, "Path of the <%s> group" / "<%s>" for a group, "Path of the <%s> directory" / "<%s>"
// for a file container (their display names), "Path of the <%s> group" / "<%s>" with the
// component name for anything else; "Path of the group (container)" when CheckUsable refuses.
class TpsContainerDestDir : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsContainerDestDir, TStandardPathSpecifier)
 public:
  explicit TpsContainerDestDir(TComponent* owner);
  void CheckUsable(TComponent* component) const override;
  std::string GetDescription() const override;
  std::string GetDescriptionFor(TComponent* component) const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;
  std::string GetShortNameFor(TComponent* component) const override;
};

// The directory the installation was started from (the install component's SourceDir).
// CheckUsable: "There is no TInstall component so the path specifier could not be expanded for %s"
// without an install component.
class TpsInstallSource : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsInstallSource, TStandardPathSpecifier)
 public:
  explicit TpsInstallSource(TComponent* owner);
  void CheckUsable(TComponent* component) const override;
  std::string GetDescription() const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;
};

// The main installation directory (the install component's DestinationDirectory).
// CheckUsable: the no-install-component message; "Cannot use the ddMainInstallDir path specifier
// for a TInstall component" for the install component itself.
class TpsMainInstall : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsMainInstall, TStandardPathSpecifier)
 public:
  explicit TpsMainInstall(TComponent* owner);
  void CheckUsable(TComponent* component) const override;
  std::string GetDescription() const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;
};

// The main archive: with the -e switch the self-extracting executable (SourceDir + "\" + the
// switch text, unchanged; a blank text raises IEInstall "You forgot to pass in the name of the
// self-extracting executable. Usage example: "-eSetup.exe""), otherwise ArchiveDirectory (when
// not blank) or SourceDir, followed by "\files.1" (the backslash not doubled).
// CheckUsable: the no-install-component message.
class TpsMainArchiveFile : public TStandardPathSpecifier {
  VANTRELL_CLASS(TpsMainArchiveFile, TStandardPathSpecifier)
 public:
  explicit TpsMainArchiveFile(TComponent* owner);
  void CheckUsable(TComponent* component) const override;
  std::string GetDescription() const override;
  std::string Expand(TComponent* component) const override;
  std::string GetShortName() const override;

  // The directory in which the main archive was found at run time (set by the new-disk handler
  // of an install file); not stored with the project.
  const std::string& ArchiveDirectory() const { return archiveDirectory_; }
  void SetArchiveDirectory(const std::string& value) { archiveDirectory_ = value; }

 private:
  std::string archiveDirectory_;
};

}  // namespace vantrell
