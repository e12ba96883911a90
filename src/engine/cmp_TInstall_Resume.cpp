// The install component's unfinished work, its resume after the restart, the reboot and the
// clean-up of the folder the loader started it from: the component's state handed to the
// routines of UnfinishedInstalls.h.
#include <string>
#include <vector>

#include "engine/UnfinishedInstalls.h"
#include "engine/cmp_TInstall.h"
#include "i18n/cmp_TTranslator.h"
#include "model/cmp_TInstallContainer.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/UserInterface.h"
#include "system/DecisionLog.h"
#include "system/routines_Strings.h"

namespace vantrell {

void TCustomInstall::AddUnfinished(const std::string& name, int32_t kind) {
  vantrell::AddUnfinished(InstallRecordKey, name, kind);
  ++unfinishedAdded_;
}

void TCustomInstall::ReadUnfinishedList(TStrings* list) {
  list->Clear();
  for (const std::string& item : vantrell::ReadUnfinishedList(InstallRecordKey)) list->Add(item);
}

void TCustomInstall::ClearUnfinishedList() { vantrell::ClearUnfinishedList(InstallRecordKey); }

void TCustomInstall::RegisterResumeOnReboot() {
  TResumeCommandInput input;
  input.executable = GetModulePath();
  input.selfExtractor = switches_.Contains(swSelfExtractor);
  input.cleanUp = switches_.Contains(swCleanUp);
  if (input.selfExtractor)
    input.target = ArchiveFile();  // the self-extracting setup.exe in SourceDir
  else if (useLoadingProgram_)
    input.target = IncludeTrailingBackslash(sourceDir_) + platform::ExtractFileName(input.executable);
  else
    input.target = input.executable;
  RegisterResumeCommand(ResumeCommandText(input));
}

void TCustomInstall::CompleteAfterReboot() {
  SetDecisionActivity("resume");
  installing_ = true;
  InstallRecordKey = FindInstallRecord(false);
  if (GlobalTranslator) GlobalTranslator->SetTranslateIntoLanguage(ReadLanguage());

  TStringList items;
  ReadUnfinishedList(&items);
  // The list goes before any entry is done: an entry that fails cannot make every later start
  // of the machine fail the same way.
  ClearUnfinishedList();
  for (int32_t i = 0; i < items.Count(); ++i) {
    const TUnfinishedEntry entry = ParseUnfinishedEntry(items.Get(i));
    LogDecision("unfinished", {{"name", entry.name}, {"kind", entry.kind}});
    if (entry.kind == kUnfinishedComplete) {
      // Completing a node may create or free nodes: those present now, and still alive at
      // their turn, are visited. This component's own completion is this resume: an entry
      // naming it would run the resume again inside itself and finish it twice.
      std::vector<TInstallContainer*> nodes;
      for (int32_t n = 0; n < AllInstallContainers->Count(); ++n)
        nodes.push_back(AllInstallContainers->Items(n));
      for (TInstallContainer* node : nodes)
        if (node != this && AllInstallContainers->IndexOf(node) >= 0 &&
            SameText(node->Name(), entry.name))
          node->CompleteAfterReboot();
    } else if (entry.kind == kUnfinishedDeleteFile) {
      platform::DeleteFile(entry.name);
    }
  }

  FinishRun();
}

void TCustomInstall::RebootWindows() {
  if (RequestReboot()) return;
  if (OnRebootFailed) {
    OnRebootFailed(this);
    return;
  }
  Application->MessageBox(TranslateText(kRebootFailedText), Application->Title(),
                          platform::MB_OK);
}

void TCustomInstall::CleanUpTempFolder() {
  if (!useLoadingProgram_ || !switches_.Contains(swCleanUp) || switches_.Contains(swDebug) ||
      vantrell::IsDesigning(this))
    return;
  bool cleanUp = true;
  if (OnConfirmCleanUp) OnConfirmCleanUp(this, cleanUp);
  if (!cleanUp || !IsLoaderFolder(GetExeDir())) return;
  EmptyFolder(GetExeDir());
  SetCleanUpBatch(WriteCleanUpBatch(GetModulePath()));
}

}  // namespace vantrell
