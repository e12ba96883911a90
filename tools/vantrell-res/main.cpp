// vantrell-res: gives our executables their resources and shows the resources of any file.
//
//   vantrell-res build DESCRIPTION OUTPUT [--base DIR]
//       writes the contents of a ".vtrlres" section made from the description; the build puts it
//       into an executable with objcopy (cmake/VantrellResources.cmake); "-" for DESCRIPTION reads
//       standard input, for OUTPUT writes standard output
//   vantrell-res form PROGRAM FORM OUTPUT
//       writes OUTPUT, a project's installation program: a copy of the generic installation
//       program PROGRAM (vantrell-install) carrying the project form FORM ("-": standard input)
//       in its resources
//   vantrell-res rc DESCRIPTION OUTPUT [--base DIR]
//       writes OUTPUT, a resource script for the Windows resource compiler with the same
//       resources, each over a file OUTPUT.NAME.bin beside it (the Windows loader's build)
//   vantrell-res show FILE
//       prints the version information as TVersionResource reads it, one "Field: value" line
//       each, then one "Resource: TYPE NAME SIZE" line per named resource; a file without
//       resources shows empty fields; a missing file, a folder or a file that cannot be read is
//       an error (exit code 1)
//
// The description (INI syntax, '#' or ';' comments):
//   [Version]                  FileVersion=1.2.3.4  ProductVersion=1.2  FileOS=0x40004
//                              FileType=1  FileSubType=0  FileFlags=0  FileFlagsMask=0x3F
//                              Translation=040904E4 [more...]  (default: the string tables)
//   [StringFileInfo 040904E4]  CompanyName=...  (any keys, in order)
//   [Resources]                NAME=bitmap|icon|data FILE  (FILE relative to --base, default
//                              the description's folder)
// Files are read and written through the machine layer; POSIX absolute paths name host files.
// The command line is the tools' shared one (common/ToolCommandLine.h).
#include <cstdio>
#include <string>
#include <vector>

#include "common/ToolCommandLine.h"
#include "common/ToolFiles.h"
#include "engine/InstallationProgram.h"
#include "framework/Exception.h"
#include "platform/Files.h"
#include "platform/ResourceDescription.h"
#include "platform/Resources.h"
#include "version/cmp_TVersion.h"

namespace {

using namespace vantrell;
using namespace vantrell::platform;

using tools::ToolError;

const char kHelpText[] =
    "DESCRIPTION is INI text ('#' or ';' start comments):\n"
    "  [Version]                  FileVersion=1.2.3.4  ProductVersion=1.2  FileOS=0x40004\n"
    "                             FileType=1  FileSubType=0  FileFlags=0  FileFlagsMask=0x3F\n"
    "                             Translation=040904E4 ...  (default: the string tables)\n"
    "  [StringFileInfo 040904E4]  CompanyName=...  (any keys, kept in order)\n"
    "  [Resources]                NAME=bitmap|icon|data FILE\n"
    "Paths are the machine's (C:\\dir\\file); a host path is the same file on Z:.";

// The resources a description gives, the version information first.
std::vector<NamedResource> DescribedResources(const std::string& desc, std::string base) {
  if (base.empty()) {
    const size_t slash = desc.find_last_of("/\\");
    base = slash == std::string::npos ? "." : desc.substr(0, slash);
  }
  ResourceDescription d =
      ParseResourceDescription(tools::ReadInput(desc), desc, base, tools::ReadInput);
  std::vector<NamedResource> all;
  if (d.hasVersion) {
    std::string block = BuildVersionBlock(d.version);
    // Every node of the block records its length in 16 bits; a longer one would be written with
    // a wrapped length that no reader can follow.
    if (block.size() > 0xFFFF)
      throw ToolError(desc + ": version information too large (" + std::to_string(block.size()) +
                      " bytes, at most 65535)");
    all.push_back({static_cast<uint16_t>(ResourceType::Version), "1", std::move(block)});
  }
  for (NamedResource& r : d.resources) all.push_back(std::move(r));
  return all;
}

int Build(const std::string& desc, const std::string& output, const std::string& base) {
  tools::WriteOutput(output, BuildResourceSection(DescribedResources(desc, base)));
  return 0;
}

// A resource script for a Windows resource compiler (windres, rc): one line per resource, each
// over a file written beside the script (OUTPUT.NAME.bin) with the bytes the section would hold.
// Bitmaps and icons are written as the files they came from, which the compiler splits the way
// a PE file keeps them; the version information is the finished block, taken as it is.
int ResourceScript(const std::string& desc, const std::string& output, const std::string& base) {
  if (output == "-") throw tools::UsageError("the data files go beside OUTPUT, so it cannot be -");
  std::string script = "// Made by vantrell-res rc; do not edit.\n";
  for (const NamedResource& res : DescribedResources(desc, base)) {
    const std::string data = output + "." + res.name + ".bin";
    tools::WriteOutput(data, res.data);
    // The compiler reads the file by its host name, with forward slashes.
    std::string hostName = data;
    for (char& c : hostName)
      if (c == '\\') c = '/';
    if (hostName.size() > 2 && hostName[1] == ':' && (hostName[0] == 'Z' || hostName[0] == 'z'))
      hostName = hostName.substr(2);
    const char* kind = res.type == static_cast<uint16_t>(ResourceType::Bitmap) ? "BITMAP"
                       : res.type == static_cast<uint16_t>(ResourceType::Icon) ? "ICON"
                       : res.type == static_cast<uint16_t>(ResourceType::Version) ? "16"
                                                                                   : "RCDATA";
    script += res.name + " " + kind + " \"" + hostName + "\"\n";
  }
  tools::WriteOutput(output, script);
  return 0;
}

std::string TypeName(uint16_t type) {
  switch (type) {
    case 2:
      return "BITMAP";
    case 3:
      return "ICON";
    case 10:
      return "DATA";
    case 14:
      return "GROUP_ICON";
    case 16:
      return "VERSION";
    default:
      return std::to_string(type);
  }
}

// The reader itself never fails: a file it cannot read just shows nothing. So the tool looks
// first, and a name that finds no file, a folder, or a file that cannot be opened for reading is
// an error with the reason, not an empty answer.
void RequireReadableFile(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw ToolError("cannot open " + path + ": it is a folder");
  const UniqueHandle file(
      CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
  if (!file) throw ToolError("cannot open " + path + ": " + SysErrorMessage(GetLastError()));
}

int Show(const std::string& path) {
  RequireReadableFile(path);
  TVersionResource res(nullptr);
  res.SetFileName(path);
  const TVersionInfo& v = *res.VersionInfo();
  const std::pair<const char*, std::string> fields[] = {
      {"Comment", v.Comment()},
      {"CompanyName", v.CompanyName()},
      {"FileDescription", v.FileDescription()},
      {"FileVersion", v.FileVersion()},
      {"InternalName", v.InternalName()},
      {"LegalCopyright", v.LegalCopyright()},
      {"LegalTradeMarks", v.LegalTradeMarks()},
      {"OriginalFileName", v.OriginalFileName()},
      {"TranslationLanguage", std::to_string(v.TranslationLanguage())},
      {"PrivateBuild", v.PrivateBuild()},
      {"ProductName", v.ProductName()},
      {"ProductVersion", v.ProductVersion()},
      {"SpecialBuild", v.SpecialBuild()},
      {"FileOS", v.FileOS()},
      {"FileType", v.FileType()},
      {"FileSubType", v.FileSubType()},
  };
  for (const auto& [name, value] : fields) std::printf("%s: %s\n", name, value.c_str());
  for (const ResourceEntry& e : ListFileResources(path))
    std::printf("Resource: %s %s %u\n", TypeName(e.type).c_str(), e.name.c_str(), e.size);
  return 0;
}

int Form(const std::string& program, const std::string& formFile, const std::string& output) {
  try {
    MakeInstallationProgram(program, ProjectFormForProgram(tools::ReadInput(formFile)), output);
  } catch (const Exception& e) {
    throw ToolError(e.Message());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tools::ToolCommandLine line(
      "vantrell-res", "Gives our executables their resources and shows the resources of any file.");
  line.SetHelpText(kHelpText);

  std::string desc, output, base;
  CLI::App* build = line.AddCommand("build", "write the resource section a description gives",
                                    [&] { return Build(desc, output, base); });
  build->footer("The build puts the section into an executable.");
  tools::AddWord(build, "DESCRIPTION", desc, "the description (- reads standard input)");
  tools::AddWord(build, "OUTPUT", output, "the section's contents (- writes standard output)");
  build
      ->add_option("--base", base,
                   "the folder resource files are read from (default: the "
                   "description's folder)")
      ->type_name("DIR");

  std::string rcDesc, rcOutput, rcBase;
  CLI::App* rc =
      line.AddCommand("rc", "write a resource script of a description for the Windows compiler",
                      [&] { return ResourceScript(rcDesc, rcOutput, rcBase); });
  rc->footer(
      "OUTPUT is a script for the Windows resource compiler (windres) with the resources of\n"
      "DESCRIPTION, each over a file OUTPUT.NAME.bin beside it.");
  tools::AddWord(rc, "DESCRIPTION", rcDesc, "the description (- reads standard input)");
  tools::AddWord(rc, "OUTPUT", rcOutput, "the resource script");
  rc->add_option("--base", rcBase,
                 "the folder resource files are read from (default: the "
                 "description's folder)")
      ->type_name("DIR");

  std::string program, form, made;
  CLI::App* formCommand = line.AddCommand("form", "make a project's installation program",
                                          [&] { return Form(program, form, made); });
  formCommand->footer(
      "OUTPUT is a copy of the generic installation program PROGRAM (vantrell-install) with the\n"
      "project form FORM, read and written again (group passwords as digests), in its resources.");
  tools::AddWord(formCommand, "PROGRAM", program, "the generic installation program");
  tools::AddWord(formCommand, "FORM", form, "the project form (- reads standard input)");
  tools::AddWord(formCommand, "OUTPUT", made, "the installation program to write");

  std::string file;
  CLI::App* show = line.AddCommand("show", "print a file's version information and resources",
                                   [&] { return Show(file); });
  show->footer(
      "One \"Field: value\" line per field of the version information, then one\n"
      "\"Resource: TYPE NAME SIZE\" line per resource; a file without resources shows empty "
      "fields.");
  tools::AddWord(show, "FILE", file, "the file to read");

  return line.Run(argc, argv);
}
