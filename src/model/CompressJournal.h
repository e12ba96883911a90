// What a compression changes on disk, so that a failed one leaves every archive as it was.
//
// A container's Compress writes its subtree into several archives, one install file at a time,
// each file appending its member. Left alone, a failure at the seventh of ten files would leave an
// archive with six good members that looks complete. The journal of the outermost compression
// remembers, for every archive the first time it is touched, how it stood:
//   absent     the archive did not exist             -> undo: delete it
//   grown      it existed and members are appended    -> undo: cut it back to its old size and
//                                                        write its old count back
//   replaced   it existed and is written anew (or the  -> undo: move the old archive back;
//              compression deletes it first)             done: delete the old archive
// Undoing never raises. When a step of the undo itself fails, the archive is marked damaged
// instead (a member count no archive of its size can hold), so the engine refuses it rather
// than read a table with a member missing.
//
// States: no journal; one journal, owned by the outermost TCompressJournalScope of the process.
// Nested scopes (a sub-container's Compress, an install file's CompressFile) join it; only the
// owner commits or undoes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/ArchiveLayout.h"

namespace vantrell {

// How one archive stood before this compression touched it.
class TArchiveSnapshot {
 public:
  // Reads whether the archive exists, its size and its prefix (count and layout flag).
  static TArchiveSnapshot Take(const std::string& path);

  const std::string& Path() const { return path_; }
  bool Existed() const { return existed_; }
  // False when it could not be told whether the archive exists (its folder unreadable).
  bool Known() const { return known_; }
  // Puts the archive back as it stood: deletes it when it did not exist, else cuts it to its old
  // size and writes the old prefix. When that fails (or how it stood is not known), marks it
  // damaged. Never raises.
  void Restore() const;

 private:
  std::string path_;
  bool existed_ = false;
  bool known_ = true;
  int64_t size_ = 0;
  std::array<uint8_t, archive_layout::kPrefixSize> prefix_{};
  bool prefixRead_ = false;
};

class TCompressJournal {
 public:
  // The journal of the compression running in this process, or null.
  static TCompressJournal* Current();

  // Before `path` is written (appended to when `append`): remembers how it stands, the first time
  // only. A file written anew is moved aside first, so that an undo can put it back; answers false
  // when that move fails (the file is in use) or whether the file exists cannot be told; nothing
  // changed then.
  bool BeforeWrite(const std::string& path, bool append);
  // Instead of deleting an old archive: moves it aside until the compression is done. True when
  // the file is gone from `path` (or was certainly never there); false when it could not be moved
  // or its existence cannot be told.
  bool Remove(const std::string& path);

 private:
  friend class TCompressJournalScope;
  struct Entry {
    TArchiveSnapshot before;
    std::string aside;  // where the old archive waits; empty when not moved
  };
  Entry* Find(const std::string& path);
  void Add(Entry entry);
  bool MoveAside(Entry& entry);
  void Commit();
  void Undo();

  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;  // by the path's full form in upper case
};

// Joins the running journal, or starts one when there is none. The scope that started it commits
// (Commit) or, when it ends without Commit, undoes everything; a joining scope does neither.
class TCompressJournalScope {
 public:
  TCompressJournalScope();
  ~TCompressJournalScope();
  TCompressJournalScope(const TCompressJournalScope&) = delete;
  TCompressJournalScope& operator=(const TCompressJournalScope&) = delete;

  TCompressJournal& Journal() { return *journal_; }
  // The compression succeeded: the old archives moved aside are deleted (when this scope owns the
  // journal).
  void Commit();

 private:
  TCompressJournal* journal_ = nullptr;
  bool owner_ = false;
  bool committed_ = false;
};

}  // namespace vantrell
