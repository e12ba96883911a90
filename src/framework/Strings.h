// String lists: TStrings (the abstract list of lines with an object per line) and TStringList.
//
// The list operations are virtual one by one, so a derived list can react to exactly the
// operations it cares about: Add, AddObject, AddStrings (add lines), Clear, Insert, InsertObject,
// Delete, Move, Exchange, Sort (TStringList), Assign, LoadFromStream, LoadFromFile, SetText.
// In TStringList none of these calls another of them through the virtual table, so overriding
// one never fires the override of another (LoadFromFile does not go through LoadFromStream,
// Add does not go through Insert, Assign does not go through Clear or AddStrings).
//
// Text: lines joined with CR LF, each line ended by it. Reading text (SetText, LoadFromStream,
// LoadFromFile) splits at CR LF, LF or CR; a final line break adds no empty line.
//
// Indexes outside the list raise EStringListError "List index out of bounds (%d)". A list does
// not own the objects attached to its lines unless OwnsObjects is set (TStringList).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Persistent.h"

namespace vantrell {

class TStream;

class TStrings : public TPersistent {
  VANTRELL_CLASS(TStrings, TPersistent)
 public:
  ~TStrings() override = default;

  // ---- element access (the parts a derived list supplies) ----
  virtual int32_t Count() const = 0;
  virtual std::string Get(int32_t index) const = 0;
  virtual TObject* GetObject(int32_t index) const;
  // Replaces line `index`, keeping its object.
  virtual void Put(int32_t index, const std::string& s);
  virtual void PutObject(int32_t index, TObject* object);

  std::string Strings(int32_t index) const { return Get(index); }
  void SetStrings(int32_t index, const std::string& s) { Put(index, s); }
  TObject* Objects(int32_t index) const { return GetObject(index); }
  void SetObjects(int32_t index, TObject* object) { PutObject(index, object); }

  // ---- list operations, overridable one by one ----
  // Appends a line (a sorted TStringList inserts it in order) and answers its index.
  virtual int32_t Add(const std::string& s);
  virtual int32_t AddObject(const std::string& s, TObject* object);
  // Appends every line of `strings` with its object.
  virtual void AddStrings(const TStrings* strings);
  virtual void Clear() = 0;
  virtual void Insert(int32_t index, const std::string& s) = 0;
  virtual void InsertObject(int32_t index, const std::string& s, TObject* object);
  virtual void Delete(int32_t index) = 0;
  // Moves line `cur` (with its object) to position `newIndex`.
  virtual void Move(int32_t cur, int32_t newIndex);
  virtual void Exchange(int32_t index1, int32_t index2);
  // Replaces the lines with those of a string list; other sources go to TPersistent::Assign.
  void Assign(const TPersistent* source) override;
  // Replaces the lines with the text from the stream's position to its end.
  virtual void LoadFromStream(TStream& stream);
  // Replaces the lines with the file's text. Raises EFOpenError when it cannot be opened.
  virtual void LoadFromFile(const std::string& fileName);
  // Replaces the lines with the lines of `text`.
  virtual void SetText(const std::string& text);

  void SaveToStream(TStream& stream) const;
  // Raises EFCreateError when the file cannot be created.
  void SaveToFile(const std::string& fileName) const;

  std::string Text() const;
  // Lines separated by commas; a line with a blank, comma or quote is double-quoted (quotes
  // doubled inside).
  std::string CommaText() const;
  void SetCommaText(const std::string& text);

  // The first line equal to `s` without regard to ASCII case, or -1.
  virtual int32_t IndexOf(const std::string& s) const;
  int32_t IndexOfObject(const TObject* object) const;
  // Name=value lines: the first line whose name is `name` (case-insensitive), or -1.
  int32_t IndexOfName(const std::string& name) const;
  std::string Names(int32_t index) const;
  std::string Values(const std::string& name) const;
  // Sets the value of the name=value line, appending it when absent and deleting it for an empty
  // value.
  void SetValues(const std::string& name, const std::string& value);

  // Same lines in the same order (case-sensitive).
  bool Equals(const TStrings* other) const;

  // Calls to BeginUpdate nest; a derived list may defer its reactions until the last EndUpdate.
  void BeginUpdate();
  void EndUpdate();
  int32_t UpdateCount() const { return updateCount_; }

 protected:
  // Called when the update count changes between 0 and 1 (updating true) and back.
  virtual void SetUpdateState(bool updating) {}
  [[noreturn]] static void IndexError(int32_t index);

 private:
  int32_t updateCount_ = 0;
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
using TStringListSortCompare =
    std::function<int(TStringList* list, int32_t index1, int32_t index2)>;

class TStringList : public TStrings {
  VANTRELL_CLASS(TStringList, TStrings)
 public:
  TStringList() = default;
  ~TStringList() override;

  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  std::string Get(int32_t index) const override;
  TObject* GetObject(int32_t index) const override;
  // Raises EStringListError "Operation not allowed on sorted list" on a sorted list.
  void Put(int32_t index, const std::string& s) override;
  void PutObject(int32_t index, TObject* object) override;

  int32_t Add(const std::string& s) override;
  // On a sorted list: inserts in order; a duplicate is ignored (answering the existing index),
  // accepted, or refused with EStringListError "String list does not allow duplicates".
  int32_t AddObject(const std::string& s, TObject* object) override;
  void AddStrings(const TStrings* strings) override;
  void Clear() override;
  // Raises EStringListError "Operation not allowed on sorted list" on a sorted list.
  void Insert(int32_t index, const std::string& s) override;
  void InsertObject(int32_t index, const std::string& s, TObject* object) override;
  void Delete(int32_t index) override;
  void Move(int32_t cur, int32_t newIndex) override;
  void Exchange(int32_t index1, int32_t index2) override;
  // Takes the lines and objects of another list; this list keeps its own Sorted, Duplicates and
  // CaseSensitive (a sorted list sorts what it takes).
  void Assign(const TPersistent* source) override;
  void LoadFromStream(TStream& stream) override;
  void LoadFromFile(const std::string& fileName) override;
  void SetText(const std::string& text) override;
  int32_t IndexOf(const std::string& s) const override;

  // Sorts the lines (stable) by the list's comparison: ASCII-case-insensitive unless
  // CaseSensitive.
  virtual void Sort();
  virtual void CustomSort(const TStringListSortCompare& compare);
  // Binary search in a sorted list: true when found; `index` is the position of the line or where
  // it would go.
  bool Find(const std::string& s, int32_t& index) const;

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  bool CaseSensitive() const { return caseSensitive_; }
  void SetCaseSensitive(bool caseSensitive);
  // When set, the list deletes the objects of lines it removes and of itself when destroyed.
  bool OwnsObjects() const { return ownsObjects_; }
  void SetOwnsObjects(bool owns) { ownsObjects_ = owns; }

  // Fired before and after each change of the lines (not during BeginUpdate/EndUpdate; then
  // once at the final EndUpdate).
  std::function<void(TObject* sender)> OnChanging;
  std::function<void(TObject* sender)> OnChange;

 protected:
  virtual void Changing();
  virtual void Changed();
  void SetUpdateState(bool updating) override;
  int CompareStrings(const std::string& a, const std::string& b) const;

 private:
  struct Item {
    std::string text;
    TObject* object = nullptr;
  };
  void CheckIndex(int32_t index) const;
  void InsertItem(int32_t index, const std::string& s, TObject* object);
  void ReplaceAll(std::vector<Item> items);
  void FreeObject(TObject* object);

  std::vector<Item> items_;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  bool ownsObjects_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

// Splits text into lines at CR LF, LF or CR (no empty last line for a final break).
std::vector<std::string> SplitLines(std::string_view text);

}  // namespace vantrell
