// vantrell-res: gives our executables their resources and shows the resources of any file.
//
//   vantrell-res build DESCRIPTION OUTPUT [--base DIR]
//       writes the contents of a ".vtrlres" section made from the description; the build puts it
//       into an executable with objcopy (cmake/VantrellResources.cmake)
//   vantrell-res form PROGRAM FORM OUTPUT
//       writes OUTPUT, a project's installation program: a copy of the generic installation
//       program PROGRAM (vantrell-install) carrying the project form FORM in its resources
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
#include <cctype>
#include <cstdio>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/InstallationProgram.h"
#include "framework/Exception.h"
#include "platform/Files.h"
#include "platform/ResourceDescription.h"
#include "platform/Resources.h"
#include "version/cmp_TVersion.h"

namespace {

using namespace vantrell;
using namespace vantrell::platform;

struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A wrong command line: exit code 2 and the usage, as against a failure of the work (1).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const char kHelp[] =
    "Usage:\n"
    "  vantrell-res build DESCRIPTION OUTPUT [--base DIR]\n"
    "      write the resource section described by DESCRIPTION to OUTPUT (the build puts it into\n"
    "      an executable); resource files are read relative to DIR, by default the\n"
    "      description's folder\n"
    "  vantrell-res form PROGRAM FORM OUTPUT\n"
    "      write OUTPUT, the installation program of the project form FORM: a copy of the\n"
    "      generic installation program PROGRAM (vantrell-install) with the form, read and\n"
    "      written again (group passwords as digests), in its resources\n"
    "  vantrell-res rc DESCRIPTION OUTPUT [--base DIR]\n"
    "      write OUTPUT, a resource script of the same resources for the Windows resource\n"
    "      compiler (windres), each over a file OUTPUT.NAME.bin beside it\n"
    "  vantrell-res show FILE\n"
    "      print FILE's version information, one \"Field: value\" line each, then one\n"
    "      \"Resource: TYPE NAME SIZE\" line per resource; a file without resources shows empty\n"
    "      fields\n"
    "\n"
    "DESCRIPTION is INI text ('#' or ';' start comments):\n"
    "  [Version]                  FileVersion=1.2.3.4  ProductVersion=1.2  FileOS=0x40004\n"
    "                             FileType=1  FileSubType=0  FileFlags=0  FileFlagsMask=0x3F\n"
    "                             Translation=040904E4 ...  (default: the string tables)\n"
    "  [StringFileInfo 040904E4]  CompanyName=...  (any keys, kept in order)\n"
    "  [Resources]                NAME=bitmap|icon|data FILE\n"
    "Paths are the machine's (C:\\dir\\file); a host path is the same file on Z:.\n"
    "Exit code 0 on success, 1 when the work failed, 2 for a wrong command line.\n";

// Words that look like options but are not one the command knows are a mistake, not file names.
void RejectUnknownOptions(const std::vector<std::string>& words) {
  for (const std::string& w : words)
    if (w.size() > 1 && w[0] == '-') throw UsageError("unknown option " + w);
}

std::string ReadWholeFile(const std::string& path) {
  UniqueHandle file(
      CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
  if (!file) throw ToolError("cannot open " + path + ": " + SysErrorMessage(GetLastError()));
  std::string data;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &got))
      throw ToolError("cannot read " + path + ": " + SysErrorMessage(GetLastError()));
    if (got == 0) break;
    data.append(buffer, got);
  }
  return data;
}

void WriteWholeFile(const std::string& path, const std::string& data) {
  UniqueHandle file(CreateFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS));
  if (!file) throw ToolError("cannot create " + path + ": " + SysErrorMessage(GetLastError()));
  DWORD written = 0;
  if (!WriteFile(file.Get(), data.data(), static_cast<DWORD>(data.size()), &written) ||
      written != data.size()) {
    // A short section would look finished to the build and to the next reader; leave none.
    const std::string why = written != data.size() && GetLastError() == 0
                                ? "the disk is full"
                                : SysErrorMessage(GetLastError());
    file.Reset();
    DeleteFile(path);
    throw ToolError("cannot write " + path + ": " + why);
  }
}

// The resources a description gives, the version information first, and the output file named
// with it: what `build` and `rc` take on their command lines.
struct DescribedResources {
  std::vector<NamedResource> all;
  std::string output;
};

DescribedResources ReadDescribedResources(const std::vector<std::string>& args,
                                          const char* command) {
  std::string base;
  std::vector<std::string> plain;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--base") {
      if (i + 1 >= args.size()) throw UsageError("--base needs a folder");
      base = args[++i];
    } else {
      plain.push_back(args[i]);
    }
  }
  RejectUnknownOptions(plain);
  if (plain.size() != 2)
    throw UsageError(std::string(command) + " takes a description and an output file");
  const std::string& desc = plain[0];
  if (base.empty()) {
    const size_t slash = desc.find_last_of("/\\");
    base = slash == std::string::npos ? "." : desc.substr(0, slash);
  }
  ResourceDescription d = ParseResourceDescription(ReadWholeFile(desc), desc, base, ReadWholeFile);
  DescribedResources r;
  r.output = plain[1];
  if (d.hasVersion) {
    std::string block = BuildVersionBlock(d.version);
    // Every node of the block records its length in 16 bits; a longer one would be written with
    // a wrapped length that no reader can follow.
    if (block.size() > 0xFFFF)
      throw ToolError(desc + ": version information too large (" + std::to_string(block.size()) +
                      " bytes, at most 65535)");
    r.all.push_back({static_cast<uint16_t>(ResourceType::Version), "1", std::move(block)});
  }
  for (NamedResource& res : d.resources) r.all.push_back(std::move(res));
  return r;
}

int Build(const std::vector<std::string>& args) {
  DescribedResources r = ReadDescribedResources(args, "build");
  WriteWholeFile(r.output, BuildResourceSection(r.all));
  return 0;
}

// A resource script for a Windows resource compiler (windres, rc): one line per resource, each
// over a file written beside the script (OUTPUT.NAME.bin) with the bytes the section would hold.
// Bitmaps and icons are written as the files they came from, which the compiler splits the way
// a PE file keeps them; the version information is the finished block, taken as it is.
int ResourceScript(const std::vector<std::string>& args) {
  DescribedResources r = ReadDescribedResources(args, "rc");
  std::string script = "// Made by vantrell-res rc; do not edit.\n";
  for (const NamedResource& res : r.all) {
    const std::string data = r.output + "." + res.name + ".bin";
    WriteWholeFile(data, res.data);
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
  WriteWholeFile(r.output, script);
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

int Show(const std::vector<std::string>& args) {
  RejectUnknownOptions(args);
  if (args.size() != 1) throw UsageError("show takes one file");
  RequireReadableFile(args[0]);
  TVersionResource res(nullptr);
  res.SetFileName(args[0]);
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
  for (const ResourceEntry& e : ListFileResources(args[0]))
    std::printf("Resource: %s %s %u\n", TypeName(e.type).c_str(), e.name.c_str(), e.size);
  return 0;
}

int Form(const std::vector<std::string>& args) {
  RejectUnknownOptions(args);
  if (args.size() != 3) throw UsageError("form needs PROGRAM, FORM and OUTPUT");
  std::string form;
  try {
    form = ProjectFormForProgram(ReadWholeFile(args[1]));
    MakeInstallationProgram(args[0], form, args[2]);
  } catch (const Exception& e) {
    throw ToolError(e.Message());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
  const std::string command = args[0];
  args.erase(args.begin());
  try {
    if (command == "build") return Build(args);
    if (command == "show") return Show(args);
    if (command == "rc") return ResourceScript(args);
    if (command == "form") return Form(args);
    std::fprintf(stderr, "vantrell-res: unknown command '%s'\n\n%s", command.c_str(), kHelp);
    return 2;
  } catch (const UsageError& e) {
    std::fprintf(stderr, "vantrell-res %s: %s\n\n%s", command.c_str(), e.what(), kHelp);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vantrell-res %s: %s\n", command.c_str(), e.what());
    return 1;
  }
}
