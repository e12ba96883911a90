// The one-call registry routines against a plain SQLite loop on the same database file, in the
// same run. Each routine call creates and frees its own registry object, opens the key by path and
// commits on its own, as installers call it; the reference is one prepared statement per call in
// autocommit mode on a connection with the same journal settings.
//
//   bench_registry --benchmark_counters_tabular=true
//
// The ratio to read: BM_WriteRegistryString / BM_PlainInsert and BM_ReadRegistryString /
// BM_PlainSelect (time per call). BM_WriteFlushed / BM_PlainInsertSynced compare a write whose key
// is closed with LazyWrite false (flushed to disk) against a plain insert with full syncing.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/Machine.h"
#include "platform/RegistryStore.h"
#include "system/cmp_TVtrlRegistry.h"

namespace {

using namespace vantrell;

constexpr int kNames = 1000;
constexpr const char* kKey = "\\SOFTWARE\\Vantrell\\Install\\Bench";

std::string Name(int64_t i) { return "Value" + std::to_string(i % kNames); }
// Every write changes the data: SQLite skips rewriting a row with identical content, which would
// turn the loops into no-ops.
std::string Data(int64_t i) { return "C:\\Program Files\\Demo" + std::to_string(i); }

// A scratch machine for the whole run.
class BenchMachine {
 public:
  BenchMachine() {
    char pattern[] = "/tmp/vantrell-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir_ = pattern;
    setenv("VANTRELL_MACHINE", dir_.c_str(), 1);
    platform::ResetPlatformState();
    for (int i = 0; i < kNames; ++i) WriteRegistryString(rrLocalMachine, kKey, Name(i), "initial");
  }
  ~BenchMachine() {
    platform::ResetPlatformState();
    std::filesystem::remove_all(dir_);
  }
  std::string Database() const { return dir_ + "/registry.db"; }

 private:
  std::string dir_;
};

BenchMachine& Machine() {
  static BenchMachine machine;
  return machine;
}

// The reference: its own table in the same file, same WAL journal and syncing.
class Plain {
 public:
  explicit Plain(bool fullSync) {
    sqlite3_open(Machine().Database().c_str(), &db_);
    sqlite3_busy_timeout(db_, 30000);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS plain(name TEXT PRIMARY KEY, value BLOB)",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_,
                       "INSERT INTO plain VALUES(?1, ?2) ON CONFLICT(name) DO UPDATE SET value = "
                       "excluded.value",
                       -1, &insert_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT value FROM plain WHERE name = ?1", -1, &select_, nullptr);
  }
  ~Plain() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
  }
  bool Insert(const std::string& name, const std::string& value) {
    sqlite3_bind_text(insert_, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert_, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    bool ok = sqlite3_step(insert_) == SQLITE_DONE;
    sqlite3_reset(insert_);
    return ok;
  }
  std::string Select(const std::string& name) {
    sqlite3_bind_text(select_, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    std::string out;
    if (sqlite3_step(select_) == SQLITE_ROW)
      out.assign(static_cast<const char*>(sqlite3_column_blob(select_, 0)),
                 static_cast<size_t>(sqlite3_column_bytes(select_, 0)));
    sqlite3_reset(select_);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

void BM_WriteRegistryString(benchmark::State& state) {
  Machine();
  int64_t i = 0;
  for (auto _ : state) {
    WriteRegistryString(rrLocalMachine, kKey, Name(i), Data(i));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteRegistryString);

void BM_PlainInsert(benchmark::State& state) {
  Machine();
  Plain plain(false);
  int64_t i = 0;
  for (auto _ : state) {
    if (!plain.Insert(Name(i), Data(i))) state.SkipWithError("insert failed");
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainInsert);

void BM_ReadRegistryString(benchmark::State& state) {
  Machine();
  int64_t i = 0;
  for (auto _ : state) {
    std::string v = ReadRegistryString(rrLocalMachine, kKey, Name(i++), "");
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadRegistryString);

void BM_PlainSelect(benchmark::State& state) {
  Machine();
  Plain plain(false);
  for (int i = 0; i < kNames; ++i) plain.Insert(Name(i), "C:\\Program Files\\Demo");
  int64_t i = 0;
  for (auto _ : state) {
    std::string v = plain.Select(Name(i++));
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainSelect);

void BM_WriteFlushed(benchmark::State& state) {
  Machine();
  int64_t i = 0;
  for (auto _ : state) {
    TvtrlRegistry reg;
    SetRootKeyIndex(reg, rrLocalMachine);
    if (!reg.OpenKey(kKey, true)) state.SkipWithError("open failed");
    reg.WriteString(Name(i), Data(i));
    ++i;
    reg.SetLazyWrite(false);
    reg.CloseKey();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteFlushed);

void BM_PlainInsertSynced(benchmark::State& state) {
  Machine();
  Plain plain(true);
  int64_t i = 0;
  for (auto _ : state) {
    if (!plain.Insert(Name(i), Data(i))) state.SkipWithError("insert failed");
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainInsertSynced);

}  // namespace

BENCHMARK_MAIN();
