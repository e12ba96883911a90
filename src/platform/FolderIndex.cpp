// Folder indexes for case-insensitive lookup; see FolderIndex.h for states and invariants.
#include "platform/FolderIndex.h"

#include <sys/stat.h>

#include <cctype>
#include <iterator>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/HostCalls.h"
#include "platform/Machine.h"

namespace vantrell::platform::folder_index {

namespace {

// Enough for every folder an installation writes to at once; past it all indexes are dropped,
// which costs one listing each and keeps memory bounded.
constexpr size_t kMaxFolders = 256;

struct FolderState {
  dev_t device = 0;
  ino_t inode = 0;
  struct timespec modified {}, changed {};

  bool operator==(const FolderState& o) const {
    return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

struct Index {
  FolderState state;
  // Upper-case name -> the entries with that name, in byte order.
  std::unordered_map<std::string, std::set<std::string>> names;
};

std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

FolderState StateOf(const struct stat& st) {
  FolderState s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.modified = st.st_mtim;
  s.changed = st.st_ctim;
  return s;
}

// Raw table call: the bookkeeping of a wrapper must not count as a second call of its kind.
bool CurrentState(const std::string& dir, FolderState* state) {
  struct stat st;
  if (Host().stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *state = StateOf(st);
  return true;
}

struct Indexes {
  std::mutex mutex;
  std::unordered_map<std::string, Index> folders;
};

Indexes& All() {
  static Indexes all;
  return all;
}

const int kResetHook = AddResetHook([] { Clear(); });

// Changes (exclusive) against lookups (shared); see ChangeScope.
std::shared_mutex& ChangeGate() {
  static std::shared_mutex gate;
  return gate;
}

// Splits "/a/b/name" into "/a/b" and "name"; false for the root or a path without a slash.
bool SplitPath(const std::string& path, std::string* dir, std::string* name) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return false;
  *dir = slash == 0 ? "/" : path.substr(0, slash);
  *name = path.substr(slash + 1);
  return !name->empty();
}

}  // namespace

ChangeScope::ChangeScope() { ChangeGate().lock(); }
ChangeScope::~ChangeScope() { ChangeGate().unlock(); }

std::string FindIgnoringCase(const std::string& dir, const std::string& name, bool* folderRead) {
  std::shared_lock<std::shared_mutex> quiet(ChangeGate());
  Indexes& all = All();
  struct stat st;
  if (folderRead) *folderRead = false;
  // The lookup's own stat is a counted call, as the listing it replaces was.
  if (host::Stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  const FolderState before = StateOf(st);
  const std::string key = Upper(name);
  {
    std::lock_guard<std::mutex> lock(all.mutex);
    auto it = all.folders.find(dir);
    if (it != all.folders.end() && it->second.state == before) {
      if (folderRead) *folderRead = true;
      auto hit = it->second.names.find(key);
      return hit == it->second.names.end() || hit->second.empty() ? "" : *hit->second.begin();
    }
  }
  // The state was taken before the listing, so a change during the listing makes the next lookup
  // list again rather than trust an index that may miss it.
  std::vector<std::string> entries;
  if (host::ListDirectory(dir, &entries) != 0) return "";
  if (folderRead) *folderRead = true;
  Index index;
  index.state = before;
  for (std::string& e : entries) {
    std::string u = Upper(e);
    index.names[u].insert(std::move(e));
  }
  std::string found;
  if (auto hit = index.names.find(key); hit != index.names.end()) found = *hit->second.begin();
  std::lock_guard<std::mutex> lock(all.mutex);
  if (all.folders.size() >= kMaxFolders && !all.folders.count(dir)) all.folders.clear();
  all.folders[dir] = std::move(index);
  return found;
}

bool FindIfIndexed(const std::string& dir, const std::string& name, std::string* found) {
  std::shared_lock<std::shared_mutex> quiet(ChangeGate());
  Indexes& all = All();
  {
    std::lock_guard<std::mutex> lock(all.mutex);
    if (!all.folders.count(dir)) return false;
  }
  struct stat st;
  if (host::Stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const FolderState now = StateOf(st);
  std::lock_guard<std::mutex> lock(all.mutex);
  auto it = all.folders.find(dir);
  if (it == all.folders.end() || !(it->second.state == now)) return false;
  found->clear();
  auto hit = it->second.names.find(Upper(name));
  if (hit != it->second.names.end() && !hit->second.empty())
    *found = hit->second.count(name) ? name : *hit->second.begin();
  return true;
}

namespace {

// Runs `update` under the lock on the index of hostPath's folder, with the folder's state as it is
// now (`known` false when it cannot be read), and drops the index when `update` answers false.
// Nothing happens for a folder without an index. The state is read outside the lock: it is a host
// call.
template <typename Update>
void UpdateIndexOf(const std::string& hostPath, Update update) {
  std::string dir, name;
  if (!SplitPath(hostPath, &dir, &name)) return;
  Indexes& all = All();
  {
    std::lock_guard<std::mutex> lock(all.mutex);
    if (!all.folders.count(dir)) return;
  }
  FolderState now;
  const bool known = CurrentState(dir, &now);
  std::lock_guard<std::mutex> lock(all.mutex);
  auto it = all.folders.find(dir);
  if (it != all.folders.end() && !update(it->second, name, known, now)) all.folders.erase(it);
}

void After(const std::string& hostPath, bool added) {
  UpdateIndexOf(hostPath, [added](Index& index, const std::string& name, bool known,
                                  const FolderState& now) {
    if (!known) return false;
    std::set<std::string>& same = index.names[Upper(name)];
    if (added) {
      same.insert(name);
    } else {
      same.erase(name);
    }
    index.state = now;
    return true;
  });
}

}  // namespace

void BeforeChange(const std::string& hostPath) {
  // Someone else changed the folder since it was indexed: the index no longer speaks for it.
  UpdateIndexOf(hostPath, [](Index& index, const std::string&, bool known, const FolderState& now) {
    return known && index.state == now;
  });
}

void AfterAdd(const std::string& hostPath) { After(hostPath, true); }
void AfterRemove(const std::string& hostPath) { After(hostPath, false); }

void ForgetTree(const std::string& hostPath) {
  Indexes& all = All();
  std::lock_guard<std::mutex> lock(all.mutex);
  const std::string below = hostPath + "/";
  for (auto it = all.folders.begin(); it != all.folders.end();) {
    if (it->first == hostPath || it->first.compare(0, below.size(), below) == 0) {
      it = all.folders.erase(it);
    } else {
      ++it;
    }
  }
}

void Clear() {
  Indexes& all = All();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.folders.clear();
}

}  // namespace vantrell::platform::folder_index
