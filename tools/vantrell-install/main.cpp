// vantrell-install: the generic installation program. It carries no project of its own: at
// start-up it reads its main form (a stored text form holding the install component and the
// project tree) from its resource section, or from the form file named by VANTRELL_INSTALL_FORM,
// creates every component by class name, and from then on is the project's installation
// executable: -b builds, -f transfers to floppies, -r resumes, anything else runs the
// installation at the form's first activation, after the program's own dialogs.
//
// A form that cannot be used (missing, truncated or damaged, naming unknown classes, holding two
// install components or none, with references that do not resolve) ends the program with one box
// naming the cause and exit code 1, before anything is written to the machine.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

#include "InstallDialogs.h"
#include "common/ToolCommandLine.h"
#include "engine/DistributionBuild.h"
#include "engine/InstallClasses.h"
#include "engine/InstallationProgram.h"
#include "engine/Uninstall.h"
#include "engine/cmp_TInstall.h"
#include "framework/Exception.h"
#include "framework/Forms.h"
#include "framework/FrameworkErrors.h"
#include "framework/StoredForms.h"
#include "platform/UserInterface.h"

namespace {

using namespace vantrell;

const char kHelp[] =
    "Usage: vantrell-install [-b] [-f] [-d] [-e<setup.exe>] [-r] [-s<folder>] [-c] [-n]\n"
    "\n"
    "The installation program of a project: the project's form is read from the program's\n"
    "resources (vantrell-res form puts it there), or from the form file named by\n"
    "VANTRELL_INSTALL_FORM. Without -b, -f or -r it runs the installation:\n"
    "  -b  build the distribution into the folder named by BUILD.INF beside the program\n"
    "  -f  copy a self-extracting distribution onto floppy disks (with -e)\n"
    "  -r  finish an installation after the restart it waited for\n"
    "  -s  the folder of the distribution files     -e  the self-extracting setup.exe's name\n"
    "  -c  clean up the program's folder at the end -n  start anew, forgetting unfinished work\n"
    "  -d  debug: keep the program's folder (needs -s)\n"
    "Arguments starting with '*' (the loader's own) are passed over.\n"
    "With *UNINSTALL PRODUCT it is the uninstaller an installation keeps (docs/uninstall.md).\n"
    "VANTRELL_INSTALL_PLAN=FILE writes what the run would do as JSON (\"-\": standard output)\n"
    "after the dialogs and installs nothing; VANTRELL_DECISION_LOG=FILE appends what the\n"
    "program decides and does, one JSON object per line.\n"
    "--help or --version alone print this text or the program's version.\n"
    "\n"
    "Unattended (no terminal) every question takes its proposal, as VANTRELL_ANSWER says. A\n"
    "script chooses the destination folder with VANTRELL_INSTALL_DIR, the groups to install with\n"
    "VANTRELL_INSTALL_GROUPS (names separated by commas) and gives group passwords in the file\n"
    "named by VANTRELL_INSTALL_PASSWORDS (GroupName=password lines).\n"
    "Exit code 0 when the program ended normally, 1 when it could not start, the installation\n"
    "failed or was left at a dialog, 2 for an argument that is not a switch (or *UNINSTALL\n"
    "without the product's name).\n";

constexpr const char kCaption[] = "Installation program";

int Refuse(const std::string& cause) {
  platform::MessageBox("The installation program cannot start: " + cause, kCaption,
                       platform::MB_OK | platform::MB_ICONERROR);
  return 1;
}

// The class named in the form's first block ("object Name: TClass"), or empty when the text does
// not start like a form (the reader then says what is wrong with it).
std::string RootClassName(const std::string& text) {
  size_t at = 0;
  auto blanks = [&] {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  };
  auto word = [&] {
    blanks();
    const size_t start = at;
    while (at < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_'))
      ++at;
    return text.substr(start, at - start);
  };
  const std::string keyword = word();
  if (!SameText(keyword, "object") && !SameText(keyword, "inherited")) return {};
  std::string name = word();
  blanks();
  if (at < text.size() && text[at] == ':') {
    ++at;
    name = word();
  }
  return name;
}

// Whether the command line asks to complete an installation after a restart (-r).
bool AsksForResume() {
  try {
    return ParseInstallSwitches(InstallCommandLineArguments()).switches.Contains(swAfterReboot);
  } catch (const Exception&) {
    return false;
  }
}

int CountInstalls(TComponent* root) {
  int count = 0;
  for (int32_t i = 0; i < root->ComponentCount(); ++i)
    if (root->Components(i)->Is<TCustomInstall>()) ++count;
  return count;
}

int RunProgram() {
  TProjectFormSource form;
  try {
    form = ReadProjectForm();
  } catch (const EResNotFound&) {
    return Refuse("it carries no project form (and VANTRELL_INSTALL_FORM names none).");
  } catch (const Exception& e) {
    return Refuse("its project form cannot be read: " + e.Message());
  }
  const std::string where = "the project form in " + form.origin;

  const std::string className = RootClassName(form.text);
  TClass rootClass = className.empty() ? TForm::StaticClass() : GetClass(className);
  if (rootClass == nullptr)
    return Refuse(where + " names the class " + className + ", which this program does not know.");
  if (!rootClass->InheritsFrom(TCustomForm::StaticClass()) &&
      !rootClass->InheritsFrom(TDataModule::StaticClass()))
    return Refuse(where + " must be a form or a data module, not a " + className + ".");

  // A data module gets a plain form of the program's own, whose activation starts the run.
  TCustomForm* mainForm = nullptr;
  TComponent* root = nullptr;
  if (rootClass->InheritsFrom(TCustomForm::StaticClass())) {
    mainForm = Application->CreateForm(rootClass);
    root = mainForm;
  } else {
    mainForm = Application->CreateForm<TForm>();
    root = rootClass->Create(Application);
  }
  std::unique_ptr<TInstallDialogs> dialogs;
  mainForm->OnActivate = [&dialogs](TObject*) {
    if (dialogs) dialogs->BeforeRun();
  };

  try {
    StringToComponent(form.text, root);
  } catch (const Exception& e) {
    // IException raised as itself is an argument that is not a switch: a wrong command line.
    if (typeid(e) == typeid(IException)) {
      Refuse(e.Message());
      return 2;
    }
    if (dynamic_cast<const EFilerError*>(&e) != nullptr ||
        dynamic_cast<const EParserError*>(&e) != nullptr)
      return Refuse(where + " cannot be used: " + e.Message());
    // The resume (-r) runs while the form loads: its error is the resume's, shown as it is, not
    // a program that could not start.
    if (AsksForResume()) {
      Application->ShowException(e);
      return 1;
    }
    return Refuse(e.Message());
  }
  if (CountInstalls(root) != 1)
    return Refuse(where + " holds no install component (TInstall).");
  TCustomInstall* install = TheInstall();
  // Only the installation run has dialogs; a build, a floppy transfer or a resume has none.
  const TInstallSwitches switches = install->Switches();
  if (!switches.Contains(swBuild) && !switches.Contains(swFloppies) &&
      !switches.Contains(swAfterReboot))
    dialogs = std::make_unique<TInstallDialogs>(*install);
  mainForm->SetCaption(install->InstallInformation()->ProductName() + " Setup");
  // The error box of a failed run is the application's: it takes the product's caption too.
  Application->SetTitle(install->InstallInformation()->ProductName() + " Setup");

  Application->Run();
  // A run still in progress at the end was cut short by an error that nobody reported.
  const bool cutShort = install->Installing() && !(dialogs && dialogs->RunEnded());
  const bool failed = install->RunFailed() || (dialogs && dialogs->Cancelled()) ||
                      DistributionActivityFailed || cutShort;
  Application->Reset();
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The rest of the command line is the installation run's (the loader hands it over), so only
  // these two words alone are the program's own.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", vantrell::tools::VersionLine("vantrell-install").c_str());
    return 0;
  }
  // The uninstaller an installation kept: it needs the product's uninstall entry, not the form.
  if (argc >= 2 && std::strcmp(argv[1], vantrell::kUninstallArgument) == 0) {
    if (argc == 3) return vantrell::RunUninstall(argv[2]);
    // Without the product the program would go on to look for a project form and say that it
    // carries none, which sends the person to the wrong place.
    vantrell::platform::MessageBox(
        std::string(vantrell::kUninstallArgument) +
            " takes the product's name and nothing more: " + vantrell::kUninstallArgument +
            " \"<product>\", as the UninstallString of the product's uninstall entry gives it.",
        "Uninstall", vantrell::platform::MB_OK | vantrell::platform::MB_ICONERROR);
    return 2;
  }
  vantrell::KeepUninstallProgram = true;
  vantrell::RegisterInstallClasses();
  try {
    return RunProgram();
  } catch (const vantrell::Exception& e) {
    // An error of the post-load hook (a bad command line, -d without -s) or of an activity that
    // escaped its own handling.
    vantrell::Application->ShowException(e);
    return 1;
  }
}
