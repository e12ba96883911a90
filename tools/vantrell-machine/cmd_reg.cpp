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
#include "common/ToolFiles.h"
#include "platform/Files.h"
#include "platform/RegistryStore.h"
#include "platform/RegistryText.h"

namespace vantrell::machinetool {
namespace {

using namespace platform;

constexpr const char* kHelpText =
    "KEY is ROOT\\path with ROOT one of HKEY_CLASSES_ROOT (HKCR), HKEY_CURRENT_USER (HKCU),\n"
    "HKEY_LOCAL_MACHINE (HKLM), HKEY_USERS (HKU), HKEY_CURRENT_CONFIG (HKCC), HKEY_DYN_DATA\n"
    "(HKDD). NAME @ is the key's default value. TYPE is REG_SZ, REG_EXPAND_SZ, REG_DWORD (decimal\n"
    "or 0x hex) or REG_BINARY (hex bytes, commas optional). FILE - is standard output / input.";

// A failure of the registry, worded for the user.
struct RegFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The registry's own account of a problem, when there is one, replaces the text for the code.
// Otherwise the message carries both the system's wording and the number, ending for example in
// "(error 2)" for a key that is not found. Since it does not return, callers go on after the check
// as if the call had succeeded.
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
    // 0 means that no key was opened, so leaving the scope after a failed open closes nothing.
    if (h_) RegCloseKey(h_);
  }
  // A copy would close the same handle a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // For the open and create calls to fill in. Use it for one open per object: a second would
  // overwrite the handle without closing the first.
  HKEY* Out() { return &h_; }
  HKEY Get() const { return h_; }

 private:
  HKEY h_ = 0;
};

using KeyName = RegistryKeyName;

// Turns the parser's complaint into a usage error. The commands call it first, so a malformed KEY
// is refused before they open or change a key.
KeyName KeyArgument(const std::string& text) {
  KeyName key;
  std::string error;
  if (!ParseRegistryKeyName(text, &key, &error)) throw UsageError(error);
  return key;
}

// Lowest byte first, the order in which REG_DWORD data is stored, whatever the host's own order:
// 0x12345678 becomes 78 56 34 12. The braces build the string from four characters, so zero bytes
// count and the length is 4 for every value.
std::string DwordBytes(uint32_t v) {
  return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
}

// ---- the subcommands ------------------------------------------------------------------------

// The words of the reg commands; only the command the line names reads them.
struct Words {
  // Words that the line does not give stay empty, and Delete depends on that to tell a key from a
  // value.
  std::string key, name, type, value, file, state;
} words;

// Prints the key's own values and then the names of its direct subkeys, without descending into
// them. Lines go out as they are read, so a failure midway leaves the earlier ones printed.
int Query() {
  KeyName name = KeyArgument(words.key);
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
    // The line may hold CR LF breaks inside it. Erasing one character at the match drops the CR
    // and keeps the LF, and the search starts again until no pair is left.
    for (size_t p; (p = line.find("\r\n")) != std::string::npos;) line.erase(p, 1);
    std::cout << line << "\n";
  }
  std::vector<std::string> names;
  if (LONG rc = RegEnumKeyNames(key.Get(), &names))
    Fail("cannot list the keys of " + name.Full(), rc);
  // The trailing backslash tells subkeys from the value lines above.
  for (const std::string& sub : names) std::cout << sub << "\\\n";
  return kExitOk;
}

// TYPE and VALUE are checked and converted before the key is created, so a wrong argument does not
// leave a new empty key behind. The type names are compared exactly, in capitals.
int Set() {
  KeyName name = KeyArgument(words.key);
  // The registry calls know the default value by the empty name.
  std::string valueName = words.name == "@" ? "" : words.name;
  const std::string& type = words.type;
  const std::string& text = words.value;
  DWORD regType;
  std::string data;
  if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
    regType = type == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
    data = text;
  } else if (type == "REG_DWORD") {
    // Decimal, or hexadecimal after 0x; a leading zero is not octal here ("010" is ten).
    size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // Asks for at least one character after the prefix. A bare "0x" is therefore read as decimal,
    // stops at the "x" and is refused below.
    bool hex = text.size() > sign + 2 && text[sign] == '0' &&
               (text[sign + 1] == 'x' || text[sign + 1] == 'X');
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    // strtoll would skip leading blanks and accept text without digits as 0. Requiring a digit
    // right after the optional sign refuses " 5", "+" and the empty text.
    bool digitFirst = text.size() > sign && std::isdigit(static_cast<unsigned char>(text[sign]));
    // The range joins the signed and the unsigned 32-bit numbers, so -1 and 4294967295 are both
    // accepted and both stored as FF FF FF FF. errno, cleared above, catches numbers too large
    // even for long long.
    if (!digitFirst || *end != '\0' || errno || v < INT32_MIN || v > UINT32_MAX)
      throw UsageError("\"" + text + "\" is not a 32-bit number");
    regType = REG_DWORD;
    data = DwordBytes(static_cast<uint32_t>(v));
  } else if (type == "REG_BINARY") {
    regType = REG_BINARY;
    if (!ParseRegistryHexBytes(text, &data))
      throw UsageError("\"" + text + "\" is not a list of hex bytes");
  } else {
    throw UsageError("unknown TYPE \"" + type + "\"");
  }
  Key key;
  if (LONG rc = RegCreateKeyEx(name.root, name.path, KEY_ALL_ACCESS, key.Out()))
    Fail("cannot open " + name.Full(), rc);
  if (LONG rc = RegSetValueEx(key.Get(), valueName, regType, data))
    Fail("cannot set " + name.Full() + " " + words.name, rc);
  // Success is reported only once the change has been flushed.
  if (LONG rc = RegFlushKey(key.Get())) Fail("cannot flush the registry", rc);
  return kExitOk;
}

// Whether NAME is empty decides between one value and the whole key with its subkeys. The default
// value therefore has to be named as @.
int Delete() {
  KeyName name = KeyArgument(words.key);
  if (!words.name.empty()) {
    Key key;
    if (LONG rc = RegOpenKeyEx(name.root, name.path, 0, KEY_ALL_ACCESS, key.Out()))
      Fail("cannot open " + name.Full(), rc);
    std::string valueName = words.name == "@" ? "" : words.name;
    if (LONG rc = RegDeleteValue(key.Get(), valueName))
      Fail("cannot delete " + name.Full() + " " + words.name, rc);
    if (LONG rc = RegFlushKey(key.Get())) Fail("cannot flush the registry", rc);
    return kExitOk;
  }
  // Applies to deleting a key only: a value that sits directly in a root is handled by the branch
  // above.
  if (name.path.empty()) throw UsageError("a root cannot be deleted");
  if (LONG rc = DeleteRegistryKeyTree(name.root, name.path))
    Fail("cannot delete " + name.Full(), rc);
  // No handle to the deleted key exists here, so the flush goes through its root.
  if (LONG rc = RegFlushKey(name.root)) Fail("cannot flush the registry", rc);
  return kExitOk;
}

// The whole text is gathered before the output is written, so a key that cannot be read leaves
// FILE untouched. failedAt names the key where reading stopped, which is more exact than the key
// asked for.
int Export() {
  KeyName name = KeyArgument(words.key);
  Key key;
  if (LONG rc = RegOpenKeyEx(name.root, name.path, 0, KEY_READ, key.Out()))
    Fail("cannot open " + name.Full(), rc);
  std::string text, failedAt;
  if (LONG rc = ExportRegistryText(key.Get(), name.Full(), &text, &failedAt))
    Fail("cannot read " + failedAt, rc);
  // FILE is a machine path like every other path the tools take (C:\\x.reg; a host path is
  // the same file on Z:), so export and import go through the machine's files, not the host's.
  tools::WriteOutput(words.file, text);
  return kExitOk;
}

int Import() {
  const std::string source = words.file == "-" ? "standard input" : words.file;
  const std::string text = tools::ReadInput(words.file);
  std::vector<RegistryTextChange> changes;
  RegistryTextProblem problem;
  if (!ParseRegistryText(text, &changes, &problem))
    throw RegFailure(source + " line " + std::to_string(problem.line) + ": " + problem.what);
  std::string failedAt;
  if (LONG rc = ApplyRegistryText(changes, &failedAt)) Fail("cannot import " + failedAt, rc);
  return kExitOk;
}

int ReadOnly() {
  KeyName name = KeyArgument(words.key);
  // Only these two exact words pass. Without the test, the comparison below would take a mistyped
  // "On" for off and lift the mark.
  if (words.state != "on" && words.state != "off") throw UsageError("say on or off");
  if (LONG rc = RegSetKeyReadOnly(name.root, name.path, words.state == "on"))
    Fail("cannot mark " + name.Full(), rc);
  return kExitOk;
}

void Define(ToolCommandLine& line) {
  // reg has no work of its own, hence the null; the commands added under it do the work.
  CLI::App* reg =
      line.AddCommand("reg", "query and change the registry; REGEDIT4 export and import", nullptr);
  reg->footer(kHelpText);
  using tools::AddOptionalWord;
  using tools::AddWord;
  CLI::App* query = line.AddCommand(reg, "query", "print a key's values and subkeys", Query);
  AddWord(query, "KEY", words.key, "the key");
  CLI::App* set = line.AddCommand(reg, "set", "set a value, making the key if needed", Set);
  AddWord(set, "KEY", words.key, "the key");
  AddWord(set, "NAME", words.name, "the value's name (@ the default value)");
  AddWord(set, "TYPE", words.type, "REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_BINARY");
  AddWord(set, "VALUE", words.value, "the data");
  CLI::App* remove =
      line.AddCommand(reg, "delete", "delete a key with all below it, or a value", Delete);
  AddWord(remove, "KEY", words.key, "the key");
  // The one optional word: left out, words.name stays empty and Delete removes the key itself.
  AddOptionalWord(remove, "NAME", words.name, "the value to delete (@ the default value)");
  CLI::App* exportCommand = line.AddCommand(reg, "export", "write a key as REGEDIT4 text", Export);
  AddWord(exportCommand, "KEY", words.key, "the key");
  AddWord(exportCommand, "FILE", words.file, "the file to write (- standard output)");
  CLI::App* importCommand =
      line.AddCommand(reg, "import", "apply REGEDIT4 text, all of it or nothing", Import);
  AddWord(importCommand, "FILE", words.file, "the file to read (- standard input)");
  CLI::App* readOnly =
      line.AddCommand(reg, "readonly", "make a key refuse changes, or take it back", ReadOnly);
  AddWord(readOnly, "KEY", words.key, "the key");
  AddWord(readOnly, "STATE", words.state, "on or off");
}

const CommandRegistration registration("reg", Define);

}  // namespace
}  // namespace vantrell::machinetool
