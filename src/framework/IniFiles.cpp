/*
 * Reads and edits INI text by loading the whole file into a list of lines for each call, so
 * nothing is cached between calls. SectionOf and EntryOf classify single lines, FindSection turns
 * a section name into a range of lines, and FindEntry searches that range for a key. Readers go
 * through Load, which turns a stream error into an empty list; the changing methods go through
 * LoadForChange, which lets the error out before Save is reached. The integer and boolean methods
 * build on ReadString and WriteString and so share their matching.
 */
#include "framework/IniFiles.h"

#include <charconv>

#include "framework/Streams.h"
#include "platform/FileUtils.h"

namespace vantrell {

namespace {

// Strips spaces and tabs only; a text of nothing else becomes empty.
std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// The section a line opens ("[Name]"), or false.
bool SectionOf(const std::string& line, std::string& name) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  // The first "]" ends the name and whatever follows it is ignored, so "[Main] x" opens Main.
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// The entry a line holds ("name=value"), or false for comments and other lines.
bool EntryOf(const std::string& line, std::string& name, std::string& value) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] == ';') return false;
  // Splits at the first "=", so "a=b=c" has the name "a" and the value "b=c".
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  name = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

// Lines [first, last) of the section's body; first = -1 when the section is missing.
void FindSection(const TStringList& lines, const std::string& section, int32_t& first,
                 int32_t& last) {
  // For the lines "[A]", "x=1", "[B]", section A gives first 1 and last 2, and B gives 3 and 3, an
  // empty body.
  first = -1;
  last = -1;
  std::string name;
  for (int32_t i = 0; i < lines.Count(); ++i) {
    if (!SectionOf(lines.Get(i), name)) continue;
    // Tested before the name is compared, so any next header ends the body, even one that repeats
    // the same name; entries under a repeated header are not found.
    if (first >= 0) {
      last = i;
      return;
    }
    if (SameText(name, section)) first = i + 1;
  }
  if (first >= 0) last = lines.Count();
}

// The result is an index into the whole list, not into the section, so callers can pass it
// straight to Get, Put or Delete. The first of several equal names wins.
int32_t FindEntry(const TStringList& lines, int32_t first, int32_t last, const std::string& ident) {
  std::string name, value;
  for (int32_t i = first; i < last; ++i)
    if (EntryOf(lines.Get(i), name, value) && SameText(name, ident)) return i;
  return -1;
}

}  // namespace

void TIniFile::Load(TStringList& lines) const {
  if (!platform::FileExists(fileName_)) return;
  try {
    lines.LoadFromFile(fileName_);
  } catch (const EStreamError&) {
    // Unreadable reads as empty, as the profile calls answer their defaults.
    lines.Clear();
  }
}

void TIniFile::LoadForChange(TStringList& lines) const {
  // A change writes back all that was read: a file that could not be read must not be replaced
  // by the one entry written.
  if (platform::FileExists(fileName_)) lines.LoadFromFile(fileName_);
}

void TIniFile::Save(const TStringList& lines) const { lines.SaveToFile(fileName_); }

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& deflt) const {
  TStringList lines;
  Load(lines);
  int32_t first, last;
  FindSection(lines, section, first, last);
  if (first < 0) return deflt;
  const int32_t at = FindEntry(lines, first, last, ident);
  if (at < 0) return deflt;
  std::string name, value;
  EntryOf(lines.Get(at), name, value);
  // The length test keeps a lone quote from counting as both ends. Quotes come off after trimming,
  // so blanks inside them survive.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

void TIniFile::WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) {
  TStringList lines;
  LoadForChange(lines);
  int32_t first, last;
  FindSection(lines, section, first, last);
  const std::string entry = ident + "=" + value;
  if (first < 0) {
    lines.Add("[" + section + "]");
    lines.Add(entry);
  } else {
    const int32_t at = FindEntry(lines, first, last, ident);
    if (at >= 0) {
      // The whole line is replaced, so the key takes the caller's spelling and any blanks around
      // "=" are lost.
      lines.Put(at, entry);
    } else {
      // After the section's last entry, before the blank lines that part it from the next one.
      int32_t insertAt = last;
      while (insertAt > first && Trim(lines.Get(insertAt - 1)).empty()) --insertAt;
      // With "[A]", "a=1", a blank line and "[B]" at 0 to 3, last is 3 and the entry goes in at 2.
      lines.Insert(insertAt, entry);
    }
  }
  Save(lines);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& ident,
                              int32_t deflt) const {
  const std::string s = ReadString(section, ident, "");
  // Covers a missing entry and an empty value alike, and makes reading s[0] below valid.
  if (s.empty()) return deflt;
  int base = 10;
  size_t start = 0;
  bool negative = false;
  if (s[0] == '-') {
    negative = true;
    start = 1;
  }
  // The sign comes before the prefix, so "-$10" gives -16. For a lone "-" start equals the length,
  // which compare accepts, and the parse then fails.
  if (s.compare(start, 1, "$") == 0) {
    base = 16;
    start += 1;
  } else if (s.compare(start, 2, "0x") == 0 || s.compare(start, 2, "0X") == 0) {
    base = 16;
    start += 2;
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data() + start, s.data() + s.size(), v, base);
  // The parse must use up the whole text: "12x" stops early and gives the default.
  if (ec != std::errc() || end != s.data() + s.size() || start == s.size()) return deflt;
  if (negative) v = -v;
  // The upper bound is the unsigned one so that 32-bit hex patterns can be read: "$FFFFFFFF"
  // becomes -1, while "$100000000" gives the default.
  if (v < INT32_MIN || v > UINT32_MAX) return deflt;
  return static_cast<int32_t>(v);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& ident, int32_t value) {
  WriteString(section, ident, std::to_string(value));
}

bool TIniFile::ReadBool(const std::string& section, const std::string& ident, bool deflt) const {
  return ReadInteger(section, ident, deflt ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section) const {
  TStringList lines;
  Load(lines);
  int32_t first, last;
  FindSection(lines, section, first, last);
  // A header with no entries below it still counts as existing.
  return first >= 0;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  TStringList lines;
  Load(lines);
  int32_t first, last;
  FindSection(lines, section, first, last);
  return first >= 0 && FindEntry(lines, first, last, ident) >= 0;
}

void TIniFile::ReadSection(const std::string& section, TStrings* names) const {
  if (names == nullptr) return;
  TStringList lines;
  Load(lines);
  names->BeginUpdate();
  names->Clear();
  int32_t first, last;
  FindSection(lines, section, first, last);
  std::string name, value;
  for (int32_t i = first; first >= 0 && i < last; ++i)
    if (EntryOf(lines.Get(i), name, value)) names->Add(name);
  names->EndUpdate();
}

// A header that occurs twice is passed to Add twice, since repeats are not filtered here.
void TIniFile::ReadSections(TStrings* sections) const {
  if (sections == nullptr) return;
  TStringList lines;
  Load(lines);
  sections->BeginUpdate();
  sections->Clear();
  std::string name;
  for (int32_t i = 0; i < lines.Count(); ++i)
    if (SectionOf(lines.Get(i), name)) sections->Add(name);
  sections->EndUpdate();
}

// Lines are rebuilt from the trimmed parts, so "a = 1" is listed as "a=1". Quotes around a value
// stay, unlike in ReadString.
void TIniFile::ReadSectionValues(const std::string& section, TStrings* values) const {
  if (values == nullptr) return;
  TStringList lines;
  Load(lines);
  values->BeginUpdate();
  values->Clear();
  int32_t first, last;
  FindSection(lines, section, first, last);
  std::string name, value;
  for (int32_t i = first; first >= 0 && i < last; ++i)
    if (EntryOf(lines.Get(i), name, value)) values->Add(name + "=" + value);
  values->EndUpdate();
}

void TIniFile::EraseSection(const std::string& section) {
  TStringList lines;
  LoadForChange(lines);
  int32_t first, last;
  FindSection(lines, section, first, last);
  if (first < 0) return;
  // Runs backwards so that the indexes still to be deleted do not shift, and ends at first - 1,
  // the header itself. Comment lines in the body go too.
  for (int32_t i = last - 1; i >= first - 1; --i) lines.Delete(i);
  Save(lines);
}

void TIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  TStringList lines;
  LoadForChange(lines);
  int32_t first, last;
  FindSection(lines, section, first, last);
  if (first < 0) return;
  const int32_t at = FindEntry(lines, first, last, ident);
  // Returns before Save, so the file is not rewritten when there is nothing to delete.
  if (at < 0) return;
  lines.Delete(at);
  Save(lines);
}

}  // namespace vantrell
