// vantrell-project: makes and builds install projects without writing code. A project is a stored
// text form (docs/forms.md): a form owning the path specifiers, one TInstall, its groups and its
// install files, which people read, diff and keep under version control. The tool runs in design
// mode (GlobalDesignMode), as the form designer of the original tools did.
//
//   new, add-folder, add-file, add-group, move, set,  edit the project file
//   add-ini, add-registry, add-link
//   list, check                                      show it / look for what would break a build
//   build                                            make the project's installation program (a
//                                                    copy of vantrell-install carrying the form),
//                                                    write BUILD.INF beside it and run it with -b
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "ProjectCommands.h"

namespace {

const char kHelp[] =
    "Usage: vantrell-project COMMAND PROJECT [ARGS...]\n"
    "Makes and builds install projects. PROJECT is the project's form file (a machine path; a\n"
    "host path is the same file on Z:).\n"
    "\n"
    "Commands:\n"
    "  new PROJECT --product NAME [--company NAME] [--version TEXT] [--dest SPECIFIER]\n"
    "      [--dir \\SUBDIR]                     a new project (default destination\n"
    "                                          psProgramFiles \\<product>)\n"
    "  add-folder PROJECT FOLDER [--into GROUP] every file below FOLDER, one install file each,\n"
    "                                          the subfolders as destination subdirectories\n"
    "  add-file PROJECT FILE [--into GROUP] [--dest-name NAME] [--dir \\SUBDIR]\n"
    "      [--overwrite owAlways|owNever|owVersion|owDate|owVersionDate|owAsk] [--run-after]\n"
    "  add-group PROJECT NAME [--into GROUP] [--description TEXT] [--dir \\SUBDIR]\n"
    "      [--password TEXT] [--required] [--hide-directory] [--fixed-directory]\n"
    "  move PROJECT NODE GROUP                  put an install file, INI entry, registry value or\n"
    "                                          link (its component name) into a group, or into\n"
    "                                          the install component with '-'\n"
    "  set PROJECT [--distribute-type 0|1|2] [--net-location URL] [--loader yes|no]\n"
    "      [--presetup FILE]...                 the distribution settings\n"
    "  add-ini PROJECT --file NAME --section SECTION --key KEY --value TEXT [--into GROUP]\n"
    "                                          an INI file entry (a relative NAME is in the\n"
    "                                          destination folder)\n"
    "  add-registry PROJECT --key ROOT\\KEY --name NAME --value TEXT [--type string|integer]\n"
    "      [--into GROUP]                      a registry value; ROOT is HKCR, HKCC, HKCU, HKDD,\n"
    "                                          HKLM or HKU\n"
    "  add-link PROJECT --name NAME --target FILE [--args TEXT] [--workdir DIR] [--icon FILE]\n"
    "      [--icon-index N] [--menu-folder SUBFOLDER | --desktop] [--into GROUP]\n"
    "                                          a shell link in the programs menu or on the\n"
    "                                          desktop to a file the project installs\n"
    "  list PROJECT                             the project as a tree\n"
    "  check PROJECT                            every source present, names storable, no\n"
    "                                          duplicates, link targets installed\n"
    "  build PROJECT [--out DIR] [--layout self|separate] [--program GENERIC]\n"
    "                                          the distribution into DIR (default: build beside\n"
    "                                          the project); self: setup.exe holds everything\n"
    "                                          (setup.1 and files.1 stay beside it), separate:\n"
    "                                          setup.exe beside setup.1 and files.1\n"
    "\n"
    "'vantrell-project COMMAND --help' shows one command. Exit code 0 on success, 1 when the\n"
    "command failed (or the check found problems), 2 for a wrong command line.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace vantrell::projecttool;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kHelp, stderr);
    return kExitUsage;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  const TProjectCommand* command = FindCommand(args[0]);
  if (!command) {
    std::fprintf(stderr, "vantrell-project: unknown command %s\n\n%s", args[0].c_str(), kHelp);
    return kExitUsage;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const std::string& a : rest) {
    if (a == "--help" || a == "-h") {
      std::printf("Usage: vantrell-project %s\n%s\n", command->usage, command->summary);
      return kExitOk;
    }
  }
  try {
    return command->run(rest);
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "vantrell-project %s: %s\nUsage: vantrell-project %s\n", args[0].c_str(),
                 e.message.c_str(), command->usage);
    return kExitUsage;
  } catch (const vantrell::Exception& e) {
    std::fprintf(stderr, "vantrell-project %s: %s\n", args[0].c_str(), e.Message().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantrell-project %s: %s\n", args[0].c_str(), e.what());
  }
  return kExitFailure;
}
