/*
 * Works out what an installation would do without writing any destination, then turns the result
 * into JSON. ComputeInstallPlan has the install component read the archives' file information,
 * then walks the global list of install files, keeps those whose whole chain of containers
 * installs, and compares each with what lies at its destination. A second walk over the global
 * list of containers gathers the INI, registry and link entries. Space is summed per drive along
 * the way and set against the free space at the end. InstallPlanJson only formats a finished plan.
 */
#include "engine/InstallPlan.h"

#include <map>

#include "engine/cmp_TInstall.h"
#include "archive/cmp_TVtrlCompress.h"
#include "framework/Format.h"
#include "loader/SelfExtract.h"
#include "i18n/cmp_TTranslator.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/cmp_TInstallKinds.h"
#include "platform/DateTime.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "system/routines_API.h"
#include "version/cmp_TVersion.h"

namespace vantrell {

namespace pf = platform;

namespace {

// Indexed by the numeric value of a file's overwrite type, so the order must follow that
// enumeration; PlanFile shows a value outside 0 to 5 as "?".
const char* const kRules[] = {"always", "never", "version", "date", "versiondate", "ask"};

// Whether the node's own Install goes on to install it: included, on this Windows version, in its
// install variant.
bool Installs(TInstallContainer* node, TWindowsVersion version) {
  if (!node->Include() || !node->WindowsVersions().Contains(version)) return false;
  // A node set to all variants passes without a look at the set of variants.
  return node->InstallVariant() == kAllInstallVariants ||
         node->InstallVariants().Contains(node->InstallVariant());
}

// Whether the tree's installation reaches the file: it and every container above it install, and
// each is installed by its container.
bool TreeInstalls(TInstallContainer* node) {
  const TWindowsVersion version = GetWindowsVersion();
  // Climbs from the node to the root and stops at the first refusal, so one excluded group drops
  // every file below it. A node that is no TInstallObject, or has no container, ends the climb.
  for (TInstallContainer* n = node; n != nullptr;) {
    if (!Installs(n, version)) return false;
    auto* object = dynamic_cast<TInstallObject*>(n);
    TInstallContainer* container = object != nullptr ? object->Container() : nullptr;
    // Asked only of a node that has a container; the root has none that could install it.
    if (container != nullptr && !n->ContainerInstalls()) return false;
    n = container;
  }
  return true;
}

// Gives 0 when the file cannot be opened or its time cannot be read, the same value a plan holds
// when nothing is there.
double DateOf(const std::string& path) {
  pf::UniqueHandle file(pf::CreateFile(path, pf::GENERIC_READ,
                                       pf::FILE_SHARE_READ | pf::FILE_SHARE_WRITE | pf::FILE_SHARE_DELETE,
                                       pf::OPEN_EXISTING));
  pf::FILETIME written;
  if (!file || !pf::GetFileTime(file.Get(), nullptr, nullptr, &written)) return 0;
  return pf::DateTimeFromFileTime(written);
}

// Whether deleting the file would fail because another holds it without delete sharing.
bool InUse(const std::string& path) {
  // Opening with DELETE access only asks for the right to delete; the file stays, and the handle
  // is closed on return.
  pf::UniqueHandle file(pf::CreateFile(path, pf::DELETE,
                                       pf::FILE_SHARE_READ | pf::FILE_SHARE_WRITE | pf::FILE_SHARE_DELETE,
                                       pf::OPEN_EXISTING));
  // Only a sharing violation counts as in use. Another failure, such as denied access, answers
  // false, and the plan then says "replace".
  return !file && pf::GetLastError() == pf::ERROR_SHARING_VIOLATION;
}

// Empty both for a file without version information and for one whose reading raises, so an
// unreadable file does not end the plan.
std::string ExistingVersion(const std::string& path) {
  TVersionResource reader(nullptr);
  try {
    reader.SetFileName(path);
    return reader.VersionInfo() != nullptr ? reader.VersionInfo()->FileVersion() : "";
  } catch (const Exception&) {
    return "";
  }
}

TPlannedFile PlanFile(TCustomInstallFile& file) {
  TPlannedFile planned;
  planned.name = file.Name();
  planned.destination = file.DestFilePath();
  const auto rule = static_cast<size_t>(file.OverwriteType());
  planned.rule = rule < 6 ? kRules[rule] : "?";
  planned.version = file.Version();
  planned.date = file.FileDate();
  planned.size = file.FileSize();
  planned.registered = file.RegisterActiveX();
  planned.shared = file.SharedDLL();
  // With nothing at the destination there is nothing to compare: the existing date and version
  // keep their defaults, and InstallPlanJson leaves them out.
  if (!pf::FileExists(planned.destination)) {
    planned.action = "new";
    return planned;
  }
  planned.existingDate = DateOf(planned.destination);
  planned.existingVersion = ExistingVersion(planned.destination);
  switch (TVersionResource::IsFileNewer(file.Version(), planned.destination, file.OverwriteType(),
                                        file.FileDate())) {
    // An undecided comparison counts as a win for the new file. The in-use test is made only here,
    // since a kept file is not touched and an "ask" is still open.
    case TNewerResult::nrUndecided:
    case TNewerResult::nrNewer:
      planned.action = InUse(planned.destination) ? "replace at restart" : "replace";
      break;
    case TNewerResult::nrAsk:
      planned.action = "ask";
      break;
    case TNewerResult::nrSame:
    case TNewerResult::nrOlder:
      planned.action = "keep";
      break;
  }
  return planned;
}

// Adds at most one entry, and nothing for a node of another kind, so the caller can pass every
// container. The registry root is written as its number.
void PlanEntry(TInstallContainer* node, std::vector<TPlannedEntry>& entries) {
  if (auto* ini = dynamic_cast<TInstallIniEntry*>(node)) {
    entries.push_back({"ini entry", ini->IniFilePath() + ";" + ini->Section() + ";" + ini->Ident() +
                                        "=" + ini->Value()});
  } else if (auto* value = dynamic_cast<TInstallRegistryValue*>(node)) {
    entries.push_back({"registry value", std::to_string(value->RootKey()) + ";" + value->Key() +
                                             ";" + value->ValueName() + "=" + value->Value()});
  } else if (auto* link = dynamic_cast<TInstallShellLink*>(node)) {
    entries.push_back({"shell link", link->LinkFilePath() + " -> " + link->TargetPath()});
  }
}

}  // namespace

TInstallPlan ComputeInstallPlan(TCustomInstall& install) {
  // As the run reads it: from the part of a self-extracting setup.exe that holds files.1.
  if (install.Switches().Contains(swSelfExtractor))
    SharedArchiveEngine().SetOffset(ReadSelfExtractInfo(install.ArchiveFile()).MainStart());
  try {
    install.ReadFileInformation();
  } catch (...) {
    // The container's part marks the information read before the remote list is; the run that
    // follows must meet the failure again, not take half-read information as read.
    install.SetInfoRead(false);
    throw;
  }
  TInstallPlan plan;
  plan.product = install.ProductName();
  // Bytes to write by drive, such as "C:"; the map also puts the plan's drives in sorted order.
  std::map<std::string, int64_t> needed;
  for (int32_t i = 0; i < AllInstallFiles->Count(); ++i) {
    TCustomInstallFile* file = AllInstallFiles->Items(i);
    if (!TreeInstalls(file)) continue;
    TPlannedFile planned = PlanFile(*file);
    const std::string drive = planned.destination.substr(0, 2);
    // The length is tested first, so that the second character exists when it is read. A network
    // path such as \\server\share has no colon there and raises as well.
    if (planned.destination.size() < 3 || planned.destination[1] != ':' ||
        !pf::DirectoryExists(drive + "\\"))
      throw IEInstall(Format("The destination drive %s of %s does not exist on this machine",
                             {drive, planned.destination}));
    // The full new size counts, with nothing taken off for the file replaced: 500 bytes over an
    // old file of 400 add 500. A file marked "ask" counts too, as the answer may be yes.
    if (planned.action != "keep") needed[drive] += planned.size;
    if (planned.action == "replace at restart") plan.restartNeeded = true;
    plan.files.push_back(std::move(planned));
  }
  for (int32_t i = 0; i < AllInstallContainers->Count(); ++i) {
    TInstallContainer* node = AllInstallContainers->Items(i);
    // The installer kinds install after the tree, each by its own Install.
    if (Installs(node, GetWindowsVersion())) PlanEntry(node, plan.entries);
  }
  for (const auto& [drive, bytes] : needed) {
    // Starting at 0 means that a query which fills in nothing shows the drive as having no free
    // space. A drive where every file is kept has no entry here at all.
    uint64_t free = 0, total = 0;
    pf::GetDiskFreeSpaceEx(drive + "\\", &free, &total, nullptr);
    plan.drives.push_back({drive, bytes, static_cast<int64_t>(free)});
  }
  return plan;
}

nlohmann::ordered_json InstallPlanJson(const TInstallPlan& plan) {
  // Made an array from the start, so a plan without files gives [] and not null.
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const TPlannedFile& f : plan.files) {
    nlohmann::ordered_json j;
    j["name"] = f.name;
    j["destination"] = f.destination;
    j["action"] = f.action;
    j["rule"] = f.rule;
    j["version"] = f.version;
    j["date"] = f.date;
    // Either value is enough to write both keys: a file with a date but no version shows an empty
    // version beside its date.
    if (f.existingDate != 0 || !f.existingVersion.empty()) {
      j["existing version"] = f.existingVersion;
      j["existing date"] = f.existingDate;
    }
    j["size"] = f.size;
    j["registered"] = f.registered;
    j["shared"] = f.shared;
    files.push_back(j);
  }
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const TPlannedEntry& e : plan.entries) entries.push_back({{"kind", e.kind}, {"text", e.text}});
  nlohmann::ordered_json drives = nlohmann::ordered_json::array();
  // "enough" is worked out here and not stored in the plan; exactly as much free space as needed
  // counts as enough.
  for (const TPlannedDrive& d : plan.drives)
    drives.push_back({{"drive", d.drive}, {"needed", d.needed}, {"free", d.free},
                      {"enough", d.free >= d.needed}});
  nlohmann::ordered_json out;
  out["product"] = plan.product;
  out["files"] = files;
  out["entries"] = entries;
  out["drives"] = drives;
  out["restart needed"] = plan.restartNeeded;
  return out;
}

}  // namespace vantrell
