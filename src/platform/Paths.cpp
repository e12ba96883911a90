// Windows path parsing and resolution to the host.
//
// The emulated current directory is process state: set once from the environment or machine.ini,
// changed only by SetCurrentDirectory, dropped by ResetPlatformState.
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/FolderIndex.h"
#include "platform/HostCalls.h"
#include "platform/Machine.h"

namespace vantrell::platform {

namespace {

char Up(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::optional<WindowsPath>& CurrentSlot() {
  static std::optional<WindowsPath> current;
  return current;
}
std::mutex& CurrentMutex() {
  static std::mutex m;
  return m;
}

const int kResetHook = AddResetHook([] {
  std::lock_guard<std::mutex> lock(CurrentMutex());
  CurrentSlot().reset();
});

bool ForbiddenChar(char c, bool allowWildcards) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 32) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '|': return true;
    case '?': case '*': return !allowWildcards;
    default: return false;
  }
}

bool OnlyDotsAndBlanks(const std::string& name) {
  return name.find_first_not_of(". ") == std::string::npos;
}

// Splits `rest` at separators and folds it onto `components`. Answers false (last error set) for
// a forbidden character; wildcards are allowed in the last component when asked.
bool AppendComponents(const std::string& rest, std::vector<std::string>* components,
                      bool wildcardsInLast) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : rest) {
    if (IsSeparator(c)) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string p = parts[i];
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      if (!components->empty()) components->pop_back();
      continue;
    }
    bool last = i + 1 == parts.size();
    for (char c : p) {
      if (ForbiddenChar(c, wildcardsInLast && last)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
      }
    }
    // Windows drops trailing dots and blanks of a name.
    while (!p.empty() && (p.back() == '.' || p.back() == ' ')) p.pop_back();
    if (p.empty()) continue;
    components->push_back(p);
  }
  return true;
}

WindowsPath HostCwdAsWindows() {
  std::string cwd;
  if (host::GetCwd(&cwd) != 0) cwd = "/";
  WindowsPath p;
  ParseWindowsPath(WindowsPathFromHost(cwd), &p);
  return p;
}

WindowsPath CurrentDirectoryPath() {
  {
    std::lock_guard<std::mutex> lock(CurrentMutex());
    if (CurrentSlot()) return *CurrentSlot();
  }
  // Pick the starting directory outside the lock: parsing it asks for the current directory only
  // for relative text, which the sources below never give.
  WindowsPath start;
  bool ok = false;
  const char* env = std::getenv("VANTRELL_CWD");
  std::string text = env && *env ? env : CurrentMachine().Settings().currentDirectory;
  if (!text.empty() && (text[0] == '/' || (text.size() >= 2 && text[1] == ':') ||
                        (IsSeparator(text[0]) && text.size() > 1 && IsSeparator(text[1])))) {
    if (text.size() == 2) text += '\\';
    ok = ParseWindowsPath(text, &start);
  }
  if (!ok) start = HostCwdAsWindows();
  std::lock_guard<std::mutex> lock(CurrentMutex());
  if (!CurrentSlot()) CurrentSlot() = start;
  return *CurrentSlot();
}

bool Parse(const std::string& input, WindowsPath* out, bool wildcards) {
  *out = WindowsPath{};
  if (input.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::string path = input;
  // The long-path prefix changes nothing for us.
  if (path.rfind("\\\\?\\", 0) == 0 && path.size() > 4 && path.rfind("\\\\?\\UNC\\", 0) != 0)
    path = path.substr(4);
  WindowsPath result;
  std::string rest;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // \\server\share\rest
    size_t i = 2;
    while (i < path.size() && !IsSeparator(path[i])) result.server += path[i++];
    while (i < path.size() && IsSeparator(path[i])) ++i;
    while (i < path.size() && !IsSeparator(path[i])) result.share += path[i++];
    if (result.server.empty() || result.share.empty()) {
      SetLastError(ERROR_BAD_PATHNAME);
      return false;
    }
    for (char c : result.server + result.share) {
      if (ForbiddenChar(c, false)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
      }
    }
    // The server and share are folder names below network/: "." or ".." there would lead out
    // of it, to the machine directory and beyond.
    if (OnlyDotsAndBlanks(result.server) || OnlyDotsAndBlanks(result.share)) {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
    result.network = true;
    rest = path.substr(i);
  } else if (path[0] == '/') {
    // A POSIX absolute path is the same file on Z:.
    result.drive = 'Z';
    rest = path;
  } else if (path.size() >= 2 && path[1] == ':') {
    if (!std::isalpha(static_cast<unsigned char>(path[0]))) {
      SetLastError(ERROR_INVALID_DRIVE);
      return false;
    }
    result.drive = Up(path[0]);
    rest = path.substr(2);
    if (rest.empty() || !IsSeparator(rest[0])) {
      // "C:name": relative to the current directory when it is on that drive.
      WindowsPath cwd = CurrentDirectoryPath();
      if (!cwd.network && cwd.drive == result.drive) result.components = cwd.components;
    }
  } else {
    WindowsPath cwd = CurrentDirectoryPath();
    result.network = cwd.network;
    result.drive = cwd.drive;
    result.server = cwd.server;
    result.share = cwd.share;
    if (!IsSeparator(path[0])) result.components = cwd.components;
    rest = path;
  }
  if (!AppendComponents(rest, &result.components, wildcards)) return false;
  *out = std::move(result);
  return true;
}

// Finds `name` in host folder `dir`: exact first (one stat), else the first case-insensitive
// match in byte order (so the choice is the same every time), from the folder's index. Empty when
// there is none.
std::string FindInFolder(const std::string& dir, const std::string& name) {
  struct stat st;
  std::string exact = (dir == "/" ? "" : dir) + "/" + name;
  if (host::LStat(exact, &st) == 0) return name;
  return folder_index::FindIgnoringCase(dir, name);
}

std::string Join(const std::string& dir, const std::string& name) {
  return (dir == "/" ? "" : dir) + "/" + name;
}

}  // namespace

std::string WindowsPath::ToString() const {
  std::string s = network ? "\\\\" + server + "\\" + share : std::string(1, drive) + ":";
  if (components.empty()) return network ? s : s + "\\";
  for (const std::string& c : components) s += "\\" + c;
  return s;
}

bool ParseWindowsPath(const std::string& path, WindowsPath* out) { return Parse(path, out, false); }

bool ParseWindowsPattern(const std::string& path, WindowsPath* out, std::string* pattern) {
  if (!Parse(path, out, true)) return false;
  pattern->clear();
  // A path ending in a separator lists everything in that folder.
  if (!path.empty() && IsSeparator(path.back())) {
    *pattern = "*";
    return true;
  }
  if (out->components.empty()) {
    *pattern = "*";
    return true;
  }
  *pattern = out->components.back();
  out->components.pop_back();
  return true;
}

bool GetFullPathName(const std::string& path, std::string* full) {
  WindowsPath p;
  if (!ParseWindowsPath(path, &p)) return false;
  *full = p.ToString();
  // Windows keeps a trailing separator the caller gave.
  if (!path.empty() && IsSeparator(path.back()) && full->back() != '\\') *full += '\\';
  return true;
}

bool ResolvePath(const std::string& path, std::string* hostPath) {
  WindowsPath p;
  if (!ParseWindowsPath(path, &p)) return false;
  return ResolvePath(p, hostPath);
}

bool ResolvePath(const WindowsPath& path, std::string* hostPath) {
  bool missing = false;
  return ResolvePath(path, hostPath, &missing);
}

bool ResolvePath(const WindowsPath& path, std::string* hostPath, bool* missing) {
  *missing = false;
  Machine& machine = CurrentMachine();
  std::string cur;
  if (path.network) {
    cur = machine.NetworkDirectory();
    std::string server = FindInFolder(cur, path.server);
    if (server.empty()) {
      SetLastError(ERROR_BAD_NETPATH);
      return false;
    }
    cur = Join(cur, server);
    std::string share = FindInFolder(cur, path.share);
    if (share.empty()) {
      SetLastError(ERROR_BAD_NET_NAME);
      return false;
    }
    cur = Join(cur, share);
  } else {
    const DriveSetting* drive = machine.Drive(path.drive);
    if (!drive) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    cur = machine.DriveRoot(path.drive);
    if (cur.empty()) {
      SetLastError(ERROR_NOT_READY);
      return false;
    }
  }
  // Most names are given in the case they are stored in: when the whole path (or all of it but
  // the last name) exists as written, every component would match exactly, so one stat answers
  // for the walk below.
  if (!path.components.empty()) {
    std::string parent = cur;
    for (size_t i = 0; i + 1 < path.components.size(); ++i) parent = Join(parent, path.components[i]);
    const std::string& last = path.components.back();
    const std::string full = Join(parent, last);
    // A folder whose index still holds answers from it, exact names included, with one stat.
    std::string indexed;
    if (folder_index::FindIfIndexed(parent, last, &indexed)) {
      *hostPath = Join(parent, indexed.empty() ? last : indexed);
      *missing = indexed.empty();
      return true;
    }
    struct stat st;
    if (host::LStat(full, &st) == 0) {
      *hostPath = full;
      return true;
    }
    // The folder index's own look at the folder tells whether it exists; only a missing folder
    // needs the walk below.
    bool folderRead = false;
    std::string found = folder_index::FindIgnoringCase(parent, last, &folderRead);
    if (folderRead || path.components.size() == 1) {
      *hostPath = Join(parent, found.empty() ? last : found);
      *missing = folderRead && found.empty();
      return true;
    }
  }
  bool lookingUp = true;
  for (const std::string& c : path.components) {
    if (lookingUp) {
      std::string found = FindInFolder(cur, c);
      if (!found.empty()) {
        cur = Join(cur, found);
        continue;
      }
      lookingUp = false;  // below a missing name nothing exists: keep the case given
    }
    cur = Join(cur, c);
  }
  *hostPath = cur;
  return true;
}

std::string WindowsPathFromHost(const std::string& hostPathIn) {
  std::string hostPath = hostPathIn;
  if (hostPath.empty() || hostPath[0] != '/') {
    std::string cwd;
    if (host::GetCwd(&cwd) != 0) cwd = "/";
    hostPath = Join(cwd, hostPath);
  }
  // Fold "." and ".." textually (the host path need not exist).
  std::vector<std::string> parts;
  {
    std::string part;
    for (size_t i = 0; i <= hostPath.size(); ++i) {
      if (i == hostPath.size() || hostPath[i] == '/') {
        if (part == "..") {
          if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
          parts.push_back(part);
        }
        part.clear();
      } else {
        part += hostPath[i];
      }
    }
  }
  std::string norm;
  for (const std::string& p : parts) norm += "/" + p;
  if (norm.empty()) norm = "/";

  auto under = [&](const std::string& root, std::string* rest) {
    if (root.empty() || root == "/") return false;
    if (norm == root) {
      rest->clear();
      return true;
    }
    if (norm.size() > root.size() && norm.compare(0, root.size(), root) == 0 && norm[root.size()] == '/') {
      *rest = norm.substr(root.size() + 1);
      return true;
    }
    return false;
  };
  auto windows = [](std::string rest) {
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return rest;
  };

  Machine& machine = CurrentMachine();
  std::string rest;
  size_t bestLength = 0;
  std::string best;
  for (const auto& [letter, drive] : machine.Settings().drives) {
    std::string root = machine.DriveRoot(letter);
    if (under(root, &rest) && root.size() > bestLength) {
      bestLength = root.size();
      best = std::string(1, letter) + ":\\" + windows(rest);
    }
  }
  if (!best.empty()) return best;
  if (under(machine.NetworkDirectory(), &rest)) {
    size_t slash = rest.find('/');
    size_t slash2 = slash == std::string::npos ? std::string::npos : rest.find('/', slash + 1);
    if (slash != std::string::npos) {
      std::string unc = "\\\\" + rest.substr(0, slash) + "\\" +
                        rest.substr(slash + 1, slash2 == std::string::npos ? std::string::npos : slash2 - slash - 1);
      if (slash2 != std::string::npos) unc += "\\" + windows(rest.substr(slash2 + 1));
      return unc;
    }
  }
  return "Z:\\" + windows(norm.substr(1));
}

bool IsNetworkPath(const std::string& path) {
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

bool HasForbiddenCharacters(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return ForbiddenChar(c, false) || c == '\\' || c == '/'; });
}

bool SameFileName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Up(a[i]) != Up(b[i])) return false;
  return true;
}

bool MatchesWildcard(const std::string& name, const std::string& pattern) {
  if (pattern == "*" || pattern == "*.*") return true;
  // Iterative match with backtracking to the last star.
  size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Up(pattern[p]) == Up(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // "name." matches "name" as the Windows matcher does for names without extension.
  if (p + 1 == pattern.size() && pattern[p] == '.' && name.find('.') == std::string::npos) return true;
  return p == pattern.size();
}

std::string GetCurrentDirectory() { return CurrentDirectoryPath().ToString(); }

bool SetCurrentDirectory(const std::string& path) {
  WindowsPath p;
  if (!ParseWindowsPath(path, &p)) return false;
  std::string hostPath;
  if (!ResolvePath(p, &hostPath)) return false;
  struct stat st;
  int error = host::Stat(hostPath, &st);
  if (error != 0) {
    SetLastError(WindowsErrorFromHost(error));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  std::lock_guard<std::mutex> lock(CurrentMutex());
  CurrentSlot() = p;
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace vantrell::platform
