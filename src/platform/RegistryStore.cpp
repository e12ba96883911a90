// The registry over SQLite.
//
// Tables:
//   meta(name, value)         "format" = kFormat marks a registry database; "flushes" counts
//                             RegFlushKey calls (a flush writes it so that a synced commit exists)
//   keys(id, parent, name, fold, readonly)
//                             one row per key; the six roots and the performance-data root are the
//                             rows 1..7 with parent 0. `fold` is the name in upper case, unique
//                             per parent: the case-insensitive lookup and the enumeration order.
//                             Ids are never reused (AUTOINCREMENT), so a handle on a deleted key
//                             can never reach a new key that happens to get the same id.
//   vals(id, key, name, fold, type, data)
//                             one row per value; `id` order is creation order, and replacing a
//                             value updates its row in place so it keeps its place.
//
// Connection state: at most one connection per process, opened on first use (creating the
// database and its schema when the file is new or empty) and dropped by RegistryShutdown, by the
// platform's reset, or when a forked child first calls in (a connection must not cross fork).
// A database that fails to open, to pass the quick check, or lacks the format mark leaves the
// store "broken": every call answers the same code and RegistryProblem() says why, until shutdown.
// Nothing ever rewrites a file it could not read.
//
// Invariants: every changing call runs in one BEGIN IMMEDIATE transaction that either commits or
// rolls back before the call returns; a handle maps to a key id and the access it was opened with;
// predefined roots are not in the handle table and always carry full access.
#include "platform/RegistryStore.h"

#include <pthread.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/HostCalls.h"
#include "platform/Machine.h"

namespace vantrell::platform {

namespace {

constexpr const char* kFormat = "vantrell-registry 1";
constexpr int kBusyTimeoutMs = 30000;
constexpr int64_t kPerformanceDataId = 5;

struct RootInfo {
  HKEY handle;
  int64_t id;
  const char* name;
  const char* shortName;
};

constexpr RootInfo kRoots[] = {
    {HKEY_CLASSES_ROOT, 1, "HKEY_CLASSES_ROOT", "HKCR"},
    {HKEY_CURRENT_USER, 2, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_LOCAL_MACHINE, 3, "HKEY_LOCAL_MACHINE", "HKLM"},
    {HKEY_USERS, 4, "HKEY_USERS", "HKU"},
    {HKEY_PERFORMANCE_DATA, kPerformanceDataId, "HKEY_PERFORMANCE_DATA", "HKPD"},
    {HKEY_CURRENT_CONFIG, 6, "HKEY_CURRENT_CONFIG", "HKCC"},
    {HKEY_DYN_DATA, 7, "HKEY_DYN_DATA", "HKDD"},
};

std::string Fold(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool SameAscii(std::string_view a, std::string_view b) { return Fold(a) == Fold(b); }

struct KeyHandle {
  int64_t id;
  REGSAM sam;
  std::string path;  // the key's `path` column
};

// The rights beyond reading: what a read-only key refuses.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE_ACCESS | WRITE_DAC | WRITE_OWNER;

struct Store {
  std::mutex mutex;
  sqlite3* db = nullptr;
  int readScopes = 0;    // RegistryReadScope objects alive
  bool writing = false;  // inside a write transaction: nothing is cached
  bool batch = false;    // a RegistryTransaction is open: the calls' transactions are savepoints

  // What the current read transaction has already looked up. A read transaction sees one
  // snapshot, so its answers stay true until it ends; EndRead and every write clear them.
  struct Snapshot {
    std::map<std::pair<int64_t, std::string>, std::pair<int64_t, bool>> paths;  // -> id, read-only
    std::unordered_map<int64_t, bool> keys;                                     // id -> read-only
    std::map<std::pair<int64_t, std::string>, std::optional<std::pair<DWORD, std::string>>> values;
    void Clear() {
      paths.clear();
      keys.clear();
      values.clear();
    }
  } snapshot;
  std::string path;
  DWORD brokenCode = ERROR_SUCCESS;  // non-zero: the database is unusable
  std::string problem;
  std::unordered_map<HKEY, KeyHandle> handles;
  HKEY nextHandle = 0x1000;
  std::unordered_map<const char*, sqlite3_stmt*> statements;
  std::function<void()> beforeCommit;
};

// Set in a child of fork(): its inherited connection belongs to the parent.
std::atomic<bool> forkedChild{false};

Store& TheStore() {
  static Store* store = [] {
    pthread_atfork(nullptr, nullptr, [] { forkedChild = true; });
    return new Store();  // never destroyed: handles may be closed during exit
  }();
  return *store;
}

[[maybe_unused]] const int kResetHook = AddResetHook(&RegistryShutdown);

LONG Answer(LONG code) {
  SetLastError(static_cast<DWORD>(code));
  return code;
}

void DropConnection(Store& s, bool close) {
  for (auto& [sql, stmt] : s.statements)
    if (close) sqlite3_finalize(stmt);
  s.statements.clear();
  s.snapshot.Clear();
  s.writing = false;
  s.batch = false;
  if (close && s.db) sqlite3_close_v2(s.db);
  // After fork the parent's connection is left alone (closing it would touch state shared with
  // the parent's file locks); it is a small, one-time leak in the child.
  s.db = nullptr;
  s.handles.clear();
  s.brokenCode = ERROR_SUCCESS;
  s.problem.clear();
  s.path.clear();
}

// Records why the database cannot be used; the code stays until shutdown.
LONG Broken(Store& s, DWORD code, const std::string& why) {
  s.brokenCode = code;
  s.problem = "The registry database " + s.path + " " + why;
  return Answer(static_cast<LONG>(code));
}

// Maps an SQLite failure to the Windows code, marking the store broken for damage.
LONG Fail(Store& s, int rc) {
  int primary = rc & 0xff;
  switch (primary) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return Broken(s, ERROR_REGISTRY_CORRUPT,
                    std::string("is damaged: ") + sqlite3_errstr(rc) + " (" +
                        (s.db ? sqlite3_errmsg(s.db) : "") + ")");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Answer(ERROR_BUSY);
    case SQLITE_FULL:
      return Answer(ERROR_DISK_FULL);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return Answer(ERROR_ACCESS_DENIED);
    case SQLITE_NOMEM:
      return Answer(ERROR_NOT_ENOUGH_MEMORY);
    default:
      return Answer(ERROR_REGISTRY_IO_FAILED);
  }
}

// A cached prepared statement, reset and unbound when it goes out of scope.
class Stmt {
 public:
  Stmt(Store& s, const char* sql) {
    auto it = s.statements.find(sql);
    if (it != s.statements.end()) {
      stmt_ = it->second;
    } else {
      rc_ = sqlite3_prepare_v3(s.db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
      if (rc_ == SQLITE_OK)
        s.statements.emplace(sql, stmt_);
      else
        stmt_ = nullptr;
    }
  }
  ~Stmt() {
    if (stmt_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool Ok() const { return stmt_ != nullptr; }
  int PrepareCode() const { return rc_; }
  Stmt& Bind(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // A null pointer would bind SQL NULL, which the NOT NULL columns refuse: an empty view that
  // points nowhere is still an empty name or empty data.
  Stmt& Bind(int i, std::string_view text) {
    sqlite3_bind_text(stmt_, i, text.data() ? text.data() : "", static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindBlob(int i, std::string_view data) {
    sqlite3_bind_blob(stmt_, i, data.data() ? data.data() : "", static_cast<int>(data.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return stmt_ ? sqlite3_step(stmt_) : rc_; }
  int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) {
    const void* p = sqlite3_column_blob(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

int Exec(Store& s, const char* sql) { return sqlite3_exec(s.db, sql, nullptr, nullptr, nullptr); }

// Runs one of the transaction statements through the statement cache (they run several times per
// call, and preparing them each time would cost more than running them).
int Run(Store& s, const char* sql) {
  Stmt st(s, sql);
  int rc = st.Step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// Ends the read transaction that the statements of a call (or of a read scope) share.
void EndRead(Store& s) {
  s.snapshot.Clear();
  if (s.batch) return;  // the open RegistryTransaction is no read to end
  if (s.db && !sqlite3_get_autocommit(s.db) && Run(s, "COMMIT") != SQLITE_OK) Run(s, "ROLLBACK");
}

// What Windows setup records on every machine before any program runs: the program folders.
// Without them the library takes the current drive, and a program started from a host folder
// (drive Z:, the host's root) would install into the host's own /Program Files.
int SeedSetupValues(Store& s) {
  static const char* const kCurrentVersion[] = {"SOFTWARE", "Microsoft", "Windows",
                                                "CurrentVersion"};
  static const std::pair<const char*, const char*> kValues[] = {
      {"ProgramFilesDir", "C:\\Program Files"},
      {"CommonFilesDir", "C:\\Program Files\\Common Files"}};
  int64_t parent = 3;  // HKEY_LOCAL_MACHINE
  std::string path = Fold("HKEY_LOCAL_MACHINE");
  for (const char* name : kCurrentVersion) {
    path += '\\';
    path += Fold(name);
    Stmt ins(s, "INSERT INTO keys(parent, name, fold, path) VALUES(?1, ?2, ?3, ?4)");
    ins.Bind(1, parent).Bind(2, name).Bind(3, Fold(name)).Bind(4, path);
    if (int rc = ins.Step(); rc != SQLITE_DONE) return rc;
    parent = sqlite3_last_insert_rowid(s.db);
  }
  for (const auto& [name, folder] : kValues) {
    Stmt ins(s, "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)");
    ins.Bind(1, parent).Bind(2, name).Bind(3, Fold(name)).Bind(4, static_cast<int64_t>(REG_SZ));
    ins.BindBlob(5, std::string_view(folder));
    if (int rc = ins.Step(); rc != SQLITE_DONE) return rc;
  }
  return SQLITE_OK;
}

int CreateSchema(Store& s) {
  static const char* const kSchema =
      "CREATE TABLE meta(name TEXT PRIMARY KEY, value);"
      "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
      " name TEXT NOT NULL, fold TEXT NOT NULL, readonly INTEGER NOT NULL DEFAULT 0,"
      " path TEXT NOT NULL UNIQUE, UNIQUE(parent, fold));"
      "CREATE TABLE vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
      " name TEXT NOT NULL, fold TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
      " UNIQUE(key, fold));"
      "INSERT INTO meta VALUES('flushes', 0);";
  int rc = Exec(s, kSchema);
  if (rc != SQLITE_OK) return rc;
  for (const RootInfo& r : kRoots) {
    Stmt st(
        s,
        "INSERT INTO keys(id, parent, name, fold, readonly, path) VALUES(?1, 0, ?2, ?3, ?4, ?3)");
    st.Bind(1, r.id).Bind(2, r.name).Bind(3, Fold(r.name)).Bind(4, r.id == kPerformanceDataId);
    rc = st.Step();
    if (rc != SQLITE_DONE) return rc;
  }
  if ((rc = SeedSetupValues(s)) != SQLITE_OK) return rc;
  Stmt mark(s, "INSERT INTO meta VALUES('format', ?1)");
  mark.Bind(1, kFormat);
  rc = mark.Step();
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Opens the connection when there is none; answers ERROR_SUCCESS or the store's failure.
LONG Connect(Store& s) {
  if (forkedChild.exchange(false)) DropConnection(s, /*close=*/false);
  if (s.brokenCode != ERROR_SUCCESS) return Answer(static_cast<LONG>(s.brokenCode));
  if (s.db) return ERROR_SUCCESS;

  try {
    s.path = CurrentMachine().RegistryPath();
  } catch (const std::exception& e) {
    s.path = "(none)";
    return Broken(s, ERROR_REGISTRY_IO_FAILED, std::string("cannot be located: ") + e.what());
  }
  // The store's own mutex serialises every use of the connection.
  int rc =
      sqlite3_open_v2(s.path.c_str(), &s.db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc);
    if (s.db) sqlite3_close_v2(s.db);
    s.db = nullptr;
    return Broken(s, ERROR_REGISTRY_IO_FAILED, "cannot be opened: " + why);
  }
  sqlite3_busy_timeout(s.db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(s.db, 1);

  auto closeDb = [&] {
    for (auto& [sql, stmt] : s.statements) sqlite3_finalize(stmt);
    s.statements.clear();
    sqlite3_close_v2(s.db);
    s.db = nullptr;
  };
  auto failOpen = [&](int code, const std::string& what) {
    std::string why = what + ": " + sqlite3_errmsg(s.db);
    closeDb();
    int primary = code & 0xff;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
      return Broken(s, ERROR_REGISTRY_CORRUPT, "is damaged or not a database (" + why + ")");
    return Broken(s, ERROR_REGISTRY_IO_FAILED, "cannot be opened (" + why + ")");
  };

  // WAL lets readers and one writer of other processes work at the same time; NORMAL syncing
  // keeps every commit safe against a killed process (the log is only synced at a flush or a
  // checkpoint, which is what RegFlushKey is for).
  rc = Exec(s, "PRAGMA journal_mode=WAL");
  if (rc != SQLITE_OK) return failOpen(rc, "journal");
  rc = Exec(s, "PRAGMA synchronous=NORMAL");
  if (rc != SQLITE_OK) return failOpen(rc, "synchronous");

  std::string check;
  {
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(s.db, "PRAGMA quick_check", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        if (t && std::strcmp(reinterpret_cast<const char*>(t), "ok") != 0 && check.size() < 200)
          check += std::string(check.empty() ? "" : "; ") + reinterpret_cast<const char*>(t);
      }
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
  }
  if (rc != SQLITE_OK) return failOpen(rc, "check");
  if (!check.empty()) {
    closeDb();
    return Broken(s, ERROR_REGISTRY_CORRUPT, "is damaged (" + check + ")");
  }

  rc = Exec(s, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return failOpen(rc, "lock");
  int64_t tables = -1;
  {
    Stmt st(s, "SELECT count(*) FROM sqlite_master");
    rc = st.Step();
    if (rc == SQLITE_ROW) tables = st.Int(0);
  }
  if (tables < 0) {
    Exec(s, "ROLLBACK");
    return failOpen(rc, "schema");
  }
  if (tables == 0) {
    rc = CreateSchema(s);
    if (rc != SQLITE_OK) {
      Exec(s, "ROLLBACK");
      return failOpen(rc, "create");
    }
  } else {
    std::string format;
    {
      Stmt st(s, "SELECT value FROM meta WHERE name = 'format'");
      if (st.Ok() && st.Step() == SQLITE_ROW) format = st.Text(0);
    }
    if (format != kFormat) {
      Exec(s, "ROLLBACK");
      DropConnection(s, true);
      s.path = CurrentMachine().RegistryPath();
      return Broken(s, ERROR_REGISTRY_CORRUPT,
                    "is not a registry database (it holds other tables); it was left unchanged");
    }
    // A marked file that lost a table, a column or a root would otherwise answer every lookup
    // as a missing key, and a broken machine would pass for an empty one.
    int64_t roots = -1;
    {
      Stmt st(s,
              "SELECT count(*) FROM keys WHERE parent = 0 AND id BETWEEN 1 AND 7 AND readonly >= 0"
              " AND path = fold AND name <> ''");
      if (st.Step() == SQLITE_ROW) roots = st.Int(0);
    }
    std::string rootsError = roots < 0 ? sqlite3_errmsg(s.db) : "";
    sqlite3_stmt* probe = nullptr;
    bool values = sqlite3_prepare_v2(s.db, "SELECT id, key, name, fold, type, data FROM vals", -1,
                                     &probe, nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    if (roots != 7 || !values) {
      std::string why = roots < 0     ? "its keys table is unreadable: " + rootsError
                        : roots != 7 ? std::string("some of its root keys are missing")
                                     : "its values table is unreadable: " +
                                           std::string(sqlite3_errmsg(s.db));
      Exec(s, "ROLLBACK");
      closeDb();
      return Broken(s, ERROR_REGISTRY_CORRUPT, "is damaged (" + why + "); it was left unchanged");
    }
  }
  rc = Exec(s, "COMMIT");
  if (rc != SQLITE_OK) {
    Exec(s, "ROLLBACK");
    return failOpen(rc, "commit");
  }
  return ERROR_SUCCESS;
}

// The transaction of one changing call. Rolls back unless Commit succeeded. Inside a
// RegistryTransaction it is a savepoint of that one: the call still succeeds or fails whole, and
// what it did is stored only when the outer transaction commits.
class Transaction {
 public:
  // A write ends the read snapshot the call or scope was using, so it sees the latest state.
  explicit Transaction(Store& s) : s_(s) {
    EndRead(s);
    rc_ = Run(s, s.batch ? "SAVEPOINT call" : "BEGIN IMMEDIATE");
    s.writing = true;
  }
  ~Transaction() {
    if (open_ && s_.batch) {
      Run(s_, "ROLLBACK TO call");
      Run(s_, "RELEASE call");
    } else if (open_) {
      Run(s_, "ROLLBACK");
    }
    s_.writing = s_.batch;
    s_.snapshot.Clear();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool Began() {
    open_ = rc_ == SQLITE_OK;
    return open_;
  }
  int BeginCode() const { return rc_; }
  LONG Commit() {
    if (s_.batch) {
      if (int rc = Run(s_, "RELEASE call"); rc != SQLITE_OK) return Fail(s_, rc);
      open_ = false;
      return Answer(ERROR_SUCCESS);
    }
    if (s_.beforeCommit) s_.beforeCommit();
    if (std::optional<DWORD> fault = CheckFault(FaultKind::kRegistryCommit)) {
      Run(s_, "ROLLBACK");
      open_ = false;
      return Answer(static_cast<LONG>(*fault));
    }
    int rc = Run(s_, "COMMIT");
    if (rc != SQLITE_OK) {
      LONG code = Fail(s_, rc);
      return code;  // the destructor rolls back what is still open
    }
    open_ = false;
    return Answer(ERROR_SUCCESS);
  }

 private:
  Store& s_;
  int rc_;
  bool open_ = false;
};

const RootInfo* RootOf(HKEY key) {
  for (const RootInfo& r : kRoots)
    if (r.handle == key) return &r;
  return nullptr;
}

// The key id, access and path of a handle; ERROR_INVALID_HANDLE when it is not open.
LONG HandleKey(Store& s, HKEY key, int64_t* id, REGSAM* sam, std::string* path = nullptr) {
  if (const RootInfo* r = RootOf(key)) {
    *id = r->id;
    *sam = KEY_ALL_ACCESS;
    if (path) *path = Fold(r->name);
    return ERROR_SUCCESS;
  }
  auto it = s.handles.find(key);
  if (it == s.handles.end()) return ERROR_INVALID_HANDLE;
  *id = it->second.id;
  *sam = it->second.sam;
  if (path) *path = it->second.path;
  return ERROR_SUCCESS;
}

// Whether the key still exists, and its read-only mark. Answers an SQLite code: SQLITE_ROW when
// found, SQLITE_DONE when gone.
int KeyRow(Store& s, int64_t id, bool* readOnly) {
  if (!s.writing) {
    auto it = s.snapshot.keys.find(id);
    if (it != s.snapshot.keys.end()) {
      *readOnly = it->second;
      return SQLITE_ROW;
    }
  }
  Stmt st(s, "SELECT readonly FROM keys WHERE id = ?1");
  st.Bind(1, id);
  int rc = st.Step();
  if (rc == SQLITE_ROW) {
    *readOnly = st.Int(0) != 0;
    if (!s.writing) s.snapshot.keys[id] = *readOnly;
  }
  return rc;
}

// Splits a sub key path into names. ERROR_BAD_PATHNAME for a leading backslash or an empty
// name inside; ERROR_INVALID_PARAMETER for a name longer than the limit.
LONG SplitPath(std::string_view path, std::vector<std::string_view>* names) {
  names->clear();
  if (path.empty()) return ERROR_SUCCESS;
  if (path.front() == '\\') return ERROR_BAD_PATHNAME;
  if (path.back() == '\\') path.remove_suffix(1);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(start, end - start);
    if (name.empty()) return ERROR_BAD_PATHNAME;
    if (name.size() > kMaxKeyNameLength) return ERROR_INVALID_PARAMETER;
    names->push_back(name);
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// Looks up one child: SQLITE_ROW (found, *child and *readOnly set), SQLITE_DONE or an error.
int FindChild(Store& s, int64_t parent, std::string_view name, int64_t* child, bool* readOnly) {
  Stmt st(s, "SELECT id, readonly FROM keys WHERE parent = ?1 AND fold = ?2");
  st.Bind(1, parent).Bind(2, Fold(name));
  int rc = st.Step();
  if (rc == SQLITE_ROW) {
    *child = st.Int(0);
    *readOnly = st.Int(1) != 0;
  }
  return rc;
}

HKEY NewHandle(Store& s, int64_t id, REGSAM sam, std::string path) {
  HKEY h = s.nextHandle;
  s.nextHandle += 4;
  s.handles.emplace(h, KeyHandle{id, sam, std::move(path)});
  return h;
}

// Resolves `subKey` below the handle's key without changing anything; *path (when given) is the
// key's path column. Answers ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_KEY_DELETED or another
// failure.
LONG Resolve(Store& s, HKEY key, std::string_view subKey, int64_t* id, bool* readOnly,
             std::string* path = nullptr) {
  int64_t base;
  REGSAM sam;
  std::string basePath;
  if (LONG code = HandleKey(s, key, &base, &sam, &basePath)) return code;
  std::vector<std::string_view> names;
  if (LONG code = SplitPath(subKey, &names)) return code;
  // A root always exists; any other base must still be the key the handle was opened on, or a
  // key re-created at its path would answer for it.
  if (!RootOf(key) || names.empty()) {
    int rc = KeyRow(s, base, readOnly);
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return Fail(s, rc);
  }
  if (names.empty()) {
    *id = base;
    if (path) *path = basePath;
    return ERROR_SUCCESS;
  }
  std::string target = basePath + "\\" + Fold(subKey);
  if (target.back() == '\\') target.pop_back();
  if (!s.writing) {
    auto it = s.snapshot.paths.find({0, target});
    if (it != s.snapshot.paths.end()) {
      *id = it->second.first;
      *readOnly = it->second.second;
      if (path) *path = std::move(target);
      return ERROR_SUCCESS;
    }
  }
  Stmt st(s, "SELECT id, readonly FROM keys WHERE path = ?1");
  st.Bind(1, target);
  int rc = st.Step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return Fail(s, rc);
  *id = st.Int(0);
  *readOnly = st.Int(1) != 0;
  if (!s.writing) s.snapshot.paths[{0, target}] = {*id, *readOnly};
  if (path) *path = std::move(target);
  return ERROR_SUCCESS;
}

// Checks a handle for an operation needing `right` and that its key still exists.
LONG UseHandle(Store& s, HKEY key, REGSAM right, bool write, int64_t* id) {
  REGSAM sam;
  if (LONG code = HandleKey(s, key, id, &sam)) return code;
  if ((sam & right) != right) return ERROR_ACCESS_DENIED;
  bool readOnly = false;
  int rc = KeyRow(s, *id, &readOnly);
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  if (rc != SQLITE_ROW) return Fail(s, rc);
  if (write && readOnly) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// The common frame of every call: lock, connect, run, leave the last error.
template <class F>
LONG Call(F&& body) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (LONG code = Connect(s)) return code;
  // The statements of one call share one read transaction (taking the file locks once); a scope
  // keeps it across calls.
  if (sqlite3_get_autocommit(s.db)) Run(s, "BEGIN");
  LONG code = body(s);
  if (s.readScopes == 0) EndRead(s);
  return Answer(code);
}

// The outer transaction of a RegistryTransaction, the way a call's own transaction ends.
LONG CommitBatch(Store& s) {
  if (s.beforeCommit) s.beforeCommit();
  if (std::optional<DWORD> fault = CheckFault(FaultKind::kRegistryCommit)) {
    Run(s, "ROLLBACK");
    return static_cast<LONG>(*fault);
  }
  if (int rc = Run(s, "COMMIT"); rc != SQLITE_OK) {
    LONG code = Fail(s, rc);
    if (s.db && !sqlite3_get_autocommit(s.db)) Run(s, "ROLLBACK");
    return code;
  }
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyEx(HKEY key, std::string_view subKey, DWORD options, REGSAM sam, HKEY* result) {
  if (result) *result = 0;
  return Call([&](Store& s) -> LONG {
    if (!result) return ERROR_INVALID_PARAMETER;
    int64_t id;
    bool readOnly = false;
    std::string path;
    if (LONG code = Resolve(s, key, subKey, &id, &readOnly, &path)) return code;
    if (readOnly && (sam & kWriteRights) && id != kPerformanceDataId) return ERROR_ACCESS_DENIED;
    *result = NewHandle(s, id, sam, std::move(path));
    return ERROR_SUCCESS;
  });
}

LONG RegCreateKeyEx(HKEY key, std::string_view subKey, REGSAM sam, HKEY* result,
                    DWORD* disposition) {
  if (result) *result = 0;
  return Call([&](Store& s) -> LONG {
    if (!result) return ERROR_INVALID_PARAMETER;
    int64_t id;
    bool readOnly = false;
    std::string path;
    LONG code = Resolve(s, key, subKey, &id, &readOnly, &path);
    if (code == ERROR_SUCCESS) {
      if (readOnly && (sam & kWriteRights)) return ERROR_ACCESS_DENIED;
      *result = NewHandle(s, id, sam, std::move(path));
      if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
      return ERROR_SUCCESS;
    }
    if (code != ERROR_FILE_NOT_FOUND) return code;

    int64_t current;
    REGSAM baseSam;
    if ((code = HandleKey(s, key, &current, &baseSam, &path))) return code;
    if (!(baseSam & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    std::vector<std::string_view> names;
    SplitPath(subKey, &names);

    Transaction tx(s);
    if (!tx.Began()) return Fail(s, tx.BeginCode());
    // Walk again inside the transaction: another process may have created part of the path.
    int rc = KeyRow(s, current, &readOnly);
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return Fail(s, rc);
    bool created = false;
    for (std::string_view name : names) {
      int64_t child;
      bool childReadOnly = false;
      std::string fold = Fold(name);
      path += '\\';
      path += fold;
      rc = FindChild(s, current, name, &child, &childReadOnly);
      if (rc == SQLITE_DONE) {
        if (readOnly) return ERROR_ACCESS_DENIED;
        Stmt ins(s, "INSERT INTO keys(parent, name, fold, path) VALUES(?1, ?2, ?3, ?4)");
        ins.Bind(1, current).Bind(2, name).Bind(3, fold).Bind(4, path);
        rc = ins.Step();
        if (rc != SQLITE_DONE) return Fail(s, rc);
        child = sqlite3_last_insert_rowid(s.db);
        childReadOnly = false;
        created = true;
      } else if (rc != SQLITE_ROW) {
        return Fail(s, rc);
      }
      current = child;
      readOnly = childReadOnly;
    }
    if (readOnly && (sam & kWriteRights)) return ERROR_ACCESS_DENIED;
    if ((code = tx.Commit())) return code;
    *result = NewHandle(s, current, sam, std::move(path));
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
}

LONG RegCloseKey(HKEY key) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (RootOf(key)) return Answer(ERROR_SUCCESS);
  if (forkedChild.exchange(false)) DropConnection(s, false);
  return Answer(s.handles.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

LONG RegDeleteKey(HKEY key, std::string_view subKey) {
  return Call([&](Store& s) -> LONG {
    int64_t id;
    bool readOnly = false;
    if (LONG code = Resolve(s, key, subKey, &id, &readOnly)) return code;
    for (const RootInfo& r : kRoots)
      if (r.id == id) return ERROR_ACCESS_DENIED;
    Transaction tx(s);
    if (!tx.Began()) return Fail(s, tx.BeginCode());
    int rc = KeyRow(s, id, &readOnly);
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return Fail(s, rc);
    if (readOnly) return ERROR_ACCESS_DENIED;
    {
      Stmt st(s, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
      st.Bind(1, id);
      rc = st.Step();
      if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;  // NT refuses keys with subkeys
      if (rc != SQLITE_DONE) return Fail(s, rc);
    }
    {
      Stmt st(s, "DELETE FROM vals WHERE key = ?1");
      st.Bind(1, id);
      if ((rc = st.Step()) != SQLITE_DONE) return Fail(s, rc);
    }
    {
      Stmt st(s, "DELETE FROM keys WHERE id = ?1");
      st.Bind(1, id);
      if ((rc = st.Step()) != SQLITE_DONE) return Fail(s, rc);
    }
    return tx.Commit();
  });
}

LONG RegDeleteValue(HKEY key, std::string_view valueName) {
  return Call([&](Store& s) -> LONG {
    int64_t id;
    if (LONG code = UseHandle(s, key, KEY_SET_VALUE, true, &id)) return code;
    Transaction tx(s);
    if (!tx.Began()) return Fail(s, tx.BeginCode());
    Stmt st(s, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    st.Bind(1, id).Bind(2, Fold(valueName));
    int rc = st.Step();
    if (rc != SQLITE_DONE) return Fail(s, rc);
    if (sqlite3_changes(s.db) == 0) return ERROR_FILE_NOT_FOUND;
    return tx.Commit();
  });
}

LONG RegQueryValueEx(HKEY key, std::string_view valueName, DWORD* type, std::string* data) {
  return Call([&](Store& s) -> LONG {
    int64_t id;
    if (LONG code = UseHandle(s, key, KEY_QUERY_VALUE, false, &id)) return code;
    std::pair<int64_t, std::string> cacheKey{id, Fold(valueName)};
    auto it = s.snapshot.values.find(cacheKey);
    if (it == s.snapshot.values.end()) {
      Stmt st(s, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
      st.Bind(1, id).Bind(2, cacheKey.second);
      int rc = st.Step();
      std::optional<std::pair<DWORD, std::string>> found;
      if (rc == SQLITE_ROW)
        found.emplace(static_cast<DWORD>(st.Int(0)), st.Text(1));
      else if (rc != SQLITE_DONE)
        return Fail(s, rc);
      it = s.snapshot.values.emplace(std::move(cacheKey), std::move(found)).first;
    }
    if (!it->second) return ERROR_FILE_NOT_FOUND;
    if (type) *type = it->second->first;
    if (data) *data = it->second->second;
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueEx(HKEY key, std::string_view valueName, DWORD type, std::string_view data) {
  return Call([&](Store& s) -> LONG {
    if (valueName.size() > kMaxValueNameLength) return ERROR_INVALID_PARAMETER;
    if (type == REG_DWORD && data.size() != 4) return ERROR_INVALID_PARAMETER;
    int64_t id;
    if (LONG code = UseHandle(s, key, KEY_SET_VALUE, true, &id)) return code;
    Transaction tx(s);
    if (!tx.Began()) return Fail(s, tx.BeginCode());
    // The value keeps its row (and so its place in the enumeration) when it is replaced.
    Stmt st(s,
            "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
            " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    st.Bind(1, id).Bind(2, valueName).Bind(3, Fold(valueName)).Bind(4, static_cast<int64_t>(type));
    st.BindBlob(5, data);
    int rc = st.Step();
    if (rc != SQLITE_DONE) return Fail(s, rc);
    // A handle whose key was deleted by another process since the check must not leave an
    // orphan value behind.
    bool readOnly = false;
    rc = KeyRow(s, id, &readOnly);
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return Fail(s, rc);
    return tx.Commit();
  });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, std::string* name) {
  return Call([&](Store& s) -> LONG {
    int64_t id;
    if (LONG code = UseHandle(s, key, KEY_ENUMERATE_SUB_KEYS, false, &id)) return code;
    Stmt st(s, "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2");
    st.Bind(1, id).Bind(2, static_cast<int64_t>(index));
    int rc = st.Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return Fail(s, rc);
    if (name) *name = st.Text(0);
    return ERROR_SUCCESS;
  });
}

LONG RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type, std::string* data) {
  return Call([&](Store& s) -> LONG {
    int64_t id;
    if (LONG code = UseHandle(s, key, KEY_QUERY_VALUE, false, &id)) return code;
    Stmt st(s, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    st.Bind(1, id).Bind(2, static_cast<int64_t>(index));
    int rc = st.Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return Fail(s, rc);
    if (name) *name = st.Text(0);
    if (type) *type = static_cast<DWORD>(st.Int(1));
    if (data) *data = st.Text(2);
    return ERROR_SUCCESS;
  });
}

LONG RegQueryInfoKey(HKEY key, RegKeyInfo* info) {
  return Call([&](Store& s) -> LONG {
    if (!info) return ERROR_INVALID_PARAMETER;
    int64_t id;
    if (LONG code = UseHandle(s, key, KEY_QUERY_VALUE, false, &id)) return code;
    *info = RegKeyInfo{};
    {
      Stmt st(s,
              "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys"
              " WHERE parent = ?1");
      st.Bind(1, id);
      int rc = st.Step();
      if (rc != SQLITE_ROW) return Fail(s, rc);
      info->subKeys = static_cast<DWORD>(st.Int(0));
      info->maxSubKeyLen = static_cast<DWORD>(st.Int(1));
    }
    Stmt st(s,
            "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
            " coalesce(max(length(data)), 0) FROM vals WHERE key = ?1");
    st.Bind(1, id);
    int rc = st.Step();
    if (rc != SQLITE_ROW) return Fail(s, rc);
    info->values = static_cast<DWORD>(st.Int(0));
    info->maxValueNameLen = static_cast<DWORD>(st.Int(1));
    info->maxValueLen = static_cast<DWORD>(st.Int(2));
    return ERROR_SUCCESS;
  });
}

LONG RegFlushKey(HKEY key) {
  return Call([&](Store& s) -> LONG {
    int64_t id;
    if (LONG code = UseHandle(s, key, 0, false, &id)) return code;
    EndRead(s);  // the syncing mode cannot change inside a transaction
    // With NORMAL syncing the log is not synced at each commit. A commit made with FULL syncing
    // syncs the whole log file, so every earlier commit of every process becomes durable with it.
    if (int rc = Exec(s, "PRAGMA synchronous=FULL"); rc != SQLITE_OK) return Fail(s, rc);
    LONG code;
    {
      Transaction tx(s);
      if (!tx.Began()) {
        code = Fail(s, tx.BeginCode());
      } else {
        Stmt st(s, "UPDATE meta SET value = value + 1 WHERE name = 'flushes'");
        int rc = st.Step();
        code = rc == SQLITE_DONE ? tx.Commit() : Fail(s, rc);
      }
    }
    Exec(s, "PRAGMA synchronous=NORMAL");
    return code;
  });
}

namespace {

// The names of the rows `sql` selects for the key behind `key` (its one parameter), in its order.
LONG ListNames(HKEY key, REGSAM access, const char* sql, std::vector<std::string>* names) {
  return Call([&](Store& s) -> LONG {
    if (!names) return ERROR_INVALID_PARAMETER;
    names->clear();
    int64_t id;
    if (LONG code = UseHandle(s, key, access, false, &id)) return code;
    Stmt st(s, sql);
    st.Bind(1, id);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) names->push_back(st.Text(0));
    return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(s, rc);
  });
}

}  // namespace

LONG RegEnumKeyNames(HKEY key, std::vector<std::string>* names) {
  return ListNames(key, KEY_ENUMERATE_SUB_KEYS, "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold",
                   names);
}

LONG RegEnumValueNames(HKEY key, std::vector<std::string>* names) {
  return ListNames(key, KEY_QUERY_VALUE, "SELECT name FROM vals WHERE key = ?1 ORDER BY id", names);
}

LONG RegSetKeyReadOnly(HKEY key, std::string_view subKey, bool readOnly) {
  return Call([&](Store& s) -> LONG {
    int64_t id;
    bool was = false;
    if (LONG code = Resolve(s, key, subKey, &id, &was)) return code;
    for (const RootInfo& r : kRoots)
      if (r.id == id) return ERROR_ACCESS_DENIED;
    Transaction tx(s);
    if (!tx.Began()) return Fail(s, tx.BeginCode());
    Stmt st(s, "UPDATE keys SET readonly = ?2 WHERE id = ?1");
    st.Bind(1, id).Bind(2, readOnly ? 1 : 0);
    int rc = st.Step();
    if (rc != SQLITE_DONE) return Fail(s, rc);
    if (sqlite3_changes(s.db) == 0) return ERROR_FILE_NOT_FOUND;
    return tx.Commit();
  });
}

std::string RegistryDatabasePath() { return CurrentMachine().RegistryPath(); }

std::string RegistryProblem() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.problem;
}

size_t OpenRegistryKeyCount() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.handles.size();
}

void RegistryShutdown() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  DropConnection(s, !forkedChild.exchange(false));
}

HKEY RegistryRootFromName(std::string_view name) {
  for (const RootInfo& r : kRoots)
    if (SameAscii(name, r.name) || SameAscii(name, r.shortName)) return r.handle;
  return 0;
}

std::string RegistryRootName(HKEY root) {
  const RootInfo* r = RootOf(root);
  return r ? r->name : std::string();
}

RegistryTransaction::RegistryTransaction() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.batch) {
    began_ = Answer(ERROR_BUSY);  // one at a time
    return;
  }
  if ((began_ = Connect(s))) return;
  EndRead(s);
  if (int rc = Run(s, "BEGIN IMMEDIATE"); rc != SQLITE_OK) {
    began_ = Fail(s, rc);
    return;
  }
  s.batch = true;
  s.writing = true;
  s.snapshot.Clear();
  open_ = true;
}

RegistryTransaction::~RegistryTransaction() {
  if (!open_) return;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.batch && s.db && !forkedChild) Run(s, "ROLLBACK");
  s.batch = false;
  s.writing = false;
  s.snapshot.Clear();
}

LONG RegistryTransaction::Commit() {
  if (!open_) return Answer(began_ ? began_ : static_cast<LONG>(ERROR_INVALID_FUNCTION));
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  open_ = false;
  // A connection dropped meanwhile (shutdown, a damaged store) took the transaction with it.
  LONG code = s.batch && s.db ? CommitBatch(s) : static_cast<LONG>(ERROR_REGISTRY_IO_FAILED);
  s.batch = false;
  s.writing = false;
  s.snapshot.Clear();
  return Answer(code);
}

RegistryReadScope::RegistryReadScope() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.readScopes;
}

RegistryReadScope::~RegistryReadScope() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (--s.readScopes == 0 && !forkedChild) EndRead(s);
}

namespace testing {
void SetRegistryBeforeCommitHook(std::function<void()> hook) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.beforeCommit = std::move(hook);
}
}  // namespace testing

}  // namespace vantrell::platform
