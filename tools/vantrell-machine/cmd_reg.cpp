// vantrell-machine reg: the machine's registry from the command line, and its REGEDIT4 text form.
//
// Text form (what export writes and import reads):
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\Software\Demo]
//   "Name"="text with \\ and \" escaped"
//   @="the default value"
//   "Count"=dword:0000002a
//   "Data"=hex:01,02,ff
//   "Path"=hex(2):25,50,25         (any other type: hex(TYPE):bytes)
//   "Gone"=-                       (import only: deletes the value)
//   [-HKEY_LOCAL_MACHINE\Old]      (import only: deletes the key and its tree)
//
// Strings are the bytes as stored. A string holding a line break or a zero byte cannot be written
// between quotes, so it is exported as hex(1), which imports back to the same bytes. Long hex
// lines are continued with a backslash at the end of the line. Lines starting with ';' are
// comments. Import reads and checks the whole file before it changes anything.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Command.h"
#include "platform/RegistryStore.h"

namespace vantrell::machinetool {
namespace {

using namespace platform;

constexpr const char* kUsage =
    "reg query KEY\n"
    "  vantrell-machine reg set KEY NAME TYPE VALUE\n"
    "  vantrell-machine reg delete KEY [NAME]\n"
    "  vantrell-machine reg export KEY FILE\n"
    "  vantrell-machine reg import FILE\n"
    "  vantrell-machine reg readonly KEY on|off\n"
    "KEY is ROOT\\path with ROOT one of HKEY_CLASSES_ROOT (HKCR), HKEY_CURRENT_USER (HKCU),\n"
    "HKEY_LOCAL_MACHINE (HKLM), HKEY_USERS (HKU), HKEY_CURRENT_CONFIG (HKCC), HKEY_DYN_DATA (HKDD).\n"
    "NAME @ is the key's default value. TYPE is REG_SZ, REG_EXPAND_SZ, REG_DWORD (decimal or 0x hex)\n"
    "or REG_BINARY (hex bytes, commas optional). FILE - is standard output / input";

// A failure of the registry, worded for the user.
struct RegFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& what, LONG code) {
  std::string problem = RegistryProblem();
  if (!problem.empty()) throw RegFailure(what + ": " + problem);
  throw RegFailure(what + ": " + SysErrorMessage(static_cast<DWORD>(code)) + " (error " +
                   std::to_string(code) + ")");
}

// An open key, closed at the end of the scope.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* Out() { return &h_; }
  HKEY Get() const { return h_; }

 private:
  HKEY h_ = 0;
};

struct KeyName {
  HKEY root = 0;
  std::string path;  // below the root, without leading or trailing backslash

  std::string Full() const {
    return RegistryRootName(root) + (path.empty() ? "" : "\\" + path);
  }
};

// Parses "HKLM\Software\X"; nullopt-like failure through `error`.
bool ParseKeyName(const std::string& text, KeyName* out, std::string* error) {
  size_t slash = text.find('\\');
  std::string rootName = text.substr(0, slash);
  out->root = RegistryRootFromName(rootName);
  if (out->root == 0) {
    *error = "\"" + rootName + "\" is not a registry root (HKLM, HKCU, HKEY_LOCAL_MACHINE, ...)";
    return false;
  }
  out->path = slash == std::string::npos ? "" : text.substr(slash + 1);
  while (!out->path.empty() && out->path.back() == '\\') out->path.pop_back();
  return true;
}

KeyName KeyArgument(const std::string& text) {
  KeyName key;
  std::string error;
  if (!ParseKeyName(text, &key, &error)) throw UsageError{error};
  return key;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (i) out += ',';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

uint32_t DwordOf(const std::string& data) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < data.size(); ++i)
    v |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  return v;
}

std::string DwordBytes(uint32_t v) {
  return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
}

// One value line of the text form, wrapped with continuations when long.
std::string ValueLine(const std::string& name, DWORD type, const std::string& data) {
  std::string left = name.empty() ? "@" : Quote(name);
  bool plainText = type == REG_SZ && data.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
  if (plainText) return left + "=" + Quote(data);
  if (type == REG_DWORD && data.size() == 4) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08x", DwordOf(data));
    return left + "=dword:" + buffer;
  }
  std::string line = left + "=" + (type == REG_BINARY ? "hex:" : "hex(" + std::to_string(type) + "):");
  std::string hex = Hex(data);
  // Break after a comma once a line passes 76 columns, as the text form does.
  std::string out;
  size_t column = line.size();
  out = line;
  size_t start = 0;
  while (start < hex.size()) {
    size_t room = column < 76 ? (76 - column) / 3 : 0;
    if (room == 0) room = 1;
    size_t take = std::min(hex.size() - start, room * 3);
    out += hex.substr(start, take);
    start += take;
    if (start < hex.size()) {
      out += "\\\r\n  ";
      column = 2;
    }
  }
  return out;
}

void ExportKey(HKEY key, const std::string& fullName, std::ostream& out) {
  out << "[" << fullName << "]\r\n";
  for (DWORD i = 0;; ++i) {
    std::string name, data;
    DWORD type = 0;
    LONG rc = RegEnumValue(key, i, &name, &type, &data);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) Fail("cannot read the values of " + fullName, rc);
    out << ValueLine(name, type, data) << "\r\n";
  }
  out << "\r\n";
  std::vector<std::string> names;
  if (LONG rc = RegEnumKeyNames(key, &names)) Fail("cannot list the keys of " + fullName, rc);
  for (const std::string& sub : names) {
    Key child;
    if (LONG rc = RegOpenKeyEx(key, sub, 0, KEY_READ, child.Out()))
      Fail("cannot open " + fullName + "\\" + sub, rc);
    ExportKey(child.Get(), fullName + "\\" + sub, out);
  }
}

LONG DeleteTree(HKEY parent, const std::string& path) {
  {
    Key key;
    LONG rc = RegOpenKeyEx(parent, path, 0, KEY_READ, key.Out());
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<std::string> names;
    if ((rc = RegEnumKeyNames(key.Get(), &names))) return rc;
    for (const std::string& sub : names)
      if ((rc = DeleteTree(key.Get(), sub))) return rc;
  }
  return RegDeleteKey(parent, path);
}

// ---- import --------------------------------------------------------------------------------

struct Change {
  enum Kind { kKey, kDeleteKey, kValue, kDeleteValue } kind;
  KeyName key;
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};

class ImportError : public std::runtime_error {
 public:
  ImportError(const std::string& file, int line, const std::string& what)
      : std::runtime_error(file + " line " + std::to_string(line) + ": " + what) {}
};

// Reads "…" starting at text[pos] (a quote); answers the unescaped text and moves pos past it.
bool ReadQuoted(const std::string& text, size_t* pos, std::string* out) {
  out->clear();
  size_t i = *pos + 1;
  while (i < text.size()) {
    char c = text[i];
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
  return false;
}

bool ParseHexBytes(const std::string& text, std::string* out) {
  out->clear();
  std::string digits;
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2)
    *out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return true;
}

std::vector<Change> ParseImport(std::istream& in, const std::string& file) {
  std::vector<std::string> lines;
  std::vector<int> numbers;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A hex list continues on the next line after a trailing backslash.
    if (!lines.empty() && !lines.back().empty() && lines.back().back() == '\\' &&
        lines.back().find("=hex") != std::string::npos) {
      lines.back().pop_back();
      size_t start = line.find_first_not_of(" \t");
      lines.back() += start == std::string::npos ? "" : line.substr(start);
      continue;
    }
    lines.push_back(line);
    numbers.push_back(number);
  }
  if (lines.empty() || (lines[0] != "REGEDIT4" && lines[0] != "\xEF\xBB\xBFREGEDIT4"))
    throw ImportError(file, 1, "the file does not start with REGEDIT4");

  std::vector<Change> changes;
  bool haveKey = false;
  KeyName current;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& text = lines[i];
    int at = numbers[i];
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == ';') continue;
    if (text[first] == '[') {
      size_t close = text.rfind(']');
      if (close == std::string::npos || close < first)
        throw ImportError(file, at, "a key line needs its closing ]");
      std::string inner = text.substr(first + 1, close - first - 1);
      bool remove = !inner.empty() && inner[0] == '-';
      if (remove) inner.erase(0, 1);
      std::string error;
      if (!ParseKeyName(inner, &current, &error)) throw ImportError(file, at, error);
      changes.push_back({remove ? Change::kDeleteKey : Change::kKey, current, "", REG_NONE, ""});
      haveKey = !remove;
      continue;
    }
    if (!haveKey) throw ImportError(file, at, "a value line before any key line");
    Change c{Change::kValue, current, "", REG_NONE, ""};
    size_t pos = first;
    if (text[pos] == '@') {
      ++pos;
    } else if (text[pos] == '"') {
      if (!ReadQuoted(text, &pos, &c.name)) throw ImportError(file, at, "a value name without its closing quote");
    } else {
      throw ImportError(file, at, "expected \"name\"=, @= or [key]");
    }
    if (pos >= text.size() || text[pos] != '=') throw ImportError(file, at, "expected = after the value name");
    std::string rest = text.substr(pos + 1);
    if (rest == "-") {
      c.kind = Change::kDeleteValue;
    } else if (!rest.empty() && rest[0] == '"') {
      size_t q = 0;
      if (!ReadQuoted(rest, &q, &c.data) || q != rest.size())
        throw ImportError(file, at, "a string value must be one quoted text");
      c.type = REG_SZ;
    } else if (rest.rfind("dword:", 0) == 0) {
      std::string digits = rest.substr(6);
      if (digits.empty() || digits.size() > 8 ||
          digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw ImportError(file, at, "dword: needs one to eight hexadecimal digits");
      c.type = REG_DWORD;
      c.data = DwordBytes(static_cast<uint32_t>(std::stoul(digits, nullptr, 16)));
    } else if (rest.rfind("hex", 0) == 0) {
      size_t colon = rest.find(':');
      if (colon == std::string::npos) throw ImportError(file, at, "hex values need a colon");
      std::string kind = rest.substr(3, colon - 3);
      if (kind.empty()) {
        c.type = REG_BINARY;
      } else {
        if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')' ||
            kind.find_first_not_of("0123456789abcdefABCDEF", 1) != kind.size() - 1)
          throw ImportError(file, at, "hex(TYPE): needs a hexadecimal type number");
        c.type = static_cast<DWORD>(std::stoul(kind.substr(1, kind.size() - 2), nullptr, 16));
      }
      if (!ParseHexBytes(rest.substr(colon + 1), &c.data))
        throw ImportError(file, at, "hex bytes must be pairs of hexadecimal digits");
      if (c.type == REG_DWORD && c.data.size() != 4)
        throw ImportError(file, at, "a hex(4) value needs exactly four bytes");
    } else {
      throw ImportError(file, at, "unknown value form (expected \"text\", dword:, hex: or -)");
    }
    changes.push_back(c);
  }
  return changes;
}

void Apply(const std::vector<Change>& changes) {
  Key open;
  std::string openName;
  for (const Change& c : changes) {
    switch (c.kind) {
      case Change::kDeleteKey: {
        if (c.key.path.empty()) throw RegFailure("a root cannot be deleted: " + c.key.Full());
        LONG rc = DeleteTree(c.key.root, c.key.path);
        if (rc != ERROR_SUCCESS && rc != static_cast<LONG>(ERROR_FILE_NOT_FOUND))
          Fail("cannot delete " + c.key.Full(), rc);
        break;
      }
      case Change::kKey: {
        Key next;
        if (LONG rc = RegCreateKeyEx(c.key.root, c.key.path, KEY_ALL_ACCESS, next.Out()))
          Fail("cannot create " + c.key.Full(), rc);
        std::swap(*open.Out(), *next.Out());
        openName = c.key.Full();
        break;
      }
      case Change::kValue:
        if (LONG rc = RegSetValueEx(open.Get(), c.name, c.type, c.data))
          Fail("cannot set " + openName + " " + (c.name.empty() ? "@" : Quote(c.name)), rc);
        break;
      case Change::kDeleteValue: {
        LONG rc = RegDeleteValue(open.Get(), c.name);
        if (rc != ERROR_SUCCESS && rc != static_cast<LONG>(ERROR_FILE_NOT_FOUND))
          Fail("cannot delete " + openName + " " + Quote(c.name), rc);
        break;
      }
    }
  }
  if (open.Get()) {
    if (LONG rc = RegFlushKey(open.Get())) Fail("cannot flush the registry", rc);
  }
}

// ---- the subcommands ------------------------------------------------------------------------

void Expect(const std::vector<std::string>& args, size_t least, size_t most) {
  if (args.size() < least || args.size() > most)
    throw UsageError{"wrong number of arguments for reg " + args[0]};
}

int Query(const std::vector<std::string>& args) {
  Expect(args, 2, 2);
  KeyName name = KeyArgument(args[1]);
  Key key;
  if (LONG rc = RegOpenKeyEx(name.root, name.path, 0, KEY_READ, key.Out()))
    Fail("cannot open " + name.Full(), rc);
  std::cout << "[" << name.Full() << "]\n";
  for (DWORD i = 0;; ++i) {
    std::string value, data;
    DWORD type = 0;
    LONG rc = RegEnumValue(key.Get(), i, &value, &type, &data);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc) Fail("cannot read the values of " + name.Full(), rc);
    std::string line = ValueLine(value, type, data);
    for (size_t p; (p = line.find("\r\n")) != std::string::npos;) line.erase(p, 1);
    std::cout << line << "\n";
  }
  std::vector<std::string> names;
  if (LONG rc = RegEnumKeyNames(key.Get(), &names)) Fail("cannot list the keys of " + name.Full(), rc);
  for (const std::string& sub : names) std::cout << sub << "\\\n";
  return kExitOk;
}

int Set(const std::vector<std::string>& args) {
  Expect(args, 5, 5);
  KeyName name = KeyArgument(args[1]);
  std::string valueName = args[2] == "@" ? "" : args[2];
  const std::string& type = args[3];
  const std::string& text = args[4];
  DWORD regType;
  std::string data;
  if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
    regType = type == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
    data = text;
  } else if (type == "REG_DWORD") {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno || v < INT32_MIN || v > UINT32_MAX)
      throw UsageError{"\"" + text + "\" is not a 32-bit number"};
    regType = REG_DWORD;
    data = DwordBytes(static_cast<uint32_t>(v));
  } else if (type == "REG_BINARY") {
    regType = REG_BINARY;
    if (!ParseHexBytes(text, &data)) throw UsageError{"\"" + text + "\" is not a list of hex bytes"};
  } else {
    throw UsageError{"unknown TYPE \"" + type + "\""};
  }
  Key key;
  if (LONG rc = RegCreateKeyEx(name.root, name.path, KEY_ALL_ACCESS, key.Out()))
    Fail("cannot open " + name.Full(), rc);
  if (LONG rc = RegSetValueEx(key.Get(), valueName, regType, data))
    Fail("cannot set " + name.Full() + " " + args[2], rc);
  if (LONG rc = RegFlushKey(key.Get())) Fail("cannot flush the registry", rc);
  return kExitOk;
}

int Delete(const std::vector<std::string>& args) {
  Expect(args, 2, 3);
  KeyName name = KeyArgument(args[1]);
  if (args.size() == 3) {
    Key key;
    if (LONG rc = RegOpenKeyEx(name.root, name.path, 0, KEY_ALL_ACCESS, key.Out()))
      Fail("cannot open " + name.Full(), rc);
    std::string valueName = args[2] == "@" ? "" : args[2];
    if (LONG rc = RegDeleteValue(key.Get(), valueName))
      Fail("cannot delete " + name.Full() + " " + args[2], rc);
    RegFlushKey(key.Get());
    return kExitOk;
  }
  if (name.path.empty()) throw UsageError{"a root cannot be deleted"};
  if (LONG rc = DeleteTree(name.root, name.path)) Fail("cannot delete " + name.Full(), rc);
  RegFlushKey(name.root);
  return kExitOk;
}

int Export(const std::vector<std::string>& args) {
  Expect(args, 3, 3);
  KeyName name = KeyArgument(args[1]);
  Key key;
  if (LONG rc = RegOpenKeyEx(name.root, name.path, 0, KEY_READ, key.Out()))
    Fail("cannot open " + name.Full(), rc);
  std::ostringstream text;
  text << "REGEDIT4\r\n\r\n";
  ExportKey(key.Get(), name.Full(), text);
  if (args[2] == "-") {
    std::cout << text.str();
    return kExitOk;
  }
  std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
  out << text.str();
  out.close();
  if (!out) throw RegFailure("cannot write " + args[2]);
  return kExitOk;
}

int Import(const std::vector<std::string>& args) {
  Expect(args, 2, 2);
  std::vector<Change> changes;
  if (args[1] == "-") {
    changes = ParseImport(std::cin, "standard input");
  } else {
    std::ifstream in(args[1], std::ios::binary);
    if (!in) throw RegFailure("cannot open " + args[1]);
    changes = ParseImport(in, args[1]);
  }
  Apply(changes);
  return kExitOk;
}

int ReadOnly(const std::vector<std::string>& args) {
  Expect(args, 3, 3);
  KeyName name = KeyArgument(args[1]);
  if (args[2] != "on" && args[2] != "off") throw UsageError{"say on or off"};
  if (LONG rc = RegSetKeyReadOnly(name.root, name.path, args[2] == "on"))
    Fail("cannot mark " + name.Full(), rc);
  return kExitOk;
}

int RunReg(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"reg needs a subcommand"};
  const std::string& sub = args[0];
  if (sub == "query") return Query(args);
  if (sub == "set") return Set(args);
  if (sub == "delete") return Delete(args);
  if (sub == "export") return Export(args);
  if (sub == "import") return Import(args);
  if (sub == "readonly") return ReadOnly(args);
  throw UsageError{"unknown subcommand \"" + sub + "\""};
}

const CommandRegistration regRegistration({"reg", kUsage,
                                           "queries and changes the registry; REGEDIT4 export and import",
                                           RunReg});

}  // namespace
}  // namespace vantrell::machinetool
