// A small installation program for the end-to-end test of installing one file: a project of one
// install file, C:\Src\server.ocx, installed into the system directory, on the machine of
// VANTRELL_MACHINE.
//
//   vantrell-test-install-file pack     packs the source into C:\Dist\files.1
//   vantrell-test-install-file install  installs it; work left for the restart goes into the
//                                       unfinished list, with a RunOnce command for "resume"
//   vantrell-test-install-file resume   what the install engine does after the restart: each entry
//                                       of the unfinished list completes (kind 0) or is deleted
//                                       (kind 1), and the list is removed
//
// The install component here stands in for the engine's: it keeps the unfinished list under
// HKEY_LOCAL_MACHINE\Software\Vantrell\E2E\Unfinished as the engine keeps it below its record.
// Exit codes: 0 done, 1 failed (the error on standard error), 2 wrong command line.
#include <cstdio>
#include <memory>
#include <string>

#include "framework/Forms.h"
#include "model/InstallComponentLink.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/cmp_TFileContainer.h"
#include "platform/Files.h"
#include "platform/Machine.h"
#include "system/cmp_TVtrlRegistry.h"

using namespace vantrell;

namespace {

constexpr char kUnfinishedKey[] = "\\Software\\Vantrell\\E2E\\Unfinished";

class TE2EInstall : public TFileContainer, public IInstallComponent {
  VANTRELL_CLASS(TE2EInstall, TFileContainer)
 public:
  explicit TE2EInstall(TComponent* owner) : TFileContainer(owner) { RegisterInstallComponent(this); }
  ~TE2EInstall() override { UnregisterInstallComponent(this); }

  bool WantsOwnPathSpecifier() const override { return false; }
  TFileRelated* InstallNode() override { return this; }
  uint8_t DistributeType() const override { return 0; }
  bool Installing() const override { return false; }
  bool RebootNeeded() const override { return rebootNeeded_; }
  void SetRebootNeeded(bool value) override { rebootNeeded_ = value; }
  void AddUnfinished(const std::string& name, int32_t kind) override {
    WriteRegistryString(rrLocalMachine, kUnfinishedKey, name, std::to_string(kind));
  }
  std::string SourceDir() const override { return "C:\\Dist"; }
  TInstallSwitches Switches() const override { return {}; }
  std::string SwitchValue(TInstallSwitch) const override { return ""; }
  std::string ProductName() const override { return "E2E"; }

 private:
  bool rebootNeeded_ = false;
};

struct Project {
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  TE2EInstall* install = nullptr;
  TCustomInstallFile* file = nullptr;

  Project() {
    install = Create<TE2EInstall>(form.get());
    install->SetName("Install");
    install->SetArchiveName("C:\\Dist\\files.1");
    install->SetDirectory("C:\\App");
    file = TCustomInstallFile::CreateInContainer(form.get(), install, "C:\\Src\\server.ocx");
    file->SetName("IFserver_ocx");
    file->SetOverwriteType(TOverwriteType::owAlways);
    file->SetAttributes(TFileAttributeSet{atHidden, atArchive});
  }
};

void Resume(Project& project) {
  TvtrlRegistry registry;
  SetRootKeyIndex(registry, rrLocalMachine);
  std::vector<std::pair<std::string, std::string>> entries;
  if (registry.OpenKey(kUnfinishedKey, false)) {
    for (const std::string& name : registry.ValueNames()) entries.emplace_back(name, registry.ReadString(name));
    registry.CloseKey();
  }
  DeleteRegistryTree(rrLocalMachine, kUnfinishedKey);
  for (const auto& [name, kind] : entries) {
    if (kind == "1") {
      platform::DeleteFile(name);
    } else if (kind == "0") {
      for (int32_t i = 0; i < AllInstallContainers->Count(); ++i)
        if (SameText(AllInstallContainers->Items(i)->Name(), name)) AllInstallContainers->Items(i)->CompleteAfterReboot();
    }
  }
  (void)project;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc == 2 ? argv[1] : "";
  if (command != "pack" && command != "install" && command != "resume") {
    std::fprintf(stderr, "usage: vantrell-test-install-file pack|install|resume\n");
    return 2;
  }
  try {
    platform::CurrentMachine();
    Project project;
    if (command == "pack") {
      project.install->Compress(TCompressOptions{coForceNetFilesLocal});
    } else if (command == "install") {
      project.install->DoAction(2);
      if (project.install->RebootNeeded()) {
        const std::string self = platform::GetModuleFileName();
        if (!RegisterRunOnce("VantrellUnfinished", "\"" + self + "\" resume", true))
          throw Exception("cannot register the resume command");
      }
    } else {
      Resume(project);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
