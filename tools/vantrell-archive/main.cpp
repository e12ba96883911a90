// vantrell-archive: the archive engine on the command line.
//
//   vantrell-archive list ARCHIVE [--offset N]
//   vantrell-archive add ARCHIVE FILE|FOLDER... [--append] [--level none|fastest|default|max]
//                    [--number N]
//   vantrell-archive extract ARCHIVE DIR [MEMBER...] [--overwrite RULE] [--offset N] [--insert]
//                    [--flat] [--threads N]
//   vantrell-archive verify ARCHIVE [--offset N] [--insert]
//   vantrell-archive to-disks ARCHIVE DIR [--name files.1] [--offset N] [--insert]
//
// Paths are the machine's (C:\dir\file, or a host path, which the machine shows on Z:). Exit code
// 0 only when the whole command succeeded; 1 when it failed or was interrupted (Ctrl-C stops the
// engine at its next step); 2 for a wrong command line. add replaces the archive only when it
// succeeded, so a failed or interrupted add leaves it as it was. The command line is the tools'
// shared one (common/ToolCommandLine.h).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/ArchiveTree.h"
#include "archive/ParallelExtract.h"
#include "archive/cmp_TVtrlCompress.h"
#include "common/ToolCommandLine.h"
#include "engine/DistributionManifest.h"
#include "framework/Forms.h"
#include "framework/FrameworkErrors.h"
#include "loader/SelfExtract.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Interrupt.h"
#include "platform/Machine.h"
#include "platform/Processors.h"
#include "platform/UserInterface.h"
#include "system/routines_Strings.h"

namespace {

using namespace vantrell;

using tools::kExitFailure;
using tools::kExitOk;
using tools::UsageError;

// A failure the tool itself words; its message already names the file it is about.
struct ToolFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The words of the commands; only the command the line names reads them.
struct Words {
  std::string archive;
  std::vector<std::string> inputs;   // add: the files and folders
  std::string target;                // extract, to-disks: the folder
  std::vector<std::string> members;  // extract: the members to write (all when none)
  std::string offset, level, number, overwrite, threads, name = "files.1";
  bool append = false, insert = false, flat = false;
} words;

int32_t ParseInt(const std::string& text, const std::string& what) {
  try {
    size_t used = 0;
    const long long v = std::stoll(text, &used, 0);
    if (used != text.size() || v < INT32_MIN || v > INT32_MAX) throw std::out_of_range(text);
    return static_cast<int32_t>(v);
  } catch (const std::exception&) {
    throw UsageError(what + " must be a number: " + text);
  }
}

TCompressionLevel ParseLevel(const std::string& text) {
  static const std::map<std::string, TCompressionLevel> levels = {
      {"none", TCompressionLevel::colNone},
      {"fastest", TCompressionLevel::colFastest},
      {"default", TCompressionLevel::colDefault},
      {"max", TCompressionLevel::colMax}};
  const auto it = levels.find(text);
  if (it == levels.end()) throw UsageError("unknown level " + text);
  return it->second;
}

TOverwriteType ParseOverwrite(const std::string& text) {
  static const std::map<std::string, TOverwriteType> rules = {
      {"always", TOverwriteType::owAlways},           {"never", TOverwriteType::owNever},
      {"version", TOverwriteType::owVersion},         {"date", TOverwriteType::owDate},
      {"versiondate", TOverwriteType::owVersionDate}, {"ask", TOverwriteType::owAsk}};
  const auto it = rules.find(text);
  if (it == rules.end()) throw UsageError("unknown overwrite rule " + text);
  return it->second;
}

// Shows the engine's progress through the machine's progress display (a bar on a TTY).
class Progress {
 public:
  explicit Progress(const std::string& caption) : ui_(platform::CurrentUserInterface()) {
    ui_.ProgressBegin(caption);
  }
  Progress(TVtrlCompress& engine, const std::string& caption) : Progress(caption) {
    engine.OnStatus = [this](TVtrlCompress*, const TlzhFileStats& s) {
      Update(s.TotalDone < 0 ? 0 : s.TotalDone, s.TotalSize);
    };
  }
  ~Progress() { ui_.ProgressEnd(); }
  void Update(int64_t done, int64_t total) { ui_.ProgressUpdate(done, total); }

 private:
  platform::UserInterface& ui_;
};

// Another disk file is needed: with --insert the tool puts disk n into the machine's floppy
// drive itself, otherwise it asks (on the terminal, or by the answer policy). Cancel stops the
// operation; the flag keeps the tool from calling that success, as the engine ends quietly on
// EAbort.
void AskForDisks(TVtrlCompress& engine, bool insert, bool& aborted) {
  engine.OnNewDisk = [insert, &aborted](TVtrlCompress*, int32_t disk, std::string& path) {
    if (insert) {
      platform::CurrentMachine().InsertDisk(disk);
      return;
    }
    const int answer = platform::MessageBox(
        "Insert disk " + std::to_string(disk) + " (" + path + ") and press OK", "vantrell-archive",
        platform::MB_OKCANCEL | platform::MB_ICONINFORMATION);
    if (answer != platform::IDOK) {
      aborted = true;
      throw EAbort();
    }
  };
}

// Ctrl-C sets the engine's Abort flag; the engine stops at its next step and removes the member
// it was writing.
void AbortOnInterrupt(TVtrlCompress& engine) {
  platform::ArmInterrupt();
  Application->OnInterrupt = [&engine](TObject*) { engine.SetAbort(true); };
}

// Aborted operations end quietly in the engine; the tool still must not report success.
void FailIfAborted(TVtrlCompress& engine, bool aborted) {
  if (aborted || engine.Abort()) throw EVtrlCompress("Operation aborted by user");
}

// A target folder that names a file would fail deep in the engine with a path made of both.
void RequireFolderOrNothing(const std::string& folder) {
  const platform::DWORD attributes = platform::GetFileAttributes(folder);
  if (attributes != platform::INVALID_FILE_ATTRIBUTES &&
      !(attributes & platform::FILE_ATTRIBUTE_DIRECTORY))
    throw ToolFailure(folder + " is a file, not a folder");
}

std::string DateText(double date) {
  if (date <= 0 || !archive_host::IsFileTimeDate(date)) return "-";
  int y, mo, d, h, mi, s, ms;
  platform::DecodeDate(date, &y, &mo, &d);
  platform::DecodeTime(date, &h, &mi, &s, &ms);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

// --offset, when given.
void SetOffset(TVtrlCompress& engine) {
  if (!words.offset.empty()) engine.SetOffset(ParseInt(words.offset, "offset"));
}

int CmdList() {
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile(words.archive);
  SetOffset(engine);
  // The heading waits for the first member, so that an archive that cannot be read shows only
  // the error.
  bool headed = false;
  auto heading = [&headed] {
    if (!headed)
      std::printf("%10s %10s %5s %5s %-19s %6s  %s\n", "size", "packed", "ratio", "disks", "date",
                  "number", "name");
    headed = true;
  };
  engine.OnListing = [&heading](TVtrlCompress*, const TlzhFileStats& s) {
    heading();
    const archive_layout::MemberHeader h = archive_layout::DecodeHeader(s.Header.data());
    const std::string disks = std::to_string(h.FirstDisk) + "-" + std::to_string(h.LastDisk);
    std::printf("%10d %10d %4d%% %5s %-19s %6d  %s%s\n", s.FileSize, s.CompressedSize, s.Ratio,
                disks.c_str(), DateText(h.FileDate).c_str(), h.FileNumber, s.FileName.c_str(),
                h.Version.empty() ? "" : ("  [" + h.Version + "]").c_str());
  };
  engine.List();
  heading();
  std::printf("%d member(s)\n", engine.Count());
  return kExitOk;
}

// The archive is written under a scratch name beside it and takes its place only when the whole
// command succeeded: a missing input file, a full disk or Ctrl-C must not cost the user the
// archive that was there (a new archive would otherwise be truncated first, an appended one left
// with half a member). --append works on a copy for the same reason.
//
// The scratch file is ARCHIVE.partial-N, held in use by this command for as long as it runs. The
// scratch of an add that was killed is not in use any more: the next add of the same archive
// removes it, while one that another add still holds cannot be removed and stays.
class ScratchArchive {
 public:
  ScratchArchive(const std::string& target, bool append) : target_(target) {
    std::string full;
    // A name the machine cannot hold (forbidden characters) is refused before anything is made.
    if (!platform::GetFullPathName(target, &full))
      throw ToolFailure("Cannot create the file " + target + ": " +
                        platform::SysErrorMessage(platform::GetLastError()));
    const platform::DWORD attributes = platform::GetFileAttributes(target);
    const bool exists = attributes != platform::INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY))
      throw ToolFailure("Cannot create the file " + target + ": it is a folder");
    if (exists && (attributes & platform::FILE_ATTRIBUTE_READONLY))
      throw ToolFailure("Cannot create the file " + target + ": it is read-only");
    MakeFolder(platform::ExtractFilePath(full));
    RemoveLeftovers(full);
    appending_ = append && exists;
    Reserve(full);
  }
  ~ScratchArchive() {
    hold_.Reset();
    if (committed_) return;
    // A scratch file that cannot go is named, so that the user can remove it (the next add of
    // the archive tries again).
    if (!scratch_.empty() && !platform::DeleteFile(scratch_) &&
        platform::GetLastError() != platform::ERROR_FILE_NOT_FOUND)
      std::fprintf(stderr, "vantrell-archive: the scratch file %s is left: %s\n", scratch_.c_str(),
                   platform::SysErrorMessage(platform::GetLastError()).c_str());
    // Folders this command made for an archive it did not write go again, deepest first.
    for (const std::string& made : madeFolders_) platform::RemoveDirectory(made);
  }
  ScratchArchive(const ScratchArchive&) = delete;
  ScratchArchive& operator=(const ScratchArchive&) = delete;
  const std::string& Name() const { return scratch_; }
  // True when the scratch holds a copy of the archive to append to.
  bool Appending() const { return appending_; }
  void Commit() {
    hold_.Reset();
    if (!platform::MoveFileEx(scratch_, target_, platform::MOVEFILE_REPLACE_EXISTING)) {
      committed_ = true;  // the finished archive stays where the message says
      throw ToolFailure("Cannot replace " + target_ + " (the new archive is kept as " + scratch_ +
                        "): " + platform::SysErrorMessage(platform::GetLastError()));
    }
    committed_ = true;
  }

 private:
  static constexpr const char* kScratchSuffix = ".partial-";

  // A new archive may name a folder that is not there yet, as extract's target may.
  void MakeFolder(const std::string& folder) {
    std::string f = folder;  // ends in a backslash
    while (!f.empty() && !platform::DirectoryExists(f)) {
      madeFolders_.push_back(ExcludeTrailingBackslash(f));
      const std::string parent = platform::ExtractFilePath(ExcludeTrailingBackslash(f));
      if (parent == f) break;
      f = parent;
    }
    if (!madeFolders_.empty() && !platform::ForceDirectories(folder)) {
      const std::string why = platform::SysErrorMessage(platform::GetLastError());
      madeFolders_.clear();
      throw ToolFailure("Cannot create the folder " + folder + ": " + why);
    }
  }

  // Scratch files of earlier adds of this archive that nobody holds any more (a killed add).
  static void RemoveLeftovers(const std::string& full) {
    const std::string folder = platform::ExtractFilePath(full);
    platform::WIN32_FIND_DATA found;
    const platform::HANDLE find = platform::FindFirstFile(full + kScratchSuffix + "*", &found);
    if (find == platform::INVALID_HANDLE_VALUE) return;
    const std::string prefix = platform::ExtractFileName(full) + kScratchSuffix;
    do {
      // Only names this tool makes: ARCHIVE.partial-N, N digits. The user's own
      // ARCHIVE.partial-notes.txt matches the pattern too and stays.
      const std::string name = found.cFileName;
      const std::string number = name.size() > prefix.size() ? name.substr(prefix.size()) : "";
      if ((found.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) || number.empty() ||
          !SameText(name.substr(0, prefix.size()), prefix) ||
          number.find_first_not_of("0123456789") != std::string::npos)
        continue;
      platform::DeleteFile(folder + name);  // in use: another add is running, and it stays
    } while (platform::FindNextFile(find, &found));
    platform::FindClose(find);
  }

  // Takes the first free ARCHIVE.partial-N and holds it: open without delete sharing, so that
  // another add's RemoveLeftovers leaves it alone. The engine still opens it for writing.
  void Reserve(const std::string& full) {
    for (int n = 1; n < 1000 && !hold_; ++n) {
      scratch_ = full + kScratchSuffix + std::to_string(n);
      if (appending_ && !platform::CopyFile(target_, scratch_, true)) {
        if (platform::GetLastError() == platform::ERROR_FILE_EXISTS) continue;
        const std::string why = platform::SysErrorMessage(platform::GetLastError());
        scratch_.clear();
        throw ToolFailure("Cannot copy " + target_ + " to append to it: " + why);
      }
      hold_.Reset(platform::CreateFile(
          scratch_, platform::GENERIC_READ, platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE,
          appending_ ? platform::OPEN_EXISTING : platform::CREATE_NEW));
      if (!hold_ && platform::GetLastError() != platform::ERROR_FILE_EXISTS) break;
    }
    if (!hold_) {
      const std::string why = platform::SysErrorMessage(platform::GetLastError());
      if (appending_) platform::DeleteFile(scratch_);
      scratch_.clear();
      throw ToolFailure("Cannot create a scratch file beside " + target_ + ": " + why);
    }
  }

  std::string target_;
  std::string scratch_;
  platform::UniqueHandle hold_;
  std::vector<std::string> madeFolders_;
  bool appending_ = false;
  bool committed_ = false;
};

// Less room left on the drive of `path` than one block of the archive takes.
bool DiskIsFull(const std::string& path) {
  uint64_t freeToCaller = 0;
  return platform::GetDiskFreeSpaceEx(platform::ExtractFilePath(path), &freeToCaller, nullptr,
                                      nullptr) &&
         freeToCaller < 65536;
}

// What add stores, argument by argument: a file under the name it was given; a folder as the
// files below it, each under its path below that folder, read with the folder as the current
// directory so that the engine stores that relative path.
struct AddGroup {
  std::string folder;  // empty: files named on the command line, as given
  std::vector<std::string> names;
};

std::vector<AddGroup> AddGroups(const std::vector<std::string>& inputs) {
  std::vector<AddGroup> groups;
  for (const std::string& input : inputs) {
    if (platform::DirectoryExists(input)) {
      AddGroup folder{platform::ExpandFileName(input), archive_tree::FilesBelow(input)};
      if (folder.names.empty()) throw ToolFailure("The folder " + input + " holds no files");
      groups.push_back(std::move(folder));
      continue;
    }
    if (groups.empty() || !groups.back().folder.empty()) groups.emplace_back();
    groups.back().names.push_back(input);
  }
  return groups;
}

// Puts the process's current directory back when the command is done with a folder. It is only
// ever changed for a folder: a machine without the drive it started on must still be able to add
// files named relative to it.
class CurrentDirectory {
 public:
  CurrentDirectory() : saved_(platform::GetCurrentDirectory()) {}
  ~CurrentDirectory() {
    if (changed_) platform::SetCurrentDirectory(saved_);
  }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;
  // Into `folder`, or back to where the command started when it is empty.
  void Enter(const std::string& folder) {
    if (folder.empty() && !changed_) return;
    const std::string& to = folder.empty() ? saved_ : folder;
    if (!platform::SetCurrentDirectory(to))
      throw ToolFailure("Cannot read the folder " + to + ": " +
                        platform::SysErrorMessage(platform::GetLastError()));
    changed_ = !folder.empty();
  }

 private:
  std::string saved_;
  bool changed_ = false;
};

int CmdAdd() {
  std::optional<TCompressionLevel> level;
  if (!words.level.empty()) level = ParseLevel(words.level);
  const int32_t number = words.number.empty() ? 0 : ParseInt(words.number, "number");
  // Folders are read before anything is made, so one that cannot be read leaves nothing behind.
  const std::vector<AddGroup> groups = AddGroups(words.inputs);
  ScratchArchive scratch(words.archive, words.append);
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile(scratch.Name());
  if (level) engine.SetCompressionLevel(*level);
  bool aborted = false;
  AbortOnInterrupt(engine);
  engine.OnAborted = [&](TObject*) { aborted = true; };
  CurrentDirectory directory;
  const AddGroup* group = nullptr;
  try {
    bool append = scratch.Appending();
    for (const AddGroup& g : groups) {
      group = &g;
      directory.Enter(g.folder);
      engine.SetFilesToProcess(g.names);
      {
        Progress progress(engine, "Compressing");
        engine.Compress(append, number);
      }
      FailIfAborted(engine, aborted);
      append = true;
    }
  } catch (const EVtrlCompress& e) {
    // The user never named the scratch file: speak of the archive.
    std::string message = e.Message();
    for (size_t at; (at = message.find(scratch.Name())) != std::string::npos;)
      message.replace(at, scratch.Name().size(), words.archive);
    // A file of a folder is named by its path below the folder.
    if (group && !group->folder.empty()) message += " (below " + group->folder + ")";
    throw EVtrlCompress(message).SetReason(e.Reason());
  } catch (const EWriteError&) {
    // A short write of the archive itself: the framework's "Stream write error" is all the engine
    // has to say, and on a full disk the user should hear that.
    if (DiskIsFull(scratch.Name()))
      throw ToolFailure("Cannot write " + words.archive + ": the disk is full");
    throw;
  }
  scratch.Commit();
  std::printf("%d member(s) in %s\n", engine.Count(), words.archive.c_str());
  return kExitOk;
}

// The tool goes by member position: a name can be stored twice (in any letter case), and the
// engine's look-up by name only ever finds the first.
std::vector<int32_t> AllPositions(TVtrlCompress& engine) {
  std::vector<int32_t> positions(static_cast<size_t>(engine.Count()));
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int32_t>(i);
  return positions;
}

std::string MemberName(TVtrlCompress& engine, int32_t position) {
  return engine.Headers().GetFileHeaders(position).FileName;
}

// The member's name, with its position when another member has the same name, so that the two
// can be told apart in what the tool prints.
std::string MemberLabel(TVtrlCompress& engine, int32_t position) {
  std::string name = MemberName(engine, position);
  for (int32_t i = 0; i < engine.Count(); ++i)
    if (i != position && SameText(MemberName(engine, i), name))
      return name + " (member " + std::to_string(position + 1) + ")";
  return name;
}

// Where a member lands below the target folder: under its stored path below it (a member added
// from a folder), or under its file-name part when extracting flat as the engine's Extract does.
// A stored name that is no plain relative path lands flat either way (archive_tree::TreeTarget).
enum class ExtractLayout { kTree, kFlat };

std::string MemberTarget(TVtrlCompress& engine, int32_t position, ExtractLayout layout) {
  const std::string name = MemberName(engine, position);
  return layout == ExtractLayout::kFlat ? archive_layout::FileNamePart(name)
                                        : archive_tree::TreeTarget(name);
}

// Drops the members whose target file an earlier member of the list already writes, saying
// which; answers how many went.
size_t DropMembersWritingTheSameFile(TVtrlCompress& engine, const std::string& folder,
                                     ExtractLayout layout, std::vector<int32_t>& positions) {
  std::map<std::string, int32_t> writer;  // upper-case target path -> first member writing it
  std::vector<int32_t> kept;
  for (const int32_t p : positions) {
    const std::string target = MemberTarget(engine, p, layout);
    std::string key = target;  // the file system ignores the case of ASCII letters
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto [it, first] = writer.emplace(key, p);
    if (first) {
      kept.push_back(p);
      continue;
    }
    std::fprintf(stderr, "vantrell-archive: %s not written: %s writes the same file %s\n",
                 MemberLabel(engine, p).c_str(), MemberLabel(engine, it->second).c_str(),
                 (IncludeTrailingBackslash(folder) + target).c_str());
  }
  const size_t dropped = positions.size() - kept.size();
  positions = kept;
  return dropped;
}

// The members' targets as the engine's extraction reaches them: flat, the file-name part in the
// target folder; as a tree, below it in the member's own folder.
std::vector<TParallelMember> TargetsOf(TVtrlCompress& engine, const std::string& folder,
                                       ExtractLayout layout, const std::vector<int32_t>& members) {
  std::vector<TParallelMember> out;
  for (const int32_t p : members) {
    const std::string& name = MemberName(engine, p);
    std::string dir = IncludeTrailingBackslash(folder);
    if (layout == ExtractLayout::kTree) {
      const std::string target = archive_tree::TreeTarget(name);
      dir = IncludeTrailingBackslash(dir + target.substr(0, archive_layout::FileNameStart(target)));
    }
    out.push_back({p, dir + archive_layout::FileNamePart(name)});
  }
  return out;
}

// Extracts the members on `threads` threads (see archive/ParallelExtract.h): only for a
// single-file archive under the rule always, where no member waits on a question or a disk.
// Answers the members written; Ctrl-C sets `aborted`.
int ExtractInParallel(TVtrlCompress& engine, const std::string& folder, ExtractLayout layout,
                      const std::vector<int32_t>& members, unsigned threads, bool& aborted) {
  TlzhFileStats totals{};
  engine.Headers().SumSizes(totals);
  Progress progress("Extracting");
  const TParallelOutcome outcome = ExtractInParallel(
      engine.Headers(), engine.CompressedFile(), engine.Offset(),
      TargetsOf(engine, folder, layout, members), threads, [&](int64_t done) {
        archive_host::ProcessMessages();  // Ctrl-C reaches the engine's Abort flag here
        progress.Update(done, totals.TotalSize);
        return !engine.Abort();
      });
  if (outcome.aborted) aborted = true;
  return outcome.written;
}

int CmdExtract() {
  const unsigned threads =
      words.threads.empty()
          ? static_cast<unsigned>(platform::ProcessorCount())
          : static_cast<unsigned>(std::max(1, ParseInt(words.threads, "threads")));
  const ExtractLayout layout = words.flat ? ExtractLayout::kFlat : ExtractLayout::kTree;
  const std::string& folder = words.target;
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile(words.archive);
  SetOffset(engine);
  if (!words.overwrite.empty()) engine.SetOverwrite(ParseOverwrite(words.overwrite));
  RequireFolderOrNothing(folder);
  engine.SetExtractDirectory(folder);
  engine.Count();  // reads the header table the names are looked up in
  std::vector<int32_t> members;
  for (const std::string& name : words.members) {
    const int32_t position = engine.Headers().IndexOfName(name);
    if (position < 0)
      throw EVtrlCompress("The file <%s> was not found in the archive <%s>", {name, words.archive});
    members.push_back(position);
  }
  if (words.members.empty()) members = AllPositions(engine);
  const size_t asked = members.size();
  const size_t dropped = DropMembersWritingTheSameFile(engine, folder, layout, members);
  if (layout == ExtractLayout::kTree) archive_tree::FollowTree(engine, folder);
  int written = 0;
  engine.OnAfterExtracting = [&](TVtrlCompress*, const TlzhFileStats&) { ++written; };
  // Only the rule ask has a question; under any other rule an OnReplace handler would only make
  // the engine look for every target first.
  if (engine.Overwrite() == TOverwriteType::owAsk) {
    engine.OnReplace = [](TVtrlCompress* e, const TlzhFileStats& s) {
      const int answer = platform::MessageBox(
          "Replace the existing file " + e->DestinationName() + " with " + s.FileName + "?",
          "vantrell-archive", platform::MB_YESNO | platform::MB_ICONQUESTION);
      if (answer != platform::IDYES) e->SetSkipFile(true);
    };
  }
  bool aborted = false;
  AskForDisks(engine, words.insert, aborted);
  AbortOnInterrupt(engine);
  engine.OnAborted = [&](TObject*) { aborted = true; };
  if (threads > 1 && members.size() > 1 && engine.Headers().MultiPartition == 0 &&
      engine.Overwrite() == TOverwriteType::owAlways) {
    written = ExtractInParallel(engine, folder, layout, members, threads, aborted);
  } else {
    Progress progress(engine, "Extracting");
    engine.ExtractMembersAt(members);
  }
  FailIfAborted(engine, aborted);
  std::printf("%d of %zu member(s) written to %s\n", written, asked, folder.c_str());
  return dropped == 0 ? kExitOk : kExitFailure;
}

// The build's integrity manifest beside the archive, when there is one that lists it: the
// archive's bytes as a whole and each member's stored bytes as they were built.
bool VerifyAgainstManifest(const std::string& archive) {
  const std::string manifest =
      IncludeTrailingBackslash(platform::ExtractFileDir(archive)) + kManifestName;
  if (!platform::FileExists(manifest)) return true;
  try {
    const auto expected = FindArchive(ReadManifest(manifest), platform::ExtractFileName(archive));
    if (!expected) return true;
    CheckArchive(*expected, archive);
    std::printf("ok     as built (%s)\n", manifest.c_str());
    return true;
  } catch (const Exception& e) {
    std::printf("FAILED as built (%s): %s\n", manifest.c_str(), e.Message().c_str());
    return false;
  }
}

int CmdVerify() {
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile(words.archive);
  bool aborted = false;
  AskForDisks(engine, words.insert, aborted);
  AbortOnInterrupt(engine);
  engine.OnAborted = [&](TObject*) { aborted = true; };
  SetOffset(engine);
  const std::vector<int32_t> members = AllPositions(engine);

  // The engine inflates each member without writing it: its size and stream checks, the same
  // as when it extracts, are the verification.
  int bad = 0;
  size_t checked = 0;
  Progress progress(engine, "Verifying");
  for (const int32_t position : members) {
    const std::string name = MemberLabel(engine, position);
    try {
      engine.CheckMembersAt({position});
      FailIfAborted(engine, aborted);
      std::printf("ok     %s\n", name.c_str());
      ++checked;
    } catch (const EVtrlCompress& e) {
      // A stop asked for by the user says nothing about the member it interrupted. (The
      // engine's Abort flag is no sign of that: it is set by every failure.)
      if (aborted) {
        std::printf("%zu of %zu member(s) checked, %d failed\n", checked, members.size(), bad);
        throw;
      }
      ++bad;
      ++checked;
      std::printf("FAILED %s: %s\n", name.c_str(), e.Explained().c_str());
    }
  }
  std::printf("%zu member(s), %d failed\n", members.size(), bad);
  if (words.offset.empty() && !VerifyAgainstManifest(words.archive)) ++bad;
  return bad == 0 ? kExitOk : kExitFailure;
}

int CmdToDisks() {
  TVtrlCompress engine(nullptr);
  engine.SetCompressedFile(words.archive);
  SetOffset(engine);
  bool aborted = false;
  AskForDisks(engine, words.insert, aborted);
  AbortOnInterrupt(engine);
  engine.OnAborted = [&](TObject*) { aborted = true; };
  const std::string& folder = words.target;
  // As extract does for its target, a disk folder that is not there yet is made (a floppy
  // drive's root always is).
  RequireFolderOrNothing(folder);
  const bool made = !platform::DirectoryExists(folder);
  if (made && !platform::ForceDirectories(folder))
    throw ToolFailure("Cannot create the folder " + folder + ": " +
                      platform::SysErrorMessage(platform::GetLastError()));
  try {
    Progress progress(engine, "Copying to disks");
    engine.CopyToDisks(folder, words.name);
  } catch (const EAbort&) {
    aborted = true;
  } catch (const std::exception&) {
    if (made) platform::RemoveDirectory(folder);  // only when nothing was written to it
    throw;
  }
  FailIfAborted(engine, aborted);
  std::printf("%s copied to %s\n", words.archive.c_str(), folder.c_str());
  return kExitOk;
}

// The work of a command, its failures worded for the user: several of the engine's messages do
// not say which archive they are about.
// A self-extracting setup.exe holds its archives after the loader, where no reader looks without
// --offset: a failure to read one says where they start, from the setup.exe's own record.
std::string SelfExtractingHint() {
  if (!words.offset.empty()) return {};
  try {
    const TSelfExtractInfo info = ReadSelfExtractInfo(words.archive);
    if (!IsSelfExtracting(info)) return {};
    return "\n(it is a self-extracting setup.exe: its presetup archive starts at --offset " +
           std::to_string(info.PresetupStart()) + ", its main archive at --offset " +
           std::to_string(info.MainStart()) + ")";
  } catch (const std::exception&) {
    return {};
  }
}

tools::ToolCommandLine::Work Reported(int (*command)()) {
  return [command] {
    try {
      return command();
    } catch (const UsageError&) {
      throw;
    } catch (const platform::MachineError&) {
      throw;
    } catch (const ToolFailure&) {
      throw;
    } catch (const std::exception& e) {
      const auto* engineError = dynamic_cast<const EVtrlCompress*>(&e);
      const std::string message = (engineError ? engineError->Explained() : e.what()) +
                                  (engineError ? SelfExtractingHint() : std::string());
      if (message.find(words.archive) != std::string::npos) throw tools::ToolError(message);
      throw tools::ToolError(words.archive + ": " + message);
    }
  };
}

void AddArchive(CLI::App* command) {
  tools::AddWord(command, "ARCHIVE", words.archive, "the archive");
}
void AddOffset(CLI::App* command) {
  command->add_option("--offset", words.offset, "where the archive starts in its file")
      ->type_name("N");
}
void AddInsert(CLI::App* command) {
  command->add_flag("--insert", words.insert,
                    "put each disk asked for into the machine's floppy drive instead of asking");
}

}  // namespace

int main(int argc, char** argv) {
  tools::ToolCommandLine line("vantrell-archive", "The archive engine on the command line.");
  line.SetHelpText(
      "Paths are the machine's (C:\\dir\\file); a host path is the same file on Z:. Ctrl-C "
      "stops the\nengine at its next step (exit code 1).");

  CLI::App* list = line.AddCommand("list", "list the members", Reported(CmdList));
  AddArchive(list);
  AddOffset(list);
  list->footer(
      "One line per member: size, compressed size, ratio, disks, date, file number, name.");

  CLI::App* add =
      line.AddCommand("add", "compress files and folders into an archive", Reported(CmdAdd));
  AddArchive(add);
  add->add_option("FILE", words.inputs,
                  "a file, or a folder: every file below it, stored under "
                  "its path below the folder")
      ->type_name("")
      ->required();
  add->add_flag("--append", words.append, "add to the archive instead of making a new one");
  add->add_option("--level", words.level, "none, fastest, default or max (the default)")
      ->type_name("LEVEL");
  add->add_option("--number", words.number, "the file number the members get")->type_name("N");
  add->footer(
      "The archive is replaced only when the whole command succeeded: a failed or interrupted\n"
      "add leaves it as it was.");

  CLI::App* extract =
      line.AddCommand("extract", "write the members into a folder", Reported(CmdExtract));
  AddArchive(extract);
  tools::AddWord(extract, "DIR", words.target, "the folder to write into");
  extract->add_option("MEMBER", words.members, "a member to write (all when none is named)")
      ->type_name("");
  extract
      ->add_option("--overwrite", words.overwrite,
                   "always (default), never, version, date, versiondate or ask")
      ->type_name("RULE");
  AddOffset(extract);
  AddInsert(extract);
  extract->add_flag("--flat", words.flat,
                    "every member into DIR itself, under its file name, not into its folder");
  extract
      ->add_option("--threads", words.threads,
                   "threads inflating the members (default: one per processor)")
      ->type_name("N");
  extract->footer(
      "Members added from a folder go into their folders below DIR. Of members that would write\n"
      "the same file only the first is written; the others are named (exit code 1). Under the\n"
      "rule always the members of a one-file archive are inflated on --threads threads (1: one\n"
      "member after the other), with the same files and messages.");

  CLI::App* verify = line.AddCommand("verify", "check every member", Reported(CmdVerify));
  AddArchive(verify);
  AddOffset(verify);
  AddInsert(verify);
  verify->footer(
      "Inflates every member (also each of several stored under one name) without writing it\n"
      "and checks its size and stream; with the build's files.sha beside ARCHIVE, also its bytes\n"
      "against those it was built with.");

  CLI::App* toDisks =
      line.AddCommand("to-disks", "copy an archive onto disks", Reported(CmdToDisks));
  AddArchive(toDisks);
  tools::AddWord(toDisks, "DIR", words.target, "the disk's folder (A:\\ for the floppy drive)");
  toDisks->add_option("--name", words.name, "the first disk file's name (default files.1)")
      ->type_name("NAME");
  AddOffset(toDisks);
  AddInsert(toDisks);
  toDisks->footer(
      "Writes files.1, files.2, ...; when a disk is full the next one is asked for, or inserted\n"
      "into the machine's floppy drive with --insert.");

  return line.Run(argc, argv);
}
