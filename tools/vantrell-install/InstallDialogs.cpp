#include "InstallDialogs.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/InstallPlan.h"
#include "i18n/exceptions_Vantrell.h"
#include "framework/Exception.h"
#include "framework/Forms.h"
#include "model/InstallEventParameters.h"
#include "model/cmp_TCustomInstallGroup.h"
#include "platform/UserInterface.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace {

using namespace platform;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool Listed(const std::string& list, const std::string& name) {
  std::vector<std::string> names;
  SplitToList(list, ",", names);
  for (const std::string& n : names)
    if (SameText(Trim(n), name)) return true;
  return false;
}

// The password a script gave for a group in its password file, or none.
bool ScriptPassword(const std::string& group, std::string& password) {
  const std::string file = Environment("VANTRELL_INSTALL_PASSWORDS");
  if (file.empty()) return false;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos || !SameText(Trim(line.substr(0, eq)), group)) continue;
    password = line.substr(eq + 1);
    return true;
  }
  return false;
}

// Whether questions reach a person: the terminal back end on a terminal. Anywhere else the
// proposals are the answers, and asking again would get the same one.
bool Interactive() {
  return Environment("VANTRELL_UI_LOG").empty() && isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

// Every group of the tree below `node`, in helper order, parents before their groups.
void CollectGroups(TInstallContainer* node, std::vector<TCustomInstallGroup*>& groups) {
  for (int32_t i = 0; i < node->HelperCount(); ++i) {
    auto* group = dynamic_cast<TCustomInstallGroup*>(node->Helpers(i));
    if (group == nullptr) continue;
    groups.push_back(group);
    CollectGroups(group, groups);
  }
}

// Moves a node's destination to a folder the person installing chose.
void SetFolder(TInstallContainer& node, const std::string& folder) {
  if (SameText(folder, node.DestinationDirectory())) return;
  node.SetDestPathSpecifier(nullptr);
  node.SetDirectory(ExcludeTrailingBackslash(folder));
}

// A helper of the install component that hears its information events, for the progress
// display: the messages the engine shows around long steps become the display's caption.
class TProgressListener : public TInstallObject {
  VANTRELL_CLASS(TProgressListener, TInstallObject)
 public:
  explicit TProgressListener(TComponent* owner) : TInstallObject(owner) {}
  // Information events reach helpers of type 2000 and more; nothing installs this one.
  int32_t RegisteredType() const override { return 9900; }
  void InformationEvent(TInstallContainer* sender, int32_t code, TObject* parameter) override {
    if (code == kInfoShowMessage) {
      if (auto* message = dynamic_cast<TMessageParameter*>(parameter))
        CurrentUserInterface().ProgressBegin(message->Message);
    } else if (code == kInfoFileStatus) {
      if (auto* status = dynamic_cast<TFileStatusParameter*>(parameter))
        CurrentUserInterface().ProgressUpdate(status->ContainerPercent, 100);
    } else if (code == kInfoHideMessage) {
      CurrentUserInterface().ProgressEnd();
    }
  }
};

}  // namespace

TInstallDialogs::TInstallDialogs(TCustomInstall& install)
    : install_(install), caption_(install.InstallInformation()->ProductName() + " Setup") {}

void TInstallDialogs::BeforeRun() {
  Welcome();
  Destination();
  Groups();
  if (const std::string target = Environment(kInstallPlanVariable); !target.empty()) WritePlan(target);
  HookRun();
}

// The plan instead of the run: written, and the program ends without installing.
void TInstallDialogs::WritePlan(const std::string& target) {
  std::string text;
  try {
    text = InstallPlanJson(ComputeInstallPlan(install_)).dump(2) + "\n";
  } catch (const Exception& e) {
    MessageBox(e.Message(), caption_, MB_OK | MB_ICONERROR);
    Leave();
  }
  if (target == "-") {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  } else {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      MessageBox("Cannot write the installation plan to " + target, caption_, MB_OK | MB_ICONERROR);
      Leave();
    }
  }
  EndWithoutRun();
}

void TInstallDialogs::Leave() {
  cancelled_ = true;
  EndWithoutRun();
}

void TInstallDialogs::EndWithoutRun() {
  // Nothing was installed, but the loader unpacked this program into a folder of its own: it
  // goes, as after a run the person installing cancelled, instead of staying in the temporary
  // folder each time someone leaves at a dialog. A clean-up that cannot be done leaves the
  // folder, as a failed run does; the program ends all the same.
  try {
    install_.CleanUpTempFolder();
  } catch (const Exception&) {
  }
  Application->Terminate();
  throw EAbort();
}

void TInstallDialogs::Welcome() {
  const TInstallInformation& info = *install_.InstallInformation();
  std::string text = "Welcome to the installation of " + info.ProductName() + " " +
                     info.Version();
  if (!IsBlank(info.CompanyName())) text += " by " + info.CompanyName();
  text += "." + PlanSummary() + "\n\nChoose OK to go on, or Cancel to leave the installation.";
  if (MessageBox(text, caption_, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) Leave();
}

std::string TInstallDialogs::PlanSummary() {
  // A net distribution's file information comes from the server: fetched in the run, where a
  // Ctrl-C cancels it, not in front of the welcome.
  if (install_.DistributeType() != 0) return "";
  TInstallPlan plan;
  try {
    plan = ComputeInstallPlan(install_);
  } catch (const Exception&) {
    // The run meets the same error and reports it as the run's.
    return "";
  }
  std::map<std::string, int> actions;
  for (const TPlannedFile& f : plan.files) ++actions[f.action];
  std::string text = "\n\nInto " + install_.DestinationDirectory() + ": " +
                     std::to_string(plan.files.size()) + " files";
  const std::pair<const char*, const char*> shown[] = {
      {"new", "new"}, {"replace", "replaced"}, {"keep", "kept"}, {"ask", "asked about"},
      {"replace at restart", "replaced at the restart"}};
  for (const auto& [action, words] : shown)
    if (actions.count(action)) text += ", " + std::to_string(actions[action]) + " " + words;
  text += ".";
  for (const TPlannedDrive& d : plan.drives)
    text += " " + std::to_string((d.needed + 1023) / 1024) + " KB needed on " + d.drive + " (" +
            std::to_string(d.free / (1024 * 1024)) + " MB free).";
  if (plan.restartNeeded) text += " Windows must restart to complete it.";
  return text;
}

bool TInstallDialogs::AskFolder(const std::string& prompt, std::string& folder) {
  const std::string proposed = folder;
  for (;;) {
    if (!AskText(caption_, prompt, false, folder)) return false;
    if (!IsBlank(folder)) return true;
    folder = proposed;
  }
}

void TInstallDialogs::Destination() {
  std::string folder = Environment("VANTRELL_INSTALL_DIR");
  if (IsBlank(folder)) folder = install_.DestinationDirectory();
  if (!AskFolder("Install " + install_.InstallInformation()->ProductName() +
                     " into this folder:",
                 folder))
    Leave();
  SetFolder(install_, Trim(folder));
}

void TInstallDialogs::Groups() {
  std::vector<TCustomInstallGroup*> groups;
  CollectGroups(&install_, groups);
  for (TCustomInstallGroup* group : groups) ChooseGroup(*group);
}

void TInstallDialogs::ChooseGroup(TCustomInstallGroup& group) {
  const TInstallGroupDialogOptions& options = *group.DialogOptions();
  if (!group.Include() && !options.ShowRegardlessOfInclude()) return;
  bool include = group.Include();
  if (options.AllowExcludeInclude()) {
    const std::string chosen = Environment("VANTRELL_INSTALL_GROUPS");
    if (!chosen.empty()) {
      include = Listed(chosen, group.Name());
    } else {
      std::string text = "Install " + group.Name() + "?";
      const std::string description = Trim(options.Description()->Text());
      if (!description.empty()) text += "\n\n" + description;
      if (options.DisplayDirectory()) text += "\n\nFolder: " + group.DestinationDirectory();
      include = MessageBox(text, caption_,
                           MB_YESNO | MB_ICONQUESTION | (include ? 0 : MB_DEFBUTTON2)) == IDYES;
    }
  }
  if (include && options.HasPassword() && !GivePassword(group)) include = false;
  group.SetInclude(include);
  if (!include || !options.DisplayDirectory() || !options.AllowChangeDir()) return;
  std::string folder = group.DestinationDirectory();
  if (!AskFolder("Install " + group.Name() + " into this folder:", folder)) Leave();
  SetFolder(group, Trim(folder));
}

bool TInstallDialogs::GivePassword(TCustomInstallGroup& group) {
  const TInstallGroupDialogOptions& options = *group.DialogOptions();
  std::string password;
  if (ScriptPassword(group.Name(), password)) {
    if (options.CheckPassword(password)) return true;
  } else {
    for (int attempt = 0; attempt < 3; ++attempt) {
      password.clear();
      if (!AskText(caption_, "Password for " + group.Name() + ":", true, password)) break;
      if (options.CheckPassword(password)) return true;
      if (!Interactive()) break;  // a proposal that failed once fails every time
      MessageBox("That is not the password of " + group.Name() + ".", caption_,
                 MB_OK | MB_ICONEXCLAMATION);
    }
  }
  MessageBox(group.Name() + " will not be installed: its password was not given.", caption_,
             MB_OK | MB_ICONINFORMATION);
  return false;
}

void TInstallDialogs::HookRun() {
  auto* listener = Create<TProgressListener>(install_.Owner());
  listener->SetContainer(&install_);
  const std::string product = install_.InstallInformation()->ProductName();
  auto before = install_.OnBeforeInstall;
  install_.OnBeforeInstall = [before, product](TObject* sender) {
    if (before) before(sender);
    CurrentUserInterface().ProgressBegin("Installing " + product);
  };
  auto finished = install_.OnAfterFinishInstall;
  install_.OnAfterFinishInstall = [this, finished, product](TObject* sender) {
    runEnded_ = true;
    if (finished) finished(sender);
    CurrentUserInterface().ProgressEnd();
    MessageBox(product + " has been installed.", caption_, MB_OK | MB_ICONINFORMATION);
  };
  // Files in use are replaced, and their registration completed, when Windows restarts: the
  // person installing hears so and chooses when. Declining leaves the resume command in place,
  // so the next restart, whenever it comes, completes the installation.
  auto reboot = install_.OnConfirmReboot;
  install_.OnConfirmReboot = [this, reboot, product](TObject* sender, bool& restart) {
    runEnded_ = true;
    if (reboot) reboot(sender, restart);
    if (!restart) return;
    CurrentUserInterface().ProgressEnd();
    restart = MessageBox("Some files of " + product +
                             " are in use. The installation is completed when Windows "
                             "restarts.\n\nRestart Windows now?",
                         caption_, MB_YESNO | MB_ICONQUESTION) == IDYES;
  };
  // A failed run is told by its error, which the component shows right after these events; the
  // words of an ended run are for a cancelled one alone, so that a failure is one box.
  auto handler = Application->OnException;
  Application->OnException = [this, handler](TObject* sender, const Exception& error) {
    runCancelled_ = dynamic_cast<const EAIUserAbort*>(&error) != nullptr;
    if (handler) handler(sender, error);
  };
  auto aborted = install_.OnAfterAbortInstall;
  install_.OnAfterAbortInstall = [this, aborted, product](TObject* sender) {
    runEnded_ = true;
    if (aborted) aborted(sender);
    CurrentUserInterface().ProgressEnd();
    if (runCancelled_)
      MessageBox("The installation of " + product + " did not finish.", caption_,
                 MB_OK | MB_ICONEXCLAMATION);
  };
}

}  // namespace vantrell
