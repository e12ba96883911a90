// The built-in specifiers that need the install tree or the install component.
#include "model/cmp_TPathSpecifier_Tree.h"

#include "model/InstallComponentLink.h"
#include "model/cmp_TFileContainer.h"
#include "model/cmp_TFileRelated.h"
#include "system/routines_Strings.h"

namespace vantrell {

// Turns five symbolic locations into real paths when a component asks for them. Two start from the
// component and look up to its container; the other three read the process-wide install component
// and need the given component mainly for error texts. RequireInstallObject and RequireInstall
// supply the shared refusals, and the CheckUsable methods build on them. The Expand methods cast
// and dereference without tests of their own because CheckUsable has already run, so loosening a
// check means revisiting the matching Expand. The only state kept here is the archive directory of
// TpsMainArchiveFile.
VANTRELL_REGISTER_CLASS(TpsContainerArchiveFile);
VANTRELL_REGISTER_CLASS(TpsContainerDestDir);
VANTRELL_REGISTER_CLASS(TpsInstallSource);
VANTRELL_REGISTER_CLASS(TpsMainInstall);
VANTRELL_REGISTER_CLASS(TpsMainArchiveFile);
VANTRELL_JOIN_STANDARD_SPECIFIER(TpsContainerArchiveFile, ssContainerArchiveFile);
VANTRELL_JOIN_STANDARD_SPECIFIER(TpsContainerDestDir, ssContainerDestDir);
VANTRELL_JOIN_STANDARD_SPECIFIER(TpsInstallSource, ssInstallSource);
VANTRELL_JOIN_STANDARD_SPECIFIER(TpsMainInstall, ssMainInstall);
VANTRELL_JOIN_STANDARD_SPECIFIER(TpsMainArchiveFile, ssMainArchiveFile);

namespace {

// The arguments go in the order component name, required class, specifier identifier.
const char kMustBeInstallObject[] = "%s must be a %s to use the %s path specifier";
const char kArchiveNoContainer[] =
    "Cannot use ddContainerArchiveFile for %s unless you assign a Container";
const char kArchiveNotFileRelated[] =
    "Cannot use the ddContainerArchiveFile path specifier for %s because the Container is not a "
    "TFileRelated descendant";
const char kDestDirNoContainer[] = "Cannot use ddContainerDestDir for %s unless you assign a Container";
const char kNoInstall[] =
    "There is no TInstall component so the path specifier could not be expanded for %s";
const char kMainInstallForInstall[] =
    "Cannot use the ddMainInstallDir path specifier for a TInstall component";
const char kNoSelfExtractorName[] =
    "You forgot to pass in the name of the self-extracting executable. Usage example: "
    "\"-eSetup.exe\"";
// Serves both as the general description and as the fallback when no particular container can be
// named.
const char kContainerDestDirDescription[] = "Path of the group (container)";
const char kMainInstallDescription[] = "Main installation directory";

// Accepts null so that a refusal can still be worded when there is no component; the name is then
// empty.
std::string NameOf(const TComponent* component) {
  return component != nullptr ? component->Name() : std::string();
}

// The container of an install object, or null (also for anything that is not one).
TInstallContainer* ContainerOf(TComponent* component) {
  auto* object = dynamic_cast<TInstallObject*>(component);
  return object != nullptr ? object->Container() : nullptr;
}

// A null component is refused too, since dynamic_cast gives null for it.
void RequireInstallObject(TComponent* component, const char* identifier) {
  if (dynamic_cast<TInstallObject*>(component) == nullptr)
    throw IEPathSpecifier(kMustBeInstallObject, {NameOf(component), "TInstallObject", identifier});
}

// Either throws or returns a usable reference, so callers that only want the check can ignore the
// result. The component serves for the message alone and may be null.
IInstallComponent& RequireInstall(TComponent* component) {
  IInstallComponent* install = TheInstallComponent();
  if (install == nullptr) throw IEPathSpecifier(kNoInstall, {NameOf(component)});
  return *install;
}

}  // namespace

// ---- TpsContainerArchiveFile --------------------------------------------------------------------

TpsContainerArchiveFile::TpsContainerArchiveFile(TComponent* owner)
    : TStandardPathSpecifier(owner) {
  SetIdentifier("psContainerArchiveFile");
}

void TpsContainerArchiveFile::CheckUsable(TComponent* component) const {
  // This test has to come first: ContainerOf answers null both for a component of the wrong class
  // and for a missing container, and the second message would be misleading for the first case.
  RequireInstallObject(component, "psContainerArchiveFile");
  TInstallContainer* container = ContainerOf(component);
  if (container == nullptr) throw IEPathSpecifier(kArchiveNoContainer, {NameOf(component)});
  if (!container->Is<TFileRelated>())
    throw IEPathSpecifier(kArchiveNotFileRelated, {NameOf(component)});
}

std::string TpsContainerArchiveFile::GetDescription() const {
  return "Path to the archive file of the container";
}

std::string TpsContainerArchiveFile::GetShortName() const { return "Container archive file"; }

std::string TpsContainerArchiveFile::Expand(TComponent* component) const {
  CheckUsable(component);
  // The static_cast relies on the Is<TFileRelated> test in CheckUsable; without that test a
  // container of another class would be read as a TFileRelated.
  return ExcludeTrailingBackslash(static_cast<TFileRelated*>(ContainerOf(component))->ArchiveFile());
}

// ---- TpsContainerDestDir ------------------------------------------------------------------------

TpsContainerDestDir::TpsContainerDestDir(TComponent* owner) : TStandardPathSpecifier(owner) {
  SetIdentifier("psContainerDestDir");
}

void TpsContainerDestDir::CheckUsable(TComponent* component) const {
  RequireInstallObject(component, "psContainerDestDir");
  if (ContainerOf(component) == nullptr)
    throw IEPathSpecifier(kDestDirNoContainer, {NameOf(component)});
}

std::string TpsContainerDestDir::GetDescription() const { return kContainerDestDirDescription; }

std::string TpsContainerDestDir::GetShortName() const { return GetDescription(); }

std::string TpsContainerDestDir::Expand(TComponent* component) const {
  CheckUsable(component);
  return ExcludeTrailingBackslash(ContainerOf(component)->DestinationDirectory());
}

// Falls back to the general text instead of throwing, so it can be asked about a component that
// Expand would refuse. Only IEPathSpecifier is absorbed; other exceptions pass through.
std::string TpsContainerDestDir::GetDescriptionFor(TComponent* component) const {
  try {
    CheckUsable(component);
  } catch (const IEPathSpecifier&) {
    return kContainerDestDirDescription;
  }
  TInstallContainer* container = ContainerOf(component);
  // The install component and the groups are file containers too: test them first. The install
  // component is the one of the process; the group class lives in a unit above this one.
  auto* files = dynamic_cast<TFileContainer*>(container);
  // The container is not null after CheckUsable, so this comparison cannot succeed by matching two
  // nulls.
  if (container == InstallComponentNode()) return kMainInstallDescription;
  // A group whose display name is Docs gives "Path of the <Docs> group"; any other file container
  // of that name gives "Path of the <Docs> directory".
  if (files != nullptr && IsInstanceOf(files, "TCustomInstallGroup"))
    return Format("Path of the <%s> group", {files->DisplayName()});
  if (files != nullptr) return Format("Path of the <%s> directory", {files->DisplayName()});
  return Format("Path of the <%s> group", {container->Name()});
}

std::string TpsContainerDestDir::GetShortNameFor(TComponent* component) const {
  try {
    CheckUsable(component);
  } catch (const IEPathSpecifier&) {
    return kContainerDestDirDescription;
  }
  TInstallContainer* container = ContainerOf(component);
  if (container == InstallComponentNode()) return kMainInstallDescription;
  // Groups and other file containers share one form here, so unlike GetDescriptionFor this needs
  // no test for the group class: both give "<Docs>" for the display name Docs.
  if (auto* files = dynamic_cast<TFileContainer*>(container)) return "<" + files->DisplayName() + ">";
  return "<" + container->Name() + ">";
}

// ---- TpsInstallSource ---------------------------------------------------------------------------

TpsInstallSource::TpsInstallSource(TComponent* owner) : TStandardPathSpecifier(owner) {
  SetIdentifier("psInstallSource");
}

void TpsInstallSource::CheckUsable(TComponent* component) const { RequireInstall(component); }

std::string TpsInstallSource::GetDescription() const {
  return "Path from which the user ran the install";
}

std::string TpsInstallSource::GetShortName() const { return "Install source"; }

std::string TpsInstallSource::Expand(TComponent* component) const {
  CheckUsable(component);
  // TheInstallComponent() can be dereferenced directly because CheckUsable has just thrown if it
  // was null.
  return ExcludeTrailingBackslash(TheInstallComponent()->SourceDir());
}

// ---- TpsMainInstall -----------------------------------------------------------------------------

TpsMainInstall::TpsMainInstall(TComponent* owner) : TStandardPathSpecifier(owner) {
  SetIdentifier("psMainInstall");
}

void TpsMainInstall::CheckUsable(TComponent* component) const {
  IInstallComponent& install = RequireInstall(component);
  // Expand answers the destination directory of the install component, so that component would be
  // defined by its own value. A null component is let through and expands normally.
  if (component != nullptr && component == install.InstallNode())
    throw IEPathSpecifier(kMainInstallForInstall);
}

std::string TpsMainInstall::GetDescription() const { return kMainInstallDescription; }

std::string TpsMainInstall::GetShortName() const { return "Main install dir"; }

std::string TpsMainInstall::Expand(TComponent* component) const {
  CheckUsable(component);
  return ExcludeTrailingBackslash(TheInstallComponent()->InstallNode()->DestinationDirectory());
}

// ---- TpsMainArchiveFile -------------------------------------------------------------------------

TpsMainArchiveFile::TpsMainArchiveFile(TComponent* owner) : TStandardPathSpecifier(owner) {
  SetIdentifier("psMainArchiveFile");
}

void TpsMainArchiveFile::CheckUsable(TComponent* component) const { RequireInstall(component); }

std::string TpsMainArchiveFile::GetDescription() const {
  return "Archive containing most or all non-internet installation files";
}

std::string TpsMainArchiveFile::GetShortName() const { return "Main archive"; }

std::string TpsMainArchiveFile::Expand(TComponent* component) const {
  CheckUsable(component);
  IInstallComponent& install = *TheInstallComponent();
  // The switch is tested first and wins over archiveDirectory_, which is not consulted at all when
  // the switch is present.
  if (install.Switches().Contains(swSelfExtractor)) {
    const std::string exe = install.SwitchValue(swSelfExtractor);
    // CheckUsable does not look at the switch text, so a component it accepts can still fail here,
    // and with IEInstall instead of IEPathSpecifier.
    if (IsBlank(exe)) throw IEInstall(kNoSelfExtractorName);
    // The main archive is then the self-extracting executable itself.
    return IncludeTrailingBackslash(install.SourceDir()) + exe;
  }
  // Adding the backslash only where it is missing makes "D:\Disk" and "D:\Disk\" both give
  // "D:\Disk\files.1". A blank directory falls through to the source directory below.
  if (!IsBlank(archiveDirectory_)) return IncludeTrailingBackslash(archiveDirectory_) + "files.1";
  return IncludeTrailingBackslash(install.SourceDir()) + "files.1";
}

}  // namespace vantrell
