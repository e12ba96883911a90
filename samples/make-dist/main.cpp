// Makes a sample distribution the way the install engine's build lays one out, for trying the
// loader without an install project:
//
//   vantrell-sample-dist --separate|--self OUTDIR LOADER INSTALLER [PRESETUP ...]
//
// packs INSTALLER and the PRESETUP files into OUTDIR\setup.1, copies LOADER as OUTDIR\setup.exe
// and ends it with the self-extract record: "NOTSELFEXTRACT" beside setup.1 (--separate), or
// setup.1 appended inside setup.exe and no setup.1 left (--self). A PRESETUP folder gives every
// file below it. INSTALLER and PRESETUP are first copied to C:\SAMPLE and packed from there. The
// loader unpacks every member into one folder under its file name, so two files of one name are
// refused before anything is written. Paths are machine paths; a POSIX absolute path is the same
// file on Z:.
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive/ArchiveTree.h"
#include "archive/cmp_TVtrlCompress.h"
#include "common/ToolCommandLine.h"
#include "framework/Exception.h"
#include "loader/SelfExtract.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace p = vantrell::platform;

namespace {

const char kStaging[] = "C:\\SAMPLE";

std::string Full(const std::string& path) {
  std::string full;
  if (!p::GetFullPathName(path, &full)) throw vantrell::Exception("Not a usable path: " + path);
  return full;
}

std::string Join(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

std::string FileNamePart(const std::string& path) {
  return path.substr(path.find_last_of("\\:") + 1);
}

// The installer and the presetup files, full paths, a presetup folder giving every file below it.
// Raises when an input is missing, the loader or the installer is a folder, or two files have one
// file name (the loader would unpack the later one over the earlier).
std::vector<std::string> PackedFiles(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string path = Full(args[i]);
    const p::DWORD attributes = p::GetFileAttributes(path);
    if (attributes == p::INVALID_FILE_ATTRIBUTES)
      throw vantrell::Exception("Cannot find " + args[i] + ": " +
                                p::SysErrorMessage(p::GetLastError()));
    const bool folder = attributes & p::FILE_ATTRIBUTE_DIRECTORY;
    if (folder && i < 2)
      throw vantrell::Exception(args[i] + " is a folder; the " + (i == 0 ? "loader" : "installer") +
                                " must be a file");
    if (i == 0) continue;  // the loader is copied, not packed
    if (!folder) {
      files.push_back(path);
    } else {
      for (const std::string& below : vantrell::archive_tree::FilesBelow(path))
        files.push_back(Join(path, below));
    }
  }
  std::map<std::string, std::string> byName;  // upper-case file name -> the first file of it
  for (const std::string& file : files) {
    std::string key = FileNamePart(file);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto [it, first] = byName.emplace(key, file);
    if (!first)
      throw vantrell::Exception(file + " and " + it->second + " would both be unpacked as " +
                                FileNamePart(file));
  }
  return files;
}

struct Words {
  bool separate = false, self = false;
  std::string out, loader, installer;
  std::vector<std::string> presetup;
} words;

int MakeDistribution() {
  if (words.separate == words.self) throw vantrell::tools::UsageError("say --separate or --self");
  std::vector<std::string> args = {words.loader, words.installer};
  args.insert(args.end(), words.presetup.begin(), words.presetup.end());
  try {
    const bool self = words.self;
    // Every input is looked at before anything is written, so a mistyped name leaves no
    // half-made distribution behind.
    const std::vector<std::string> inputs = PackedFiles(args);
    const std::string out = Full(words.out);
    p::CreateDirectory(out);
    const std::string setupExe = Join(out, "setup.exe");
    const std::string setup1 = Join(out, "setup.1");
    // The files are packed from a short folder of the machine, as from a build directory: the
    // archive keeps each file's full name in at most 100 characters, which a checkout deep in the
    // host's tree would exceed. Copies keep their dates.
    p::CreateDirectory(kStaging);
    std::vector<std::string> files;
    for (const std::string& from : inputs) {
      const std::string to = Join(kStaging, from.substr(from.find_last_of("\\:") + 1));
      if (!p::CopyFile(from, to, false))
        throw vantrell::Exception("Cannot copy " + from + " to " + to + ": " +
                                  p::SysErrorMessage(p::GetLastError()));
      files.push_back(to);
    }

    p::DeleteFile(setup1);
    vantrell::TVtrlCompress archive(nullptr);
    archive.SetCompressedFile(setup1);
    archive.SetCompressionLevel(vantrell::TCompressionLevel::colMax);
    archive.SetFilesToProcess(files);
    archive.Compress(false, 0);

    if (!p::CopyFile(Full(words.loader), setupExe, false)) {
      throw vantrell::Exception("Cannot copy the loader to " + setupExe + ": " +
                                p::SysErrorMessage(p::GetLastError()));
    }
    if (self) {
      vantrell::WriteSelfExtractingExe(setupExe, setup1, Join(out, "files.1"));
      p::DeleteFile(setup1);
    } else {
      vantrell::AppendNotSelfExtractInfo(setupExe);
    }
    std::printf("%s distribution in %s: setup.exe%s, holding %s and %zu presetup files\n",
                self ? "self-extracting" : "separate-files", out.c_str(),
                self ? "" : " and setup.1", files.front().c_str(), files.size() - 1);
    return 0;
  } catch (const vantrell::EVtrlCompress& e) {
    throw vantrell::tools::ToolError(e.Explained());
  }
}

}  // namespace

int main(int argc, char** argv) {
  vantrell::tools::ToolCommandLine line(
      "vantrell-sample-dist",
      "Lays out a sample distribution in OUTDIR: INSTALLER and the PRESETUP files packed into\n"
      "setup.1, LOADER copied as setup.exe with the self-extract record at its end.");
  line.SetHelpText(
      "A PRESETUP folder adds every file below it; the loader unpacks them all into one folder,\n"
      "so two files of one name are refused. Paths are the machine's; a host path is the same\n"
      "file on Z:. The files are staged in C:\\SAMPLE first. Run OUTDIR/setup.exe afterwards\n"
      "(give it the host's execute permission).");
  CLI::App& app = line.App();
  app.add_flag("--separate", words.separate, "setup.exe beside setup.1");
  app.add_flag("--self", words.self, "setup.1 appended inside setup.exe (no setup.1 left)");
  vantrell::tools::AddWord(&app, "OUTDIR", words.out, "the folder to lay the distribution out in");
  vantrell::tools::AddWord(&app, "LOADER", words.loader, "the loader program");
  vantrell::tools::AddWord(&app, "INSTALLER", words.installer, "the installation program");
  app.add_option("PRESETUP", words.presetup, "files or folders the loader unpacks beside it")
      ->type_name("");
  line.SetWork(MakeDistribution);
  return line.Run(argc, argv);
}
