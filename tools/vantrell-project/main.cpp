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
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ProjectCommands.h"
#include "common/ToolCommandLine.h"

namespace {

using namespace vantrell::projecttool;

// Where the command line puts the words of one command, until its work reads them.
struct TCommandWords {
  std::vector<std::string> words;
  std::map<std::string, std::vector<std::string>> values;
  std::map<std::string, bool> flags;

  TArgs Args() const {
    TArgs args;
    args.words = words;
    for (const auto& [name, given] : values)
      if (!given.empty()) args.values[name] = given;
    for (const auto& [name, set] : flags)
      if (set) args.flags.insert(name);
    return args;
  }
};

void Define(vantrell::tools::ToolCommandLine& line, const TProjectCommand& command,
            TCommandWords& words) {
  words.words.resize(command.words.size());
  CLI::App* app = line.AddCommand(command.name, command.summary, [&command, &words]() {
    try {
      return command.run(words.Args());
    } catch (const TUsageError& e) {
      throw vantrell::tools::UsageError(e.message);
    }
  });
  if (*command.details) app->footer(command.details);
  for (size_t i = 0; i < command.words.size(); ++i)
    vantrell::tools::AddWord(app, command.words[i], words.words[i], "");
  for (const TOptionSpec& option : command.options) {
    if (option.value == nullptr) {
      app->add_flag(option.name, words.flags[option.name], option.help);
    } else {
      // One value each time it is given; a repeated option keeps every value.
      app->add_option(option.name, words.values[option.name], option.help)
          ->type_name(option.value)
          ->expected(1)
          ->allow_extra_args(false)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  vantrell::tools::ToolCommandLine line("vantrell-project", "Makes and builds install projects.");
  line.SetHelpText(
      "PROJECT is the project's form file (a machine path; a host path is the same file on Z:).\n"
      "The check's problems end it with exit code 1.");
  std::deque<TCommandWords> words;  // stays where it is while more are added
  for (const TProjectCommand& command : Commands()) Define(line, command, words.emplace_back());
  return line.Run(argc, argv);
}
