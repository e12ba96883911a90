// vantrell-machine devkit: makes the machine a development machine. It puts the toolkit's product
// directory on the machine (the marker file VTRKIT.TXT and the loader program as
// VantrellLoadProgram.exe) and registers the directory where the install model looks for it
// (VantrellInfo::FindProductDirectory: the library search path of the current user), so that a
// distribution build finds the loader without hand work.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "framework/Streams.h"
#include "framework/Strings.h"
#include "model/cmp_TInstallContainer.h"
#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "system/cmp_TVtrlRegistry.h"
#include "system/routines_Strings.h"

namespace vantrell::machinetool {
namespace {

constexpr const char* kDefaultDirectory = "C:\\Vantrell";
constexpr const char* kLoaderName = "VantrellLoadProgram.exe";
constexpr const char* kMarkerText =
    "This directory holds the Vantrell toolkit (the loader program VantrellLoadProgram.exe).\r\n";

struct Options {
  std::string directory = kDefaultDirectory;
  std::string loader;  // empty: the loader program beside this tool
};

Options options;
const CLI::Option* loaderOption = nullptr;

// The loader program built beside this tool: the stripped copy that distributions ship, else the
// program as linked (named without the Windows extension on the host).
std::string DefaultLoader() {
  const std::string here = platform::ExtractFilePath(platform::GetModuleFileName());
  for (const char* name : {kLoaderName, "VantrellLoadProgram"})
    if (platform::FileExists(here + name)) return here + name;
  return "";
}

// The search path with the directory first and no other field naming it.
std::string WithDirectoryFirst(const std::string& searchPath, const std::string& directory) {
  TStringList fields;
  SplitToList(searchPath, ";", fields);
  std::string result = directory;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const std::string field = fields.Get(i);
    if (IsBlank(field) || SameText(ExcludeTrailingBackslash(field), directory)) continue;
    result += ";" + field;
  }
  return result;
}

void Fail(const std::string& what) {
  throw Exception(what + ": " + platform::SysErrorMessage(platform::GetLastError()));
}

int RunDevkit() {
  if (IsBlank(options.directory)) throw UsageError("--dir needs a folder");
  if (loaderOption->count() > 0 && IsBlank(options.loader))
    throw UsageError("--loader needs a program");
  const std::string directory =
      ExcludeTrailingBackslash(platform::ExpandFileName(options.directory));
  const std::string loader = options.loader.empty() ? DefaultLoader() : options.loader;
  if (loader.empty())
    throw Exception("No loader program beside this tool; name it with --loader PATH");
  if (!platform::FileExists(loader)) throw Exception("The loader program " + loader + " does not exist");

  if (!platform::ForceDirectories(directory)) Fail("Cannot create " + directory);
  const std::string target = directory + "\\" + kLoaderName;
  if (!platform::CopyFile(loader, target, false)) Fail("Cannot copy " + loader + " to " + target);
  const std::string marker = directory + "\\" + kProductMarkerFile;
  {
    TFileStream out(marker, fmCreate);
    out.WriteString(kMarkerText);
  }
  const std::string searchPath =
      ReadRegistryString(rrCurrentUser, kLibraryKey, kSearchPathValue, "");
  WriteRegistryString(rrCurrentUser, kLibraryKey, kSearchPathValue,
                      WithDirectoryFirst(searchPath, directory));

  const std::string found = VantrellInfo::FindProductDirectory(false);
  if (!SameText(found, directory))
    throw Exception("The product directory was registered, but the search finds " +
                    (found.empty() ? std::string("none") : found));
  std::printf("Product directory %s ready: %s and %s\n", directory.c_str(), kProductMarkerFile,
              kLoaderName);
  std::printf("Registered first on the library search path (HKEY_CURRENT_USER%s, \"%s\")\n",
              kLibraryKey, kSearchPathValue);
  return kExitOk;
}

void Define(ToolCommandLine& line) {
  CLI::App* devkit = line.AddCommand("devkit", "make the machine a development machine", RunDevkit);
  devkit->add_option("--dir", options.directory, "the product directory (default C:\\Vantrell)")
      ->type_name("DIRECTORY");
  loaderOption = devkit
                     ->add_option("--loader", options.loader,
                                  "the loader program to put there (default: the one beside "
                                  "this tool)")
                     ->type_name("PATH");
  devkit->footer(
      "Puts the toolkit's product directory (VTRKIT.TXT, the loader) on the machine and\n"
      "registers it where distribution builds look for it.");
}

const CommandRegistration registration("devkit", Define);

}  // namespace
}  // namespace vantrell::machinetool
