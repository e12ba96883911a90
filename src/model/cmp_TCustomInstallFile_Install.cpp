// Installing one install file: the overwrite decision, files in use, disks, registration, shared
// counts and uninstall entries.
//
// Not built yet: until it is, installing an install file raises, so that no caller mistakes a
// file that was never written for an installed one.
#include "framework/FrameworkErrors.h"
#include "model/cmp_TCustomInstallFile.h"

namespace vantrell {

namespace {

[[noreturn]] void NotYet(const char* operation) {
  throw EInvalidOperation(std::string("Installing an install file is not available yet (") +
                          operation + ")");
}

}  // namespace

void TCustomInstallFile::InstallHelpers() { NotYet("InstallHelpers"); }
void TCustomInstallFile::CompleteAfterReboot() { NotYet("CompleteAfterReboot"); }
void TCustomInstallFile::WriteUninstallEntries(const std::string&) { NotYet("WriteUninstallEntries"); }
void TCustomInstallFile::RegisterDll() { NotYet("RegisterDll"); }
void TCustomInstallFile::RegisterTypeLibrary() { NotYet("RegisterTypeLibrary"); }
void TCustomInstallFile::RegisterExe() { NotYet("RegisterExe"); }
void TCustomInstallFile::PrepareDestination() { NotYet("PrepareDestination"); }
void TCustomInstallFile::CopyToDestination() { NotYet("CopyToDestination"); }
bool TCustomInstallFile::IncrementSharedDLLCount() { NotYet("IncrementSharedDLLCount"); }

}  // namespace vantrell
