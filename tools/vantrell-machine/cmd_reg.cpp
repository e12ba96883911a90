// vantrell-machine reg: the machine's registry from the command line. The text form of export and
// import is described in platform/RegistryText.h; import reads and checks the whole file before it
// changes anything.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Command.h"
#include "platform/Files.h"
#include "platform/RegistryStore.h"
#include "platform/RegistryText.h"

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
    "HKEY_LOCAL_MACHINE (HKLM), HKEY_USERS (HKU), HKEY_CURRENT_CONFIG (HKCC), HKEY_DYN_DATA "
    "(HKDD).\n"
    "NAME @ is the key's default value. TYPE is REG_SZ, REG_EXPAND_SZ, REG_DWORD (decimal or 0x "
    "hex)\n"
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

using KeyName = RegistryKeyName;

// FILE is a machine path like every other path the tools take (C:\\x.reg; a host path is the
// same file on Z:), so export and import go through the machine's files, not the host's.
std::string ReadTextFile(const std::string& path) {
  UniqueHandle file(CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
  if (!file) throw RegFailure("cannot open " + path + ": " + SysErrorMessage(GetLastError()));
  std::string text;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &got))
      throw RegFailure("cannot read " + path + ": " + SysErrorMessage(GetLastError()));
    if (got == 0) return text;
    text.append(buffer, got);
  }
}

void WriteTextFile(const std::string& path, const std::string& text) {
  UniqueHandle file(CreateFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS));
  if (!file) throw RegFailure("cannot write " + path + ": " + SysErrorMessage(GetLastError()));
  DWORD written = 0;
  if (!WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written) ||
      written != text.size()) {
    // Half an export would import as if it were whole; leave none.
    const DWORD code = GetLastError();
    file.Reset();
    DeleteFile(path);
    throw RegFailure("cannot write " + path + ": " +
                     (code ? SysErrorMessage(code) : std::string("the disk is full")));
  }
}

KeyName KeyArgument(const std::string& text) {
  KeyName key;
  std::string error;
  if (!ParseRegistryKeyName(text, &key, &error)) throw UsageError{error};
  return key;
}

std::string DwordBytes(uint32_t v) {
  return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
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
    std::string line = RegistryValueLine(value, type, data);
    for (size_t p; (p = line.find("\r\n")) != std::string::npos;) line.erase(p, 1);
    std::cout << line << "\n";
  }
  std::vector<std::string> names;
  if (LONG rc = RegEnumKeyNames(key.Get(), &names))
    Fail("cannot list the keys of " + name.Full(), rc);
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
    // Decimal, or hexadecimal after 0x; a leading zero is not octal here ("010" is ten).
    size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool hex = text.size() > sign + 2 && text[sign] == '0' &&
               (text[sign + 1] == 'x' || text[sign + 1] == 'X');
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    bool digitFirst = text.size() > sign && std::isdigit(static_cast<unsigned char>(text[sign]));
    if (!digitFirst || *end != '\0' || errno || v < INT32_MIN || v > UINT32_MAX)
      throw UsageError{"\"" + text + "\" is not a 32-bit number"};
    regType = REG_DWORD;
    data = DwordBytes(static_cast<uint32_t>(v));
  } else if (type == "REG_BINARY") {
    regType = REG_BINARY;
    if (!ParseRegistryHexBytes(text, &data))
      throw UsageError{"\"" + text + "\" is not a list of hex bytes"};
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
    if (LONG rc = RegFlushKey(key.Get())) Fail("cannot flush the registry", rc);
    return kExitOk;
  }
  if (name.path.empty()) throw UsageError{"a root cannot be deleted"};
  if (LONG rc = DeleteRegistryKeyTree(name.root, name.path))
    Fail("cannot delete " + name.Full(), rc);
  if (LONG rc = RegFlushKey(name.root)) Fail("cannot flush the registry", rc);
  return kExitOk;
}

int Export(const std::vector<std::string>& args) {
  Expect(args, 3, 3);
  KeyName name = KeyArgument(args[1]);
  Key key;
  if (LONG rc = RegOpenKeyEx(name.root, name.path, 0, KEY_READ, key.Out()))
    Fail("cannot open " + name.Full(), rc);
  std::string text, failedAt;
  if (LONG rc = ExportRegistryText(key.Get(), name.Full(), &text, &failedAt))
    Fail("cannot read " + failedAt, rc);
  if (args[2] == "-") {
    std::cout << text;
    return kExitOk;
  }
  WriteTextFile(args[2], text);
  return kExitOk;
}

int Import(const std::vector<std::string>& args) {
  Expect(args, 2, 2);
  std::string source = args[1] == "-" ? "standard input" : args[1];
  std::string text;
  if (args[1] == "-") {
    std::stringstream in;
    in << std::cin.rdbuf();
    text = in.str();
  } else {
    text = ReadTextFile(args[1]);
  }
  std::vector<RegistryTextChange> changes;
  RegistryTextProblem problem;
  if (!ParseRegistryText(text, &changes, &problem))
    throw RegFailure(source + " line " + std::to_string(problem.line) + ": " + problem.what);
  std::string failedAt;
  if (LONG rc = ApplyRegistryText(changes, &failedAt)) Fail("cannot import " + failedAt, rc);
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

const CommandRegistration regRegistration(
    {"reg", kUsage, "queries and changes the registry; REGEDIT4 export and import", RunReg});

}  // namespace
}  // namespace vantrell::machinetool
