/*
 * Turns REGEDIT4 text into a list of registry changes and back, and carries such lists out on the
 * store. Parsing works on the text alone: it gives either the complete list in file order or a
 * line number with a reason, so a malformed file is refused before any key is touched. Applying
 * runs the list inside one transaction, with value changes going to the key opened by the key line
 * before them. Exporting walks a key depth first through the store's calls and writes lines in the
 * forms the parser reads.
 */
#include "platform/RegistryText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace vantrell::platform {

namespace {

// The cast matters: isxdigit is undefined for negative values, which a plain char above 0x7f can
// be.
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects a character that passed IsHexDigit; there is no error result. 'B' is lowered to 'b' and
// gives 1 + 10 = 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// At most eight hex digits: the value; false otherwise.
bool ParseHex32(std::string_view digits, uint32_t* value) {
  // Eight digits fill 32 bits exactly, so the shift below never loses a digit: "1f" goes 1, then 1
  // << 4 | 15 = 31.
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t v = 0;
  for (char c : digits) {
    if (!IsHexDigit(c)) return false;
    v = v << 4 | static_cast<uint32_t>(HexValue(c));
  }
  *value = v;
  return true;
}

// Escapes just the backslash and the quote, the inverse of ReadQuoted: a\b becomes "a\\b". Line
// breaks pass through unchanged, so callers have to deal with them first.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Reads the bytes lowest first, as DwordBytes writes them; bytes missing from short data count as
// zero, and bytes after the fourth are ignored.
uint32_t DwordOf(const std::string& data) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < data.size(); ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  return v;
}

// Lowest byte first whatever the host's byte order: 0x12345678 gives 78 56 34 12. The brace list
// sets the length to four, so zero bytes are kept.
std::string DwordBytes(uint32_t v) {
  return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
}

// Reads "..." starting at text[*pos] (a quote); answers the unescaped text and moves past it.
bool ReadQuoted(std::string_view text, size_t* pos, std::string* out) {
  out->clear();
  size_t i = *pos + 1;
  while (i < text.size()) {
    char c = text[i];
    // The character after a backslash is taken literally, so \n yields the letter n, not a line
    // break. A backslash that ends the text is kept as is, and the missing quote then fails the
    // call.
    if (c == '\\' && i + 1 < text.size()) {
      *out += text[i + 1];
      i += 2;
    } else if (c == '"') {
      *pos = i + 1;
      return true;
    } else {
      *out += c;
      ++i;
    }
  }
  // No closing quote was found; *pos still points at the opening one.
  return false;
}

// Parses the right side of one value line into c (type and data, or the delete mark).
bool ParseValue(std::string_view rest, RegistryTextChange* c, std::string* what) {
  if (rest == "-") {
    c->kind = RegistryTextChange::kDeleteValue;
    return true;
  }
  if (!rest.empty() && rest[0] == '"') {
    size_t q = 0;
    // The closing quote must be the last character of the line; even a trailing blank is refused.
    if (!ReadQuoted(rest, &q, &c->data) || q != rest.size()) {
      *what = "a string value must be one quoted text";
      return false;
    }
    c->type = REG_SZ;
    return true;
  }
  if (rest.substr(0, 6) == "dword:") {
    uint32_t v;
    if (!ParseHex32(rest.substr(6), &v)) {
      *what = "dword: needs one to eight hexadecimal digits";
      return false;
    }
    c->type = REG_DWORD;
    c->data = DwordBytes(v);
    return true;
  }
  if (rest.substr(0, 3) == "hex") {
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
      *what = "hex values need a colon";
      return false;
    }
    // What stands between "hex" and the colon: for "hex(2):" the colon is at 6, so this is the
    // three characters "(2)"; for "hex:" it is empty.
    std::string_view kind = rest.substr(3, colon - 3);
    if (kind.empty()) {
      c->type = REG_BINARY;
    } else {
      uint32_t type;
      // Three characters are the least that hold both parentheses and a digit. The number is
      // hexadecimal, so hex(10) means type 16.
      if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')' ||
          !ParseHex32(kind.substr(1, kind.size() - 2), &type)) {
        *what = "hex(TYPE): needs a hexadecimal type number";
        return false;
      }
      c->type = type;
    }
    // An empty list after the colon is valid and gives a value with no bytes.
    if (!ParseRegistryHexBytes(rest.substr(colon + 1), &c->data)) {
      *what = "hex bytes must be pairs of hexadecimal digits";
      return false;
    }
    if (c->type == REG_DWORD && c->data.size() != 4) {
      *what = "a hex(4) value needs exactly four bytes";
      return false;
    }
    return true;
  }
  *what = "unknown value form (expected \"text\", dword:, hex: or -)";
  return false;
}

}  // namespace

std::string RegistryKeyName::Full() const {
  return RegistryRootName(root) + (path.empty() ? "" : "\\" + path);
}

bool ParseRegistryKeyName(std::string_view text, RegistryKeyName* out, std::string* error) {
  // Without a backslash the whole text is the root name, since substr accepts npos as a length.
  size_t slash = text.find('\\');
  std::string_view rootName = text.substr(0, slash);
  out->root = RegistryRootFromName(rootName);
  if (out->root == 0) {
    *error = "\"" + std::string(rootName) +
             "\" is not a registry root (HKLM, HKCU, HKEY_LOCAL_MACHINE, ...)";
    return false;
  }
  // Trailing backslashes are dropped, so "HKLM\Software\" and "HKLM\Software" name the same key.
  // Empty names inside the path are not checked here; the store refuses them.
  out->path = slash == std::string_view::npos ? "" : std::string(text.substr(slash + 1));
  while (!out->path.empty() && out->path.back() == '\\') out->path.pop_back();
  return true;
}

std::string RegistryHexBytes(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up do not become negative indexes into the digits.
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (i) out += ',';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool ParseRegistryHexBytes(std::string_view text, std::string* out) {
  out->clear();
  // The first digit of a pair waits here until its second arrives; -1 means none is waiting.
  // Separators are optional between pairs but may not split one: "0aff" and "0a, ff" both give two
  // bytes, "0 a" fails.
  int high = -1;
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t') {
      if (high >= 0) return false;  // a lone digit
      continue;
    }
    if (!IsHexDigit(c)) return false;
    if (high < 0) {
      high = HexValue(c);
    } else {
      *out += static_cast<char>(high << 4 | HexValue(c));
      high = -1;
    }
  }
  return high < 0;
}

std::string RegistryValueLine(const std::string& name, DWORD type, const std::string& data) {
  std::string left = name.empty() ? "@" : Quote(name);
  // A quoted value has to stay on one line, so text with a line break goes out as hex(1): instead,
  // as does text with a zero byte. The explicit length 3 keeps the zero in the search set.
  bool plainText =
      type == REG_SZ && data.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
  if (plainText) return left + "=" + Quote(data);
  if (type == REG_DWORD && data.size() == 4) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08x", DwordOf(data));
    return left + "=dword:" + buffer;
  }
  char kind[16];
  // The type is written in hexadecimal, as ParseValue reads it. Sixteen bytes suffice for eight
  // digits: "hex(ffffffff):" is 14 characters and a terminator.
  std::snprintf(kind, sizeof kind, "hex(%x):", type);
  std::string out = left + "=" + (type == REG_BINARY ? std::string("hex:") : std::string(kind));
  std::string hex = RegistryHexBytes(data);
  // Break after a comma once a line would pass 76 columns, as the text form does.
  size_t column = out.size();
  size_t start = 0;
  while (start < hex.size()) {
    // Each byte takes three columns with its comma. After "A"=hex: (8 columns) there is room for
    // (76 - 8) / 3 = 22 bytes, on a continuation line for 24. Taking multiples of three puts each
    // break right after a comma, and the minimum of one byte keeps the loop moving when a long
    // name already fills the line.
    size_t room = column < 76 ? (76 - column) / 3 : 0;
    size_t take = std::min(hex.size() - start, std::max<size_t>(room, 1) * 3);
    out += hex.substr(start, take);
    start += take;
    if (start < hex.size()) {
      out += "\\\r\n  ";
      column = 2;
    }
  }
  return out;
}

bool ParseRegistryText(std::string_view text, std::vector<RegistryTextChange>* changes,
                       RegistryTextProblem* problem) {
  changes->clear();
  // Empties the list on failure, so a caller never sees the changes of half a file.
  auto fail = [&](int line, std::string what) {
    changes->clear();
    problem->line = line;
    problem->what = std::move(what);
    return false;
  };

  // Split into logical lines: a hex list continues on the next line after a trailing backslash.
  std::vector<std::string> lines;
  // The physical line on which each logical line starts; an error inside a continued hex list is
  // reported there.
  std::vector<int> numbers;
  int number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Tests the line as joined so far, so a list can run over many lines. Requiring "=hex" leaves
    // other lines that end in a backslash alone.
    if (!lines.empty() && !lines.back().empty() && lines.back().back() == '\\' &&
        lines.back().find("=hex") != std::string::npos) {
      lines.back().pop_back();
      size_t first = line.find_first_not_of(" \t");
      if (first != std::string::npos) lines.back() += line.substr(first);
      continue;
    }
    lines.push_back(std::move(line));
    numbers.push_back(number);
  }
  if (lines.empty() || (lines[0] != "REGEDIT4" && lines[0] != "\xEF\xBB\xBFREGEDIT4"))
    return fail(1, "the text does not start with REGEDIT4");

  bool haveKey = false;
  RegistryKeyName current;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    int at = numbers[i];
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';') continue;
    if (line[first] == '[') {
      // The last bracket closes the line, so a key name may itself contain ]. Whatever follows it
      // is ignored.
      size_t close = line.rfind(']');
      if (close == std::string::npos || close < first)
        return fail(at, "a key line needs its closing ]");
      std::string inner = line.substr(first + 1, close - first - 1);
      bool remove = !inner.empty() && inner[0] == '-';
      if (remove) inner.erase(0, 1);
      std::string error;
      if (!ParseRegistryKeyName(inner, &current, &error)) return fail(at, error);
      RegistryTextChange c;
      c.kind = remove ? RegistryTextChange::kDeleteKey : RegistryTextChange::kKey;
      c.key = current;
      changes->push_back(std::move(c));
      // After a [-KEY] line there is no key to put values in, so value lines are refused until the
      // next plain key line.
      haveKey = !remove;
      continue;
    }
    if (!haveKey) return fail(at, "a value line before any key line");
    RegistryTextChange c;
    c.kind = RegistryTextChange::kValue;
    c.key = current;
    size_t p = first;
    if (line[p] == '@') {
      ++p;
    } else if (line[p] == '"') {
      if (!ReadQuoted(line, &p, &c.name)) return fail(at, "a value name without its closing quote");
    } else {
      return fail(at, "expected \"name\"=, @= or [key]");
    }
    // No blanks are accepted around the equals sign.
    if (p >= line.size() || line[p] != '=') return fail(at, "expected = after the value name");
    std::string what;
    if (!ParseValue(std::string_view(line).substr(p + 1), &c, &what)) return fail(at, what);
    changes->push_back(std::move(c));
  }
  return true;
}

// Writes a key's values before its subkeys, and parents before children. `fullName` goes into the
// key lines as given, so it must begin with a root name for the text to be read back. After a
// failure *text holds what was written up to then.
LONG ExportRegistryText(HKEY key, const std::string& fullName, std::string* text,
                        std::string* failedAt) {
  struct Walk {
    std::string* out;
    std::string* failedAt;
    // A line break in a key or value name would split its line, and the text would no longer
    // read back; such a name is refused rather than written into a text import cannot take.
    LONG Unwritable(const std::string& what) {
      *failedAt = what + " (a name holding a line break cannot be written in the text form)";
      return ERROR_INVALID_DATA;
    }
    LONG Key(HKEY key, const std::string& name) {
      if (name.find('\n') != std::string::npos) return Unwritable(name);
      *out += "[" + name + "]\r\n";
      for (DWORD i = 0;; ++i) {
        std::string value, data;
        DWORD type = 0;
        LONG rc = RegEnumValue(key, i, &value, &type, &data);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return (*failedAt = name, rc);
        if (value.find('\n') != std::string::npos) return Unwritable(name + " " + Quote(value));
        *out += RegistryValueLine(value, type, data) + "\r\n";
      }
      *out += "\r\n";
      std::vector<std::string> names;
      if (LONG rc = RegEnumKeyNames(key, &names)) return (*failedAt = name, rc);
      for (const std::string& sub : names) {
        HKEY child = 0;
        if (LONG rc = RegOpenKeyEx(key, sub, 0, KEY_READ, &child))
          return (*failedAt = name + "\\" + sub, rc);
        LONG rc = Key(child, name + "\\" + sub);
        // Closed before the result is looked at, so a failure deep in the tree leaves no handle
        // open on the way up.
        RegCloseKey(child);
        if (rc) return rc;
      }
      return ERROR_SUCCESS;
    }
  } walk{text, failedAt};
  *text = "REGEDIT4\r\n\r\n";
  return walk.Key(key, fullName);
}

// Deletes children first, because the store refuses to delete a key that has subkeys. The names
// are collected beforehand, so deletions cannot shift the enumeration. It stops at the first
// failure, with earlier deletions done; a surrounding transaction is what makes it all or nothing.
LONG DeleteRegistryKeyTree(HKEY parent, const std::string& path) {
  HKEY key = 0;
  LONG rc = RegOpenKeyEx(parent, path, 0, KEY_READ, &key);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::string> names;
  rc = RegEnumKeyNames(key, &names);
  for (size_t i = 0; rc == ERROR_SUCCESS && i < names.size(); ++i)
    rc = DeleteRegistryKeyTree(key, names[i]);
  RegCloseKey(key);
  return rc != ERROR_SUCCESS ? rc : RegDeleteKey(parent, path);
}

LONG ApplyRegistryText(const std::vector<RegistryTextChange>& changes, std::string* failedAt) {
  // One transaction for the whole text: an import that fails at a change, or is killed, leaves
  // the registry as it was instead of with the first keys of the file.
  RegistryTransaction transaction;
  if (LONG rc = transaction.Began()) {
    *failedAt = "the start of the import";
    return rc;
  }
  // The key of the latest kKey change, which value changes write to. The parser lets no value line
  // through without a key line before it, so a parsed list never reaches a value with this still
  // 0.
  HKEY open = 0;
  std::string openName;
  auto closeOpen = [&] {
    if (open) RegCloseKey(open);
    open = 0;
  };
  for (const RegistryTextChange& c : changes) {
    LONG rc = ERROR_SUCCESS;
    switch (c.kind) {
      case RegistryTextChange::kDeleteKey:
        // An empty path is a root, which cannot be deleted; refusing here also spares its subkeys.
        rc = c.key.path.empty() ? static_cast<LONG>(ERROR_ACCESS_DENIED)
                                : DeleteRegistryKeyTree(c.key.root, c.key.path);
        // A key that is already gone counts as deleted, so the same text can be imported twice.
        // Missing values below are treated alike.
        if (rc == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) rc = ERROR_SUCCESS;
        if (rc) *failedAt = c.key.Full();
        break;
      case RegistryTextChange::kKey:
        closeOpen();
        rc = RegCreateKeyEx(c.key.root, c.key.path, KEY_ALL_ACCESS, &open);
        openName = c.key.Full();
        if (rc) *failedAt = openName;
        break;
      case RegistryTextChange::kValue:
        rc = RegSetValueEx(open, c.name, c.type, c.data);
        if (rc) *failedAt = openName + " " + (c.name.empty() ? "@" : Quote(c.name));
        break;
      case RegistryTextChange::kDeleteValue:
        rc = RegDeleteValue(open, c.name);
        if (rc == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) rc = ERROR_SUCCESS;
        if (rc) *failedAt = openName + " " + Quote(c.name);
        break;
    }
    if (rc) {
      // Returning without Commit lets the transaction's destructor roll back the changes already
      // made.
      closeOpen();
      return rc;
    }
  }
  // The key opened last may have been deleted by a later [-KEY] line, and its handle then
  // refuses; a flush through a root makes the whole store durable just the same.
  closeOpen();
  if (LONG rc = transaction.Commit()) {
    *failedAt = "the commit";
    return rc;
  }
  // Comes after Commit because a flush covers committed changes. If it fails, the error is
  // returned although the import is already stored.
  LONG rc = RegFlushKey(HKEY_LOCAL_MACHINE);
  if (rc) *failedAt = "the flush";
  return rc;
}

}  // namespace vantrell::platform
