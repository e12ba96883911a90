/*
 * Reads the description in one pass over its lines, filling a version block spec and a resource
 * list of the types that BuildVersionBlock and BuildResourceSection take. The current section, the
 * open string table and whether a translation was given carry over from line to line and decide
 * how each NAME=value is read. Resource files are loaded as their lines are met. The first error
 * raises, so a caller gets a complete description or none; default translations are added only
 * after the last line.
 */
#include "platform/ResourceDescription.h"

#include <cctype>

namespace vantrell::platform {

namespace {

// Drops control bytes as well as blanks, which also removes the CR of a CR LF line end. The
// unsigned cast keeps bytes from 0x80 up from comparing as negative and being cut.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Base 0 lets the prefix choose the radix: "0x3F" is 63, "010" is 8. Trailing characters, as in
// "12abc", and conversion failures both end in the error that carries `where`.
uint32_t Number(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    const unsigned long v = std::stoul(text, &used, 0);
    if (used == text.size() && v <= 0xFFFFFFFFul) return static_cast<uint32_t>(v);
  } catch (const std::exception&) {
  }
  throw ResourceDescriptionError(where + ": not a number: " + text);
}

// Passing this check means that "0x" plus the name fits 32 bits and converts without error in
// Number.
bool IsTableName(const std::string& name) {
  if (name.size() != 8) return false;
  for (char c : name)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

ResourceDescription ParseResourceDescription(const std::string& text, const std::string& descPath,
                                             const std::string& base,
                                             const ResourceFileReader& readFile) {
  ResourceDescription d;
  std::string section;
  VersionStringTable* table = nullptr;
  bool translationsGiven = false;
  size_t lineNo = 0, pos = 0;
  // A last line without a line end is still read: `end` becomes the text size and `pos` then moves
  // one past it, which stops the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    const std::string where = descPath + ":" + std::to_string(lineNo);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') throw ResourceDescriptionError(where + ": bad section line");
      section = Trim(line.substr(1, line.size() - 2));
      // Must be cleared at each section line, or entries of a later section would land in the
      // previous string table.
      table = nullptr;
      const std::string up = Upper(section);
      if (up == "VERSION") {
        d.hasVersion = true;
      } else if (up.rfind("STRINGFILEINFO ", 0) == 0) {
        // 15 is the length of "STRINGFILEINFO " with its blank; the offset found in the uppercased
        // copy also holds in `section`, since Upper keeps the length.
        const std::string name = Upper(Trim(section.substr(15)));
        if (!IsTableName(name))
          throw ResourceDescriptionError(where + ": table name must be 8 hex digits");
        d.hasVersion = true;
        d.version.stringTables.push_back({name, {}});
        // Points into the vector, so it holds only until the next push_back there; that happens
        // only on a section line, which sets the pointer anew.
        table = &d.version.stringTables.back();
      } else if (up != "RESOURCES") {
        throw ResourceDescriptionError(where + ": unknown section [" + section + "]");
      }
      continue;
    }
    // Splits at the first '=', so a value may contain more of them.
    const size_t eq = line.find('=');
    if (eq == std::string::npos || section.empty())
      throw ResourceDescriptionError(where + ": expected NAME=value");
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    const std::string up = Upper(section);
    if (table) {
      // Keys keep their case, order and duplicates.
      table->values.emplace_back(key, value);
    } else if (up == "VERSION") {
      const std::string k = Upper(key);
      VersionBlockSpec& v = d.version;
      if (k == "FILEVERSION" || k == "PRODUCTVERSION") {
        uint64_t n = 0;
        if (!ParseVersionNumber(value, n))
          throw ResourceDescriptionError(where + ": bad version " + value);
        (k == "FILEVERSION" ? v.fileVersion : v.productVersion) = n;
      } else if (k == "FILEOS") {
        v.fileOS = Number(value, where);
      } else if (k == "FILETYPE") {
        v.fileType = Number(value, where);
      } else if (k == "FILESUBTYPE") {
        v.fileSubType = Number(value, where);
      } else if (k == "FILEFLAGS") {
        v.fileFlags = Number(value, where);
      } else if (k == "FILEFLAGSMASK") {
        v.fileFlagsMask = Number(value, where);
      } else if (k == "TRANSLATION") {
        // Set even for an empty value, so "Translation=" suppresses the defaults taken from the
        // string tables.
        translationsGiven = true;
        size_t p = 0;
        while (p < value.size()) {
          const size_t sp = value.find(' ', p);
          const std::string item = value.substr(p, sp == std::string::npos ? sp : sp - p);
          p = sp == std::string::npos ? value.size() : sp + 1;
          if (item.empty()) continue;
          if (!IsTableName(item))
            throw ResourceDescriptionError(where + ": translation must be 8 hex digits");
          const uint32_t n = Number("0x" + item, where);
          // Swaps the halves so that the language word comes first in the little-endian block:
          // 040904E4 is stored as 0x04E40409, bytes 09 04 E4 04.
          v.translations.push_back((n >> 16) | (n & 0xFFFF) << 16);
        }
      } else {
        throw ResourceDescriptionError(where + ": unknown version key " + key);
      }
    } else {  // [Resources]
      const size_t sp = value.find(' ');
      const std::string kind = Upper(value.substr(0, sp));
      // Only the first blank separates kind and file, so file names may contain blanks; without
      // one the file stays empty and is refused below.
      const std::string file = sp == std::string::npos ? std::string() : Trim(value.substr(sp));
      ResourceType type;
      if (kind == "BITMAP") {
        type = ResourceType::Bitmap;
      } else if (kind == "ICON") {
        type = ResourceType::Icon;
      } else if (kind == "DATA") {
        type = ResourceType::Data;
      } else {
        throw ResourceDescriptionError(where + ": kind must be bitmap, icon or data");
      }
      if (file.empty() || key.empty())
        throw ResourceDescriptionError(where + ": expected NAME=KIND FILE");
      const std::string path = file[0] == '/' ? file : base + "/" + file;
      d.resources.push_back({static_cast<uint16_t>(type), key, readFile(path)});
    }
  }
  // Waits until all lines are read, because string tables may follow the [Version] section.
  if (!translationsGiven)
    for (const VersionStringTable& t : d.version.stringTables) {
      const uint32_t n = Number("0x" + t.name, descPath);
      d.version.translations.push_back((n >> 16) | (n & 0xFFFF) << 16);
    }
  return d;
}

}  // namespace vantrell::platform
