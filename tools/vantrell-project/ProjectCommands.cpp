/*
 * Carries out the commands that create, change, list, check and build an installer project.
 * Commands() is the table that ties each command's name, words and options to its function. A
 * command that edits makes or loads a TProject, changes the components in memory and saves at the
 * end, so an exception before the save leaves the project file as it was. Check and build share
 * CheckProject, and build stops when it reports a problem. Two pieces of program-wide state
 * matter: AllInstallFiles, which lists the install files, and GlobalDesignMode, which build
 * switches for a while.
 */
#include "ProjectCommands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KindCommands.h"
#include "ProjectFile.h"
#include "engine/InstallationProgram.h"
#include "engine/cmp_TInstall.h"
#include "framework/Forms.h"
#include "framework/StoredForms.h"
#include "framework/Strings.h"
#include "loader/SelfExtract.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/cmp_TCustomInstallGroup.h"
#include "model/cmp_TFileContainer.h"
#include "model/cmp_TInstallContainer.h"
#include "model/routines_SourceFolder.h"
#include "net/cmp_TNetLocation.h"
#include "paths/cmp_TPathSpecifier.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_Strings.h"
#include "version/cmp_TVersion.h"

namespace vantrell::projecttool {

namespace p = platform;

namespace {

// Install files get names from their file names (IFreadme_txt, ...), so that a person can name
// them in move and find them in the project text.
void NameNewFile(TCustomInstallFile* file) {
  // A file that already has a name keeps it, so references to that name stay valid.
  if (file->Name().empty()) SetUniqueComponentName(file, file->SourceFileName());
}

// The position of the matching name in the table is the enum value, so the table must keep the
// order of TOverwriteType: a match at index 2 gives the rule with value 2. Case is ignored.
TOverwriteType OverwriteFromText(const std::string& text) {
  const TIdentList& idents = OverwriteTypeIdents();
  for (size_t i = 0; i < idents.size(); ++i)
    if (SameText(idents[i], text)) return static_cast<TOverwriteType>(i);
  throw TUsageError{"unknown overwrite rule " + text};
}

// ---- new, add-folder, add-file, add-group, move, set -----------------------------------------

int CmdNew(const TArgs& args) {
  if (!args.Has("--product")) throw TUsageError{"--product is required"};
  TProject project(args.words[0]);
  // Starts from an empty project instead of loading one, so the path names the file that Save will
  // write.
  project.MakeNew();
  TCustomInstall* install = project.Install();
  const std::string product = args.Value("--product");
  install->InstallInformation()->SetProductName(product);
  if (args.Has("--company")) install->InstallInformation()->SetCompanyName(args.Value("--company"));
  if (args.Has("--version")) install->InstallInformation()->SetVersion(args.Value("--version"));
  install->SetDestPathSpecifier(project.Specifier(args.Value("--dest", "psProgramFiles")));
  // Without --dir the subdirectory is a backslash followed by what CleanPathSegment makes of the
  // product name; the product name itself is stored as typed.
  install->SetDirectory(Directory(args.Value("--dir", "\\" + CleanPathSegment(product))));
  project.Save();
  std::printf("new project %s: %s, into %s%s\n", project.Path().c_str(), product.c_str(),
              install->DestPathSpecifier()->Name().c_str(), install->Directory().c_str());
  return kExitOk;
}

int CmdAddFolder(const TArgs& args) {
  TProject project(args.words[0]);
  project.Load();
  // AddSourceFolder answers the files it has just created, so the naming below touches only those
  // and not files the project held before.
  const std::vector<TCustomInstallFile*> files =
      AddSourceFolder(project.Container(args.Value("--into")), MachinePath(args.words[1]));
  for (TCustomInstallFile* f : files) NameNewFile(f);
  project.Save();
  std::printf("added %zu %s from %s\n", files.size(), files.size() == 1 ? "file" : "files",
              MachinePath(args.words[1]).c_str());
  return kExitOk;
}

int CmdAddFile(const TArgs& args) {
  TProject project(args.words[0]);
  project.Load();
  const std::string source = MachinePath(args.words[1]);
  // Tested before the component is made, so a mistyped path ends the command with nothing added.
  if (!p::FileExists(source)) throw Exception("There is no file " + source);
  TCustomInstallFile* file = TCustomInstallFile::CreateInContainer(
      project.Form(), project.Container(args.Value("--into")), source);
  NameNewFile(file);
  // Each setting is applied only when its option was given; otherwise the new file keeps the
  // defaults it was created with.
  if (args.Has("--dest-name")) file->SetDestFileName(args.Value("--dest-name"));
  if (args.Has("--dir")) file->SetDirectory(Directory(args.Value("--dir")));
  // An unknown rule throws here, after the file was added in memory but before Save, so the stored
  // project is unchanged.
  if (args.Has("--overwrite")) file->SetOverwriteType(OverwriteFromText(args.Value("--overwrite")));
  if (args.Has("--run-after")) file->SetRunAfterInstall(true);
  project.Save();
  std::printf("added %s as %s\n", source.c_str(), file->Name().c_str());
  return kExitOk;
}

int CmdAddGroup(const TArgs& args) {
  TProject project(args.words[0]);
  project.Load();
  auto* group = Create<TInstallGroup>(project.Form());
  try {
    // The name is taken exactly as typed, unlike the made-up names of files and links, because a
    // person uses it later to name the group in --into and move. It is set inside the try so that
    // a refused name also frees the new group.
    group->SetName(args.words[1]);
    group->SetContainer(project.Container(args.Value("--into")));
  } catch (...) {
    group->Free();
    throw;
  }
  TInstallGroupDialogOptions* options = group->DialogOptions();
  if (args.Has("--description")) {
    // The description is a list of lines; the option supplies a single one.
    TStringList lines;
    lines.Add(args.Value("--description"));
    options->SetDescription(&lines);
  }
  if (args.Has("--dir")) group->SetDirectory(Directory(args.Value("--dir")));
  if (args.Has("--password")) options->SetPassword(args.Value("--password"));
  // This and the two flags below switch something off: a new group can be left out, shows its
  // directory and lets it be changed unless the flag says otherwise.
  if (args.Has("--required")) options->SetAllowExcludeInclude(false);
  if (args.Has("--hide-directory")) options->SetDisplayDirectory(false);
  if (args.Has("--fixed-directory")) options->SetAllowChangeDir(false);
  project.Save();
  std::printf("added group %s\n", group->Name().c_str());
  return kExitOk;
}

int CmdMove(const TArgs& args) {
  TProject project(args.words[0]);
  project.Load();
  TComponent* found = project.Form()->FindComponent(args.words[1]);
  // A cast of a null pointer gives null, so a name that is not found and a component of the wrong
  // sort end in the same message. Groups are refused as well, as they are neither files nor one of
  // the added kinds.
  auto* node = dynamic_cast<TInstallObject*>(found);
  if (!node || !(dynamic_cast<TCustomInstallFile*>(found) || IsKind(found)))
    throw Exception("The project has no install file, INI entry, registry value or link " +
                    args.words[1]);
  // The target is looked up before the node is touched, so an unknown group leaves the node where
  // it was.
  TFileContainer* target = project.Container(args.words[2]);
  node->SetContainer(target);
  project.Save();
  std::printf("%s is in %s\n", node->Name().c_str(), target->Name().c_str());
  return kExitOk;
}

// "http://server/dir" or "ftp://server/dir": the anonymous login information of a net location.
// Credentials are not taken here: the project is a text file kept under version control.
void SetNetLocationUrl(TCustomNetLocation* location, const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) throw TUsageError{"not a URL: " + url};
  const std::string protocol = url.substr(0, scheme);
  TLoginInformation* login = location->LoginInformation();
  if (SameText(protocol, "ftp")) {
    login->SetProtocol(npFTP);
  } else if (SameText(protocol, "http") || SameText(protocol, "https")) {
    login->SetProtocol(npHTTP);
  } else {
    throw TUsageError{"a net location is ftp:// or http://, not " + protocol};
  }
  const std::string rest = url.substr(scheme + 3);
  const size_t slash = rest.find('/');
  // Without a slash the position is npos and substr returns the whole rest as the server; the
  // directory is then set empty.
  login->SetServer(rest.substr(0, slash));
  login->SetRemoteDirectory(slash == std::string::npos ? "" : rest.substr(slash + 1));
  login->SetAnonymous(true);
}

int CmdSet(const TArgs& args) {
  TProject project(args.words[0]);
  project.Load();
  TCustomInstall* install = project.Install();
  // The options are independent of each other: what is not given stays as the project has it, and
  // the line printed at the end shows the resulting state either way.
  if (args.Has("--net-location")) {
    // The location is found again by its fixed name, so a second run changes the existing
    // component instead of adding another.
    auto* location = dynamic_cast<TCustomNetLocation*>(project.Form()->FindComponent("NetLocation1"));
    if (!location) {
      location = Create<TNetLocation>(project.Form());
      location->SetName("NetLocation1");
    }
    SetNetLocationUrl(location, args.Value("--net-location"));
    install->SetNetLocation(location);
  }
  if (args.Has("--distribute-type")) {
    const std::string t = args.Value("--distribute-type");
    if (t != "0" && t != "1" && t != "2") throw TUsageError{"--distribute-type is 0, 1 or 2"};
    // The test above leaves only a single digit, so subtracting '0' gives the number: "2" becomes
    // 2.
    install->SetDistributeType(static_cast<uint8_t>(t[0] - '0'));
  }
  if (args.Has("--loader")) {
    const std::string v = args.Value("--loader");
    if (v != "yes" && v != "no") throw TUsageError{"--loader is yes or no"};
    install->SetUseLoadingProgram(v == "yes");
  }
  if (args.Has("--presetup")) {
    TStringList files;
    // The option can be repeated, so all its texts are read from the map; at() finds the entry
    // because Has was asked first. The list holds only the files of this command line, not those
    // the project had before.
    for (const std::string& f : args.values.at("--presetup")) files.Add(MachinePath(f));
    install->SetPresetupFiles(&files);
  }
  project.Save();
  std::printf("distribute type %d, %s, %d presetup files\n", install->DistributeType(),
              install->UseLoadingProgram() ? "with the loader" : "without the loader",
              install->PresetupFiles()->Count());
  return kExitOk;
}

// ---- list, check -----------------------------------------------------------------------------

void ListNode(TInstallContainer* node, int depth) {
  // Two spaces for each level, so a node at depth 3 is indented by six.
  const std::string indent(static_cast<size_t>(depth) * 2, ' ');
  if (auto* file = dynamic_cast<TCustomInstallFile*>(node)) {
    std::printf("%s%s  %s -> %s\\%s\n", indent.c_str(), file->Name().c_str(),
                file->SourceFilePath().c_str(), DestinationOf(file).c_str(),
                file->DestFileName().c_str());
    return;
  }
  // Files and the added kinds take one line and end here. What remains is a group or the install
  // component, which gets a heading and then its children one level deeper.
  if (ListKind(node, indent)) return;
  std::printf("%s%s: %s  -> %s\n", indent.c_str(), node->Name().c_str(),
              node->ClassType()->ClassName().c_str(), DestinationOf(node).c_str());
  for (int32_t i = 0; i < node->HelperCount(); ++i) ListNode(node->Helpers(i), depth + 1);
}

int CmdList(const TArgs& args) {
  TProject project(args.words[0]);
  project.Load();
  TCustomInstall* install = project.Install();
  const TInstallInformation* info = install->InstallInformation();
  std::printf("%s %s by %s; distribute type %d, %s\n", info->ProductName().c_str(),
              info->Version().c_str(), info->CompanyName().c_str(), install->DistributeType(),
              install->UseLoadingProgram() ? "with the loader" : "without the loader");
  // The install component is the root of the tree, and the recursion in ListNode reaches the rest
  // from it.
  ListNode(install, 0);
  return kExitOk;
}

// Problems that would stop or spoil a build, each naming its component and file.
TCheckReport CheckProject(TProject& project) {
  // Collects everything it finds instead of stopping at the first problem, so one run shows all of
  // it. Problems and warnings are kept apart because only problems make check fail and stop a
  // build.
  TCheckReport report;
  std::vector<std::string>& problems = report.problems;
  TCustomInstall* install = project.Install();
  std::map<std::string, std::string> sources;       // container + source path -> file name
  std::map<std::string, std::string> destinations;  // destination path -> file name
  for (int32_t i = 0; i < AllInstallFiles->Count(); ++i) {
    TCustomInstallFile* file = AllInstallFiles->Items(i);
    // AllInstallFiles is shared by the whole program, so files that belong to another form are
    // passed over.
    if (file->Owner() != project.Form()) continue;
    const std::string source = file->SourceFilePath();
    const std::string who = file->Name() + " (" + source + ")";
    if (!p::FileExists(source)) problems.push_back(who + ": the source file is missing");
    // A path of exactly 100 characters still passes; 101 is the first length refused.
    if (source.size() > 100)
      problems.push_back(who + ": the path has more than 100 characters, which an archive "
                               "cannot store");
    if (!IsWindowsFileName(file->SourceFileName()) || !IsWindowsFileName(file->DestFileName()))
      problems.push_back(who + ": the name is not one Windows can hold");
    // Matters only for a distribution type other than 0. A name of 39 characters passes and one of
    // 40 is refused.
    if (install->DistributeType() != 0 && file->Name().size() >= 40)
      problems.push_back(who + ": the component name has 40 or more characters, which the "
                               "remote file list cannot hold");
    // The container is part of the key, so the same source may be in two groups; only a repeat
    // within one container is a problem. A file without a container gets an empty name here.
    const std::string container = file->Container() ? file->Container()->Name() : "";
    const auto [s, newSource] = sources.emplace(FoldCase(container + "|" + source), file->Name());
    if (!newSource) problems.push_back(who + ": the same source as " + s->second);
    try {
      // When the place is already taken, emplace keeps the first file's entry, and d->second names
      // that file in the message.
      const auto [d, newDest] = destinations.emplace(FoldCase(file->DestFilePath()), file->Name());
      if (!newDest)
        problems.push_back(who + ": installed to the same place as " + d->second + " (" +
                           file->DestFilePath() + ")");
    } catch (const Exception& e) {
      // Caught for each file, so one destination that cannot be worked out does not keep the
      // remaining files from being checked. Such a file is missing from the destinations.
      problems.push_back(who + ": its destination cannot be worked out: " + e.Message());
    }
  }
  const TStrings* presetup = install->PresetupFiles();
  for (int32_t i = 0; i < presetup->Count(); ++i)
    if (!p::FileExists(presetup->Get(i)))
      problems.push_back("presetup file " + presetup->Get(i) + " is missing");
  // Has to come after the loop over the files: CheckLink looks up link targets in the
  // destinations, and with an incomplete map it would report targets that the project does
  // install.
  CheckKinds(project, destinations, report);
  return report;
}

int CmdCheck(const TArgs& args) {
  TProject project(args.words[0]);
  project.Load();
  const TCheckReport report = CheckProject(project);
  for (const std::string& problem : report.problems) std::printf("%s\n", problem.c_str());
  for (const std::string& warning : report.warnings) std::printf("warning: %s\n", warning.c_str());
  const size_t n = report.problems.size();
  std::printf("%s: %zu problem%s", project.Path().c_str(), n, n == 1 ? "" : "s");
  const size_t w = report.warnings.size();
  if (w > 0) std::printf(", %zu warning%s", w, w == 1 ? "" : "s");
  std::printf("\n");
  // Warnings are printed and counted but do not change the exit code; a project with none but
  // warnings succeeds.
  return n == 0 ? kExitOk : kExitFailure;
}

// ---- build -----------------------------------------------------------------------------------

// The generic installation program beside this tool.
// The copy without debugging information that the build makes beside vantrell-install, when it is
// there (an installed toolkit has vantrell-install alone).
std::string GenericInstallProgram() {
  // On Linux this link leads to the running executable itself, so the folder is right whatever the
  // current directory is and however the tool was started.
  const std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::filesystem::path shipped = dir / "vantrell-install-dist";
  return MachinePath((std::filesystem::exists(shipped) ? shipped : dir / "vantrell-install").string());
}

// Runs the program with -b and waits for it; answers its exit code.
int RunBuild(const std::string& program) {
  p::STARTUPINFO si;
  si.cb = sizeof si;
  p::PROCESS_INFORMATION pi;
  // The quotes keep a program path with spaces together as one argument, with -b as the next.
  const std::string commandLine = "\"" + program + "\" -b";
  if (!p::CreateProcess(program.c_str(), commandLine.c_str(), nullptr, nullptr, false,
                        p::NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi))
    throw Exception("Cannot start " + program + ": " + p::SysErrorMessage(p::GetLastError()));
  // There is no time limit, since packing can take as long as the project is large.
  p::WaitForSingleObject(pi.hProcess, p::INFINITE);
  // Starts as a failure, so if the exit code cannot be read the build is not taken for a success.
  p::DWORD code = 1;
  p::GetExitCodeProcess(pi.hProcess, &code);
  // CreateProcess hands over two handles, for the thread and for the process, and both are closed
  // here; the process handle is needed until the exit code has been read.
  p::CloseHandle(pi.hThread);
  p::CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

void ReportBuildDirectory(const std::string& dir) {
  std::printf("%s holds:\n", dir.c_str());
  p::WIN32_FIND_DATA data;
  p::HANDLE find = p::FindFirstFile(IncludeTrailingBackslash(dir) + "*", &data);
  // The entries are gathered first and sorted by name afterwards, so the list does not depend on
  // the order in which the directory is read.
  std::vector<std::pair<std::string, int64_t>> entries;
  // When nothing can be found the list stays empty and only the heading is printed.
  if (find != p::INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      // In a do-while loop, continue jumps to the condition, so the next entry is still fetched.
      if (name == "." || name == "..") continue;
      entries.emplace_back(name, p::FileSize(IncludeTrailingBackslash(dir) + name));
    } while (p::FindNextFile(find, &data));
    p::FindClose(find);
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, size] : entries) {
    std::string note;
    if (SameText(name, "setup.exe")) {
      // The name alone does not tell the two layouts apart, so the executable is read to see
      // whether it carries the rest of the distribution.
      const TSelfExtractInfo info = ReadSelfExtractInfo(IncludeTrailingBackslash(dir) + name);
      note = IsSelfExtracting(info) ? "  (self-extracting: loader, setup.1 and files.1)"
                                    : "  (the loader, beside setup.1 and files.1)";
    }
    std::printf("  %-14s %12lld bytes%s\n", name.c_str(), static_cast<long long>(size),
                note.c_str());
  }
}

int CmdBuild(const TArgs& args) {
  const std::string layout = args.Value("--layout", "self");
  // Tested before the project is loaded, so a mistyped layout costs no work.
  if (layout != "self" && layout != "separate") throw TUsageError{"--layout is self or separate"};
  TProject project(args.words[0]);
  project.Load();
  const TCheckReport report = CheckProject(project);
  for (const std::string& warning : report.warnings)
    std::fprintf(stderr, "warning: %s\n", warning.c_str());
  // Warnings let the build go on, while a single problem ends it before anything is written. Both
  // go to stderr, apart from the report of the build on stdout.
  if (!report.problems.empty()) {
    for (const std::string& problem : report.problems)
      std::fprintf(stderr, "%s\n", problem.c_str());
    throw Exception("The project has problems; 'vantrell-project check' lists them");
  }
  const std::string projectDir = p::ExtractFileDir(project.Path());
  // The project's file name without its extension: a project file demo.txt gives demo, and the
  // program then becomes demo.program\demo.exe beside it.
  const std::string base = p::ChangeFileExt(p::ExtractFileName(project.Path()), "");
  const std::string out =
      args.Has("--out") ? MachinePath(args.Value("--out")) : projectDir + "\\build";
  // The project's installation program lives in a folder of its own, beside its BUILD.INF.
  const std::string programDir = projectDir + "\\" + base + ".program";
  const std::string program = programDir + "\\" + base + ".exe";
  // The folder must exist before the program, and later BUILD.INF, are written into it.
  p::ForceDirectories(programDir);
  TStringList formText;
  // The text comes from the file on disk, which is the state just loaded and checked, as nothing
  // here changes the project in between.
  formText.LoadFromFile(project.Path());
  const std::string generic =
      args.Has("--program") ? MachinePath(args.Value("--program")) : GenericInstallProgram();
  MakeInstallationProgram(generic, formText.Text(), program);
  std::printf("installation program %s\n", program.c_str());
  // Packing a large project takes a while and shows nothing until it ends: say what is going on.
  const int32_t fileCount = AllInstallFiles->Count();
  std::printf("building the %s distribution of %d %s into %s...\n",
              layout == "self" ? "self-extracting" : "separate", fileCount,
              fileCount == 1 ? "file" : "files", out.c_str());
  // Buffered output would otherwise appear only after the packing, or behind what the started
  // program prints.
  std::fflush(stdout);

  // The build runs as a running installation program does, which finds the loader in the
  // development machine's product directory (vantrell-machine devkit) rather than beside this
  // tool.
  struct RunTimeBuild {
    // Switches the mode for as long as the object lives; the destructor also runs when an
    // exception leaves the scope. It sets true instead of the earlier value, so two of these must
    // not be nested: the inner one would end the outer one's mode early.
    RunTimeBuild() { GlobalDesignMode = false; }
    ~RunTimeBuild() { GlobalDesignMode = true; }
  };
  // The build's own error names a registry key; a person new to the toolkit needs the command.
  const bool needsDevkit = project.Install()->UseLoadingProgram() && [] {
    RunTimeBuild runTime;
    return VantrellInfo::FindProductDirectory(false).empty();
  }();
  // Prints only when the directory was not found beforehand, so a build that fails for another
  // reason gets no misleading advice.
  auto hint = [needsDevkit] {
    if (needsDevkit)
      std::fprintf(stderr,
                   "(this machine is no development machine: 'vantrell-machine devkit' makes it "
                   "one, and the build then finds the loader)\n");
  };
  try {
    if (layout == "self") {
      TStringList buildInf;
      buildInf.Add(out);
      // Must be written before the program is started, as it holds the output directory for the
      // run with -b; the command line does not carry it.
      buildInf.SaveToFile(programDir + "\\BUILD.INF");
      const int code = RunBuild(program);
      // A failed child process becomes an exception here, so both layouts reach the same handler
      // below.
      if (code != 0)
        throw Exception(program + " -b failed (exit code " + std::to_string(code) + ")");
    } else {
      // The separate layout is built inside this process, so the mode has to be switched for the
      // whole call instead of coming from a program of its own.
      RunTimeBuild runTime;
      project.Install()->BuildDistributables(program, out, false);
    }
  } catch (const Exception&) {
    hint();
    // Passes on the original exception, so its message still reaches the caller after the hint.
    throw;
  }
  // Reached only after a build that succeeded, so the listing does not describe a half-made
  // distribution.
  ReportBuildDirectory(out);
  return kExitOk;
}

const char kIntoHelp[] = "the group it goes into (default: the install component)";
const char kDirHelp[] = "the destination subdirectory";

}  // namespace

const std::vector<TProjectCommand>& Commands() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid. The words listed for a command are the ones its function reads as args.words[0], [1]
  // and [2], so a change to their number or order has to be made in both places. An option with
  // nullptr in place of a value name is a flag, which the functions ask for with Has alone.
  static const std::vector<TProjectCommand> commands = {
      {"new",
       "make a new project file",
       "The destination is psProgramFiles \\<product> unless --dest or --dir say otherwise.",
       {"PROJECT"},
       {{"--product", "NAME", "the product's name (needed)"},
        {"--company", "NAME", "the company's name"},
        {"--version", "TEXT", "the product's version"},
        {"--dest", "SPECIFIER", "the path specifier of the destination"},
        {"--dir", "\\SUBDIR", kDirHelp}},
       CmdNew},
      {"add-folder",
       "add every file below a folder",
       "One install file each, with the subfolders as destination subdirectories.",
       {"PROJECT", "FOLDER"},
       {{"--into", "GROUP", kIntoHelp}},
       CmdAddFolder},
      {"add-file",
       "add one file",
       "",
       {"PROJECT", "FILE"},
       {{"--into", "GROUP", kIntoHelp},
        {"--dest-name", "NAME", "its name at the destination"},
        {"--dir", "\\SUBDIR", kDirHelp},
        {"--overwrite", "RULE", "owAlways, owNever, owVersion, owDate, owVersionDate or owAsk"},
        {"--run-after", nullptr, "run it after the installation"}},
       CmdAddFile},
      {"add-group",
       "add a group of files that the person installing can choose",
       "",
       {"PROJECT", "NAME"},
       {{"--into", "GROUP", "the group it goes into"},
        {"--description", "TEXT", "what the group holds"},
        {"--dir", "\\SUBDIR", kDirHelp},
        {"--password", "TEXT", "the password that opens the group (stored as a digest)"},
        {"--required", nullptr, "always installed"},
        {"--hide-directory", nullptr, "the person installing does not see its folder"},
        {"--fixed-directory", nullptr, "its folder cannot be changed"}},
       CmdAddGroup},
      {"move",
       "move an install file, INI entry, registry value or link into a group",
       "NODE is its component name; GROUP '-' is the install component.",
       {"PROJECT", "NODE", "GROUP"},
       {},
       CmdMove},
      {"set",
       "set how the project is distributed",
       "",
       {"PROJECT"},
       {{"--distribute-type", "0|1|2", "the distribution type"},
        {"--net-location", "URL", "where a net distribution is fetched from"},
        {"--loader", "yes|no", "whether setup.exe is the loader"},
        {"--presetup", "FILE",
         "a file the loader unpacks beside the installation program "
         "(repeatable)"}},
       CmdSet},
      {"add-ini",
       "add an INI file entry, written at installation",
       "A relative NAME is in the destination folder of the install component or of GROUP.",
       {"PROJECT"},
       {{"--file", "NAME", "the INI file (needed)"},
        {"--section", "SECTION", "its section (needed)"},
        {"--key", "KEY", "the key (needed)"},
        {"--value", "TEXT", "the value (needed)"},
        {"--into", "GROUP", kIntoHelp}},
       CmdAddIni},
      {"add-registry",
       "add a registry value, written at installation",
       "ROOT is HKCR, HKCC, HKCU, HKDD, HKLM or HKU (or the long HKEY_ name); NAME '' is the\n"
       "key's default value; an integer is decimal or 0x hexadecimal, 32 bits.",
       {"PROJECT"},
       {{"--key", "ROOT\\KEY", "the key (needed)"},
        {"--name", "NAME", "the value's name (needed)"},
        {"--value", "TEXT", "the data (needed)"},
        {"--type", "string|integer", "the value's type (default string)"},
        {"--into", "GROUP", kIntoHelp}},
       CmdAddRegistry},
      {"add-link",
       "add a shell link in the programs menu or on the desktop",
       "A relative FILE, DIR or icon is in the destination folder of the install component or of\n"
       "GROUP; check wants the target to be a file the project installs.",
       {"PROJECT"},
       {{"--name", "NAME", "the link's name (needed)"},
        {"--target", "FILE", "what it starts (needed)"},
        {"--args", "TEXT", "the arguments it starts it with"},
        {"--workdir", "DIR", "the working folder"},
        {"--icon", "FILE", "the file holding its icon"},
        {"--icon-index", "N", "the icon's number in that file"},
        {"--menu-folder", "SUBFOLDER", "its folder in the programs menu"},
        {"--desktop", nullptr, "on the desktop instead of the programs menu"},
        {"--into", "GROUP", kIntoHelp}},
       CmdAddLink},
      {"list", "show the project as a tree", "", {"PROJECT"}, {}, CmdList},
      {"check",
       "look for what would stop or spoil a build",
       "Every source present, names storable, no duplicates, link targets installed; exit code 1\n"
       "when it finds a problem.",
       {"PROJECT"},
       {},
       CmdCheck},
      {"build",
       "build the distribution and list what the build directory holds",
       "self: setup.exe holds everything (setup.1 and files.1 stay beside it); separate: "
       "setup.exe\n"
       "beside setup.1 and files.1. GENERIC is the installation program the project's is made\n"
       "from (default: vantrell-install beside this tool, taken as the build's copy without\n"
       "debugging information, vantrell-install-dist, when that is there).",
       {"PROJECT"},
       {{"--out", "DIR", "the build directory (default: build beside the project)"},
        {"--layout", "self|separate", "how the distribution is laid out"},
        {"--program", "GENERIC", "the generic installation program"}},
       CmdBuild},
  };
  return commands;
}

}  // namespace vantrell::projecttool
