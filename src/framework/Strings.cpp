/*
 * Implements an editable list of text lines twice: generically in TStrings, on top of a few
 * primitives, and directly in TStringList over a vector of text and object pairs. Bulk input is
 * turned into lines or items first; TStrings then clears and adds one by one, while TStringList
 * swaps the finished set in through ReplaceAll. The update count in TStrings gates the change
 * events of TStringList, so BeginUpdate and EndUpdate must be paired. The sorted flag decides the
 * path in TStringList: Find then supplies positions for adding and searching, and edits that could
 * break the order raise.
 */
#include "framework/Strings.h"

#include <algorithm>

#include "framework/Streams.h"

namespace vantrell {

VANTRELL_REGISTER_CLASS(TStringList);

namespace {

// Orders first by the lowered bytes, then by length, so "ab" comes before "ABC" and "Ab" equals
// "aB".
int CompareNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // signed char above 127 would give.
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string ReadText(TStream& stream) { return stream.ReadRest(); }

}  // namespace

// Each break closes the line begun at `start`. For "a\r\n\nb" the result is "a", "" and "b": CR LF
// counts once, and the lone LF then closes an empty line.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  // Text after the last break still forms a line. When the text ends in a break, `start` equals
  // the size and nothing is added, so empty text gives no lines.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// ---- TStrings -------------------------------------------------------------------------------

void TStrings::IndexError(int32_t index) {
  throw EStringListError(Format("List index out of bounds (%d)", {index}));
}

// Together with the empty PutObject this lets a derived list without objects leave both alone; its
// lines then report null objects.
TObject* TStrings::GetObject(int32_t) const { return nullptr; }

// The object is fetched before Delete, since afterwards `index` names the following line.
void TStrings::Put(int32_t index, const std::string& s) {
  TObject* object = GetObject(index);
  Delete(index);
  InsertObject(index, s, object);
}

void TStrings::PutObject(int32_t, TObject*) {}

int32_t TStrings::Add(const std::string& s) {
  const int32_t index = Count();
  Insert(index, s);
  return index;
}

// Uses the index Add answers rather than Count() - 1, because a derived list may place the line
// elsewhere.
int32_t TStrings::AddObject(const std::string& s, TObject* object) {
  const int32_t index = Add(s);
  PutObject(index, object);
  return index;
}

void TStrings::AddStrings(const TStrings* strings) {
  if (strings == nullptr) return;
  // Counted once: a list given itself takes its lines once more instead of growing without end.
  const int32_t count = strings->Count();
  BeginUpdate();
  // An exception from adding a line must still lower the update count, or the list would stay in
  // its updating state.
  try {
    for (int32_t i = 0; i < count; ++i) AddObject(strings->Get(i), strings->GetObject(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::InsertObject(int32_t index, const std::string& s, TObject* object) {
  Insert(index, s);
  PutObject(index, object);
}

// `newIndex` is the position after the removal. With A B C D, Move(0, 2) leaves B C D and then
// inserts at 2, giving B C A D.
void TStrings::Move(int32_t cur, int32_t newIndex) {
  if (cur == newIndex) return;
  const std::string s = Get(cur);
  TObject* object = GetObject(cur);
  Delete(cur);
  InsertObject(newIndex, s, object);
}

// The first line and object are saved up front because the first Put overwrites them.
void TStrings::Exchange(int32_t index1, int32_t index2) {
  const std::string s1 = Get(index1);
  TObject* o1 = GetObject(index1);
  Put(index1, Get(index2));
  PutObject(index1, GetObject(index2));
  Put(index2, s1);
  PutObject(index2, o1);
}

void TStrings::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TStrings*>(source)) {
    // Clearing would empty the source too if a list were assigned to itself.
    if (other == this) return;
    BeginUpdate();
    Clear();
    AddStrings(other);
    EndUpdate();
    return;
  }
  TPersistent::Assign(source);
}

// The stream is read to its end before SetText runs, so a failed read raises while the old lines
// are still in place.
void TStrings::LoadFromStream(TStream& stream) { SetText(ReadText(stream)); }

void TStrings::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TStrings::SetText(const std::string& text) {
  BeginUpdate();
  Clear();
  for (auto& line : SplitLines(text)) Add(line);
  EndUpdate();
}

void TStrings::SaveToStream(TStream& stream) const { stream.WriteString(Text()); }

void TStrings::SaveToFile(const std::string& fileName) const {
  // fmCreate truncates an existing file, so its former content is gone before the new text is
  // written.
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

// The last line gets a break as well, and SplitLines drops exactly that one on reading. A line
// that itself contains a break comes back as several lines.
std::string TStrings::Text() const {
  std::string out;
  for (int32_t i = 0; i < Count(); ++i) {
    out += Get(i);
    out += "\r\n";
  }
  return out;
}

std::string TStrings::CommaText() const {
  std::string out;
  for (int32_t i = 0; i < Count(); ++i) {
    if (i > 0) out += ',';
    const std::string s = Get(i);
    // An empty line is written as "" in quotes, so a list holding one empty line differs from an
    // empty list, which gives an empty string.
    const bool quote = s.empty() || s.find_first_of(" ,\"\t") != std::string::npos;
    if (!quote) {
      out += s;
      continue;
    }
    out += '"';
    for (char c : s) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

// Parses the whole text into `fields` before touching the list. Blanks separate fields just as
// commas do outside quotes, so `a b,"c d"` gives three lines: a, b and c d.
void TStrings::SetCommaText(const std::string& text) {
  std::vector<std::string> fields;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  skipBlanks();
  while (i < text.size()) {
    std::string field;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          // A doubled quote inside a quoted field stands for one quote character; a single one
          // ends the field. A field with no closing quote runs to the end of the text.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
    } else {
      while (i < text.size() && text[i] != ',' && text[i] != ' ' && text[i] != '\t')
        field += text[i++];
    }
    fields.push_back(std::move(field));
    skipBlanks();
    if (i < text.size() && text[i] == ',') {
      ++i;
      skipBlanks();
      // A comma at the very end announces one more, empty field: "a," gives "a" and "".
      if (i >= text.size()) fields.emplace_back();
    }
  }
  BeginUpdate();
  Clear();
  for (auto& f : fields) Add(f);
  EndUpdate();
}

int32_t TStrings::IndexOf(const std::string& s) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (CompareNoCase(Get(i), s) == 0) return i;
  return -1;
}

int32_t TStrings::IndexOfObject(const TObject* object) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (GetObject(i) == object) return i;
  return -1;
}

// The name ends at the first equals sign; a line without one has an empty name.
std::string TStrings::Names(int32_t index) const {
  const std::string s = Get(index);
  const size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

int32_t TStrings::IndexOfName(const std::string& name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string s = Get(i);
    const size_t eq = s.find('=');
    if (eq != std::string::npos && CompareNoCase(s.substr(0, eq), name) == 0) return i;
  }
  return -1;
}

// An absent name and an empty value both answer an empty string. Only the first equals sign
// splits, so for "a=b=c" the value of "a" is "b=c".
std::string TStrings::Values(const std::string& name) const {
  const int32_t i = IndexOfName(name);
  if (i < 0) return {};
  const std::string s = Get(i);
  // IndexOfName matches only lines that contain an equals sign, so find cannot fail here.
  return s.substr(s.find('=') + 1);
}

// Replacing goes through Put, which rewrites the name in the caller's spelling and raises on a
// sorted TStringList. Adding and deleting work on a sorted list too.
void TStrings::SetValues(const std::string& name, const std::string& value) {
  const int32_t i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  if (i < 0)
    Add(name + "=" + value);
  else
    Put(i, name + "=" + value);
}

bool TStrings::Equals(const TStrings* other) const {
  if (other == nullptr || other->Count() != Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (Get(i) != other->Get(i)) return false;
  return true;
}

void TStrings::BeginUpdate() {
  if (updateCount_++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
  // An unmatched call is ignored, which keeps the count from going below zero.
  if (updateCount_ == 0) return;
  // The count is already 0 when SetUpdateState runs, so the Changed call in TStringList passes its
  // UpdateCount test and OnChange fires once for the batch.
  if (--updateCount_ == 0) SetUpdateState(false);
}

// ---- TStringList ----------------------------------------------------------------------------

TStringList::~TStringList() {
  // The handlers are dropped before objects are deleted, so a destructor cannot set them off on a
  // list that is going away.
  OnChanging = nullptr;
  OnChange = nullptr;
  if (ownsObjects_)
    for (auto& item : items_) delete item.object;
}

void TStringList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Count()) IndexError(index);
}

void TStringList::FreeObject(TObject* object) {
  if (ownsObjects_) delete object;
}

// This one comparison defines both order and equality for sorting, Find, IndexOf and the duplicate
// rule, so they agree on what a duplicate is. The case-sensitive form compares bytes.
int TStringList::CompareStrings(const std::string& a, const std::string& b) const {
  if (caseSensitive_) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  return CompareNoCase(a, b);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

std::string TStringList::Get(int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].text;
}

TObject* TStringList::GetObject(int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)].object;
}

void TStringList::Put(int32_t index, const std::string& s) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].text = s;
  Changed();
}

// Allowed on a sorted list, unlike Put, because objects play no part in the order.
void TStringList::PutObject(int32_t index, TObject* object) {
  CheckIndex(index);
  Changing();
  items_[static_cast<size_t>(index)].object = object;
  Changed();
}

// Does no checks of its own: callers must pass an index from 0 to Count() and, on a sorted list,
// the one that keeps the order.
void TStringList::InsertItem(int32_t index, const std::string& s, TObject* object) {
  Changing();
  items_.insert(items_.begin() + index, Item{s, object});
  Changed();
}

int32_t TStringList::Add(const std::string& s) { return TStringList::AddObject(s, nullptr); }

int32_t TStringList::AddObject(const std::string& s, TObject* object) {
  int32_t index = Count();
  if (sorted_) {
    // Find sets `index` whether or not it succeeds. With dupAccept it is the first equal line, so
    // the new one goes in front of its equals; with dupIgnore the given object is not attached.
    if (Find(s, index)) {
      if (duplicates_ == dupIgnore) return index;
      if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
    }
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::AddStrings(const TStrings* strings) {
  if (strings == nullptr) return;
  // Taken first: a list given itself takes its lines once more (a sorted one inserts them among
  // its lines as it goes) instead of growing without end.
  std::vector<Item> items;
  items.reserve(static_cast<size_t>(strings->Count()));
  for (int32_t i = 0; i < strings->Count(); ++i)
    items.push_back(Item{strings->Get(i), strings->GetObject(i)});
  BeginUpdate();
  try {
    // With dupError, lines added before the refused one stay in the list, unlike in ReplaceAll.
    for (const Item& item : items) TStringList::AddObject(item.text, item.object);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  std::vector<Item> old;
  // The items are moved out before their objects are deleted, so the list is already empty while
  // those destructors run.
  old.swap(items_);
  for (auto& item : old) FreeObject(item.object);
  Changed();
}

void TStringList::Insert(int32_t index, const std::string& s) {
  TStringList::InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(int32_t index, const std::string& s, TObject* object) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  // Unlike CheckIndex, this accepts Count() itself, which appends.
  if (index < 0 || index > Count()) IndexError(index);
  InsertItem(index, s, object);
}

void TStringList::Delete(int32_t index) {
  CheckIndex(index);
  Changing();
  TObject* object = items_[static_cast<size_t>(index)].object;
  // The line leaves the list before its object is deleted, so no item points to a deleted object.
  items_.erase(items_.begin() + index);
  FreeObject(object);
  Changed();
}

void TStringList::Move(int32_t cur, int32_t newIndex) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(cur);
  CheckIndex(newIndex);
  if (cur == newIndex) return;
  Changing();
  Item item = std::move(items_[static_cast<size_t>(cur)]);
  items_.erase(items_.begin() + cur);
  // After the erase the list is one shorter, so the highest allowed `newIndex`, the old Count() -
  // 1, is now the end and inserting there is valid.
  items_.insert(items_.begin() + newIndex, std::move(item));
  Changed();
}

void TStringList::Exchange(int32_t index1, int32_t index2) {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
  Changed();
}

// Swaps in a complete new set of items with one Changing and Changed pair, whichever of Assign,
// SetText or a load asked for it.
void TStringList::ReplaceAll(std::vector<Item> items) {
  if (sorted_) {
    // A sorted list takes new lines as Add would: in order, duplicates by its rule. Checked
    // before anything changes, so a refused set of lines leaves the list as it was.
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
      return CompareStrings(a.text, b.text) < 0;
    });
    if (duplicates_ != dupAccept) {
      std::vector<Item> unique;
      for (auto& item : items) {
        // Equal lines are neighbours after the sort, so comparing with the last kept one is
        // enough. The stable sort makes the earliest of them survive: "b", "A", "a" become "A",
        // "b" under dupIgnore without case.
        if (!unique.empty() && CompareStrings(unique.back().text, item.text) == 0) {
          if (duplicates_ == dupError)
            throw EStringListError("String list does not allow duplicates");
          continue;
        }
        unique.push_back(std::move(item));
      }
      items = std::move(unique);
    }
  }
  Changing();
  std::vector<Item> old;
  old.swap(items_);
  items_ = std::move(items);
  for (auto& item : old) FreeObject(item.object);
  Changed();
}

void TStringList::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TStrings*>(source)) {
    if (other == this) return;
    // Lines and objects are copied out through the virtual getters, so another kind of TStrings
    // can be the source.
    std::vector<Item> items;
    items.reserve(static_cast<size_t>(other->Count()));
    for (int32_t i = 0; i < other->Count(); ++i)
      items.push_back(Item{other->Get(i), other->GetObject(i)});
    ReplaceAll(std::move(items));
    return;
  }
  TPersistent::Assign(source);
}

void TStringList::SetText(const std::string& text) {
  std::vector<Item> items;
  for (auto& line : SplitLines(text)) items.push_back(Item{std::move(line), nullptr});
  ReplaceAll(std::move(items));
}

void TStringList::LoadFromStream(TStream& stream) { TStringList::SetText(ReadText(stream)); }

void TStringList::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  TStringList::SetText(ReadText(file));
}

int32_t TStringList::IndexOf(const std::string& s) const {
  if (sorted_) {
    int32_t index = 0;
    // Find also sets `index` on a miss, to the insertion point, so its result must be tested
    // first.
    return Find(s, index) ? index : -1;
  }
  for (int32_t i = 0; i < Count(); ++i)
    if (CompareStrings(items_[static_cast<size_t>(i)].text, s) == 0) return i;
  return -1;
}

void TStringList::Sort() {
  // CustomSort is called virtually, so a derived list that overrides it takes part in Sort as
  // well.
  CustomSort([](TStringList* list, int32_t a, int32_t b) {
    return list->CompareStrings(list->items_[static_cast<size_t>(a)].text,
                                list->items_[static_cast<size_t>(b)].text);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
  if (Count() < 2) return;
  // Sort a permutation so the comparison sees the list as it stands, then apply it.
  std::vector<int32_t> order(items_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  // `order` lists old positions in their new sequence: lines c, a, b give 1, 2, 0. Nothing moves
  // until the sort ends, so an exception from `compare` leaves the list unchanged.
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return compare(this, a, b) < 0; });
  Changing();
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int32_t i : order) sorted.push_back(std::move(items_[static_cast<size_t>(i)]));
  items_ = std::move(sorted);
  Changed();
}

// Requires the lines to be in CompareStrings order. Searching a, c, e for "d" tries c, then e, and
// ends with `index` 2, where "d" would go. An empty list gives 0.
bool TStringList::Find(const std::string& s, int32_t& index) const {
  int32_t lo = 0;
  int32_t hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(items_[static_cast<size_t>(mid)].text, s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Without accepted duplicates one match is enough, and lo = mid ends the loop with `hi`
        // below it. With dupAccept the search goes on to the left, so b, b, c gives 0 for "b".
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::SetSorted(bool sorted) {
  if (sorted_ == sorted) return;
  // The lines are ordered before the flag is set, since Find and AddObject rely on the order as
  // soon as it is true.
  if (sorted) TStringList::Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
  if (caseSensitive_ == caseSensitive) return;
  // Set before sorting because CompareStrings reads it. Lines a, B in caseless order become B, a
  // when case counts, as the byte 'B' is lower than 'a'.
  caseSensitive_ = caseSensitive;
  if (sorted_) TStringList::Sort();
}

}  // namespace vantrell
