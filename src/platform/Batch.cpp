// The batch interpreter. See Batch.h for the commands.
#include "platform/Batch.h"

#include <cctype>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileUtils.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace vantrell::platform {

namespace {

// Interprets batch text one line at a time, carrying out file deletions, tree deletions and moves.
// RunBatchFile loads a whole file and hands it to RunBatchText, which creates an Interpreter for
// that one run; Run cuts out the lines and Execute picks the command. A failing command is only
// reported through the callback and the run goes on, while an unknown command ends it. The line
// number kept in the interpreter ties each report to its line. The helpers up to the class split
// and clean the text; Trim also drops a carriage return at the end, so lines ending in CR LF work.
std::string Trim(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\r')) --b;
  return text.substr(a, b - a);
}

// The cast to unsigned char matters: toupper is undefined for negative values, which bytes above
// 127 have where char is signed.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Removes one enclosing pair of quotes after trimming, so blanks around the quotes don't hide
// them. The length test keeps a lone quote from counting as both the opening and the closing one.
std::string Unquote(const std::string& text) {
  std::string t = Trim(text);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
  return t;
}

// Words of a MOVE line; a quoted word is one word without its quotes.
std::vector<std::string> Words(const std::string& text, bool* anyQuoted) {
  std::vector<std::string> words;
  size_t i = 0;
  *anyQuoted = false;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Blanks at the end of the line would otherwise add an empty last word.
    if (i >= text.size()) break;
    std::string word;
    bool quoted = false;
    while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
      // A quote switches the state wherever it stands and is never copied, so C:\"My File" is the
      // single word C:\My File.
      if (text[i] == '"') {
        quoted = !quoted;
        *anyQuoted = true;
      } else {
        word += text[i];
      }
      ++i;
    }
    words.push_back(word);
  }
  return words;
}

// Joins words[from] up to but not including words[to], with one blank between them.
std::string Join(const std::vector<std::string>& words, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

// Looks only at the part after the last separator, so "C:\a*\b.txt" has no wildcard here. The
// colon counts as a separator too, which makes "*.tmp" the name part of "C:*.tmp".
bool HasWildcard(const std::string& path) {
  size_t slash = path.find_last_of("\\/:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.find_first_of("*?") != std::string::npos;
}

// Serves one run. It keeps a reference to the callback, so it must not outlive the caller's
// BatchReport.
class Interpreter {
 public:
  Interpreter(std::string name, const BatchReport& report) : name_(std::move(name)), report_(report) {}

  BatchResult Run(const std::string& text) {
    BatchResult result;
    size_t start = 0;
    int number = 0;
    // The test includes start == text.size(), so empty text and the rest after a final newline
    // each pass through once as a blank line, which Execute accepts.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string raw = text.substr(start, end - start);
      ++number;
      line_ = number;
      // Only an unknown command leads here. A delete or move that fails leaves completed true and
      // the exit code 0, so callers learn of it only from the reports.
      if (!Execute(Trim(raw))) {
        result.completed = false;
        result.exitCode = 1;
        result.stoppedAtLine = number;
        result.message = "Unknown command in line " + std::to_string(number) + " of " + name_ +
                         ": " + Trim(raw);
        Say(result.message);
        return result;
      }
      if (end == text.size()) break;
      start = end + 1;
    }
    return result;
  }

 private:
  void Say(const std::string& text) {
    // Calling an empty std::function throws, so this test is what lets a caller run without a
    // callback.
    if (report_) report_(text);
  }
  void Fail(const std::string& what) {
    // The error code is fetched before anything else, since later calls could replace it. Call
    // Fail directly after the call that failed.
    DWORD error = GetLastError();
    Say("Line " + std::to_string(line_) + ": " + what + ": " + SysErrorMessage(error));
  }

  // False for a command it does not know.
  bool Execute(std::string line) {
    if (!line.empty() && line[0] == '@') line = Trim(line.substr(1));
    if (line.empty()) return true;
    size_t blank = line.find_first_of(" \t");
    // The command ends at the first blank or tab and must match in full: "DELTREE/Y C:\t" gives
    // "DELTREE/Y", which is unknown and stops the batch.
    std::string command = Upper(line.substr(0, blank));
    std::string rest = blank == std::string::npos ? "" : Trim(line.substr(blank + 1));
    if (command == "REM") return true;
    if (command == "ERASE" || command == "DEL") {
      Erase(Unquote(rest));
      return true;
    }
    if (command == "DELTREE") {
      DelTree(rest);
      return true;
    }
    if (command == "MOVE") {
      Move(rest);
      return true;
    }
    return false;
  }

  void Erase(const std::string& path) {
    if (path.empty()) {
      Say("Line " + std::to_string(line_) + ": ERASE needs a file name");
      return;
    }
    if (!HasWildcard(path)) {
      if (!DeleteFile(path)) Fail("cannot erase " + path);
      return;
    }
    std::string folder = ExtractFilePath(path);
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(path, &data);
    if (find == INVALID_HANDLE_VALUE) {
      Fail("cannot erase " + path);
      return;
    }
    // The names are gathered and the search closed before the first deletion, so deleting can't
    // disturb the enumeration. Folders that match the pattern are left out.
    std::vector<std::string> names;
    do {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
    } while (FindNextFile(find, &data));
    FindClose(find);
    for (const std::string& name : names)
      if (!DeleteFile(folder + name)) Fail("cannot erase " + folder + name);
  }

  void DelTree(const std::string& rest) {
    std::string args = rest;
    bool yes = false;
    // Takes off leading two-character switches one by one; any other than /Y is dropped without
    // effect.
    while (args.size() >= 2 && args[0] == '/') {
      if (std::toupper(static_cast<unsigned char>(args[1])) == 'Y') yes = true;
      args = Trim(args.substr(2));
    }
    std::string path = Unquote(args);
    if (path.empty()) {
      Say("Line " + std::to_string(line_) + ": DELTREE needs a path");
      return;
    }
    if (!yes) {
      Say("Line " + std::to_string(line_) + ": DELTREE without /Y asks to confirm; " + path +
          " is left as it is");
      return;
    }
    // The path comes from wherever the program was started ("C:" when it ran from the root of
    // C:, a folder written without its trailing backslash), and DELTREE takes everything under
    // it: a whole drive is never what a clean-up means. A bare "C:" is that root here, not the
    // current directory of C, which could be any folder.
    WindowsPath where;
    std::string pattern;
    bool wildcard = HasWildcard(path);
    bool bareDrive = path.size() == 2 && path[1] == ':';
    if (!bareDrive &&
        !(wildcard ? ParseWindowsPattern(path, &where, &pattern) : ParseWindowsPath(path, &where))) {
      Fail("cannot delete " + path);
      return;
    }
    // No components after parsing means the path is a root. This must stay ahead of both the
    // wildcard and the plain deletion below, so that "C:\*" is refused like "C:\".
    if (bareDrive || where.components.empty()) {
      Say("Line " + std::to_string(line_) + ": DELTREE does not empty the root of a drive; " +
          path + " is left as it is");
      return;
    }
    std::string full = where.ToString();
    if (wildcard) {
      std::string folder = full + "\\";
      for (const std::string& name : List(folder + pattern)) RemoveTree(folder + name);
      return;
    }
    // RemoveTree reports a missing path as a failure, so a path that was never there has to be
    // sorted out before calling it.
    if (GetFileAttributes(full) == INVALID_FILE_ATTRIBUTES) return;
    RemoveTree(full);
  }

  // Returns names without their folder, complete before the caller removes anything; a search that
  // finds nothing or fails gives an empty list and no report.
  std::vector<std::string> List(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATA data;
    HANDLE find = FindFirstFile(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (FindNextFile(find, &data));
    FindClose(find);
    return names;
  }

  void RemoveTree(const std::string& path) {
    DWORD attributes = GetFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      Fail("cannot delete " + path);
      return;
    }
    // Windows refuses to delete read-only items, so the attribute goes first. The folder test
    // below uses the value read earlier, which this call doesn't change.
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      if (!DeleteFile(path)) Fail("cannot delete " + path);
      return;
    }
    std::string folder = path;
    if (folder.back() != '\\') folder += '\\';
    // Contents go first because RemoveDirectory takes only an empty folder. One file that can't be
    // deleted is therefore reported again by each folder above it: a locked C:\t\a\f gives
    // messages for f, a and t.
    for (const std::string& name : List(folder + "*")) RemoveTree(folder + name);
    if (!RemoveDirectory(path)) Fail("cannot remove " + path);
  }

  void Move(const std::string& rest) {
    std::string args = rest;
    // /Y needs no flag, since the move below replaces an existing target anyway.
    if (args.size() >= 2 && args[0] == '/' && std::toupper(static_cast<unsigned char>(args[1])) == 'Y')
      args = Trim(args.substr(2));
    bool quoted = false;
    std::vector<std::string> words = Words(args, &quoted);
    if (words.size() < 2) {
      Say("Line " + std::to_string(line_) + ": MOVE needs a source and a target");
      return;
    }
    // The default split is the first word against all the others. It holds for quoted names, for
    // exactly two words, and when no split below finds a file.
    std::string source = words[0];
    std::string target = Join(words, 1, words.size());
    if (words.size() > 2 && !quoted) {
      // Unquoted names with blanks: take the first split whose source is a file. The library
      // moves files only; a folder named by the first words ("C:\t\My" beside "C:\t\My File.1")
      // must not be carried off in its place.
      for (size_t split = 1; split < words.size(); ++split) {
        std::string candidate = Join(words, 0, split);
        DWORD attributes = GetFileAttributes(candidate);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
          source = candidate;
          target = Join(words, split, words.size());
          break;
        }
      }
    }
    // With D:\Old an existing folder, the target becomes D:\Old\My File.txt. This has to follow
    // the choice of split, as it needs the final source name.
    DWORD targetAttributes = GetFileAttributes(target);
    if (targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      std::string folder = target;
      if (folder.back() != '\\') folder += '\\';
      target = folder + ExtractFileName(source);
    }
    // MOVEFILE_COPY_ALLOWED lets the move cross to another drive, where a rename alone can't work.
    if (!MoveFileEx(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
      Fail("cannot move " + source + " to " + target);
  }

  std::string name_;
  const BatchReport& report_;
  int line_ = 0;
};

}  // namespace

BatchResult RunBatchText(const std::string& text, const std::string& name, const BatchReport& report) {
  return Interpreter(name, report).Run(text);
}

BatchResult RunBatchFile(const std::string& batchFile, const BatchReport& report) {
  std::string text;
  UniqueHandle file(CreateFile(batchFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               OPEN_EXISTING));
  bool ok = file.Valid();
  // A successful read of zero bytes is the end of the file and leaves ok true; a failed open or
  // read leaves it false and the text is never run, not even in part.
  while (ok) {
    char buffer[8192];
    DWORD read = 0;
    ok = ReadFile(file.Get(), buffer, sizeof buffer, &read);
    if (!ok || read == 0) break;
    text.append(buffer, read);
  }
  if (!ok) {
    BatchResult result;
    // stoppedAtLine stays 0 because no line was reached, which tells this case from an unknown
    // command.
    result.completed = false;
    result.exitCode = 1;
    result.message = "Cannot read the batch file " + batchFile + ": " + SysErrorMessage(GetLastError());
    if (report) report(result.message);
    return result;
  }
  // The batch may erase itself; it has been read whole, so let go of it first.
  file.Reset();
  return RunBatchText(text, batchFile, report);
}

}  // namespace vantrell::platform
