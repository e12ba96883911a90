// The machine tool's registry commands, run as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/RegistryStore.h"
#include "support/ScratchMachine.h"
#include "system/cmp_TVtrlRegistry.h"

namespace vantrell {
namespace {

using namespace platform;

// The exit code stays at -1 when the shell could not be started or the command did not exit
// normally. A program's own exit status lies between 0 and 255, so -1 cannot be mistaken for one.
struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output and error
};

// Within single quotes the shell takes every character literally, so the backslashes of registry
// paths arrive unchanged. A single quote has to close the string, stand escaped and open it again:
// a'b becomes 'a'\''b'. An empty string becomes '' and still counts as an argument.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The tests write and read the registry in their own process while Tool() starts a separate one,
// so a value set on one side and seen on the other has passed through the scratch machine's stored
// registry.
class MachineRegE2E : public vantrell::testing::ScratchMachineTest {
 protected:
  ToolResult Tool(const std::vector<std::string>& args) {
    std::string command = ShellQuote(VANTRELL_BIN_DIR "/vantrell-machine");
    for (const std::string& a : args) command += " " + ShellQuote(a);
    // popen reads standard output alone; without this the error messages the tests look for would
    // be missing from the result.
    command += " 2>&1";
    ToolResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    // Output is read to its end before pclose, so the tool cannot stall on a full pipe. Appending
    // by length also keeps zero bytes.
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    // pclose gives a wait status, not the exit code itself. A tool killed by a signal has no exit
    // code and is reported as -1.
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }
  std::string Path(const std::string& name) { return machine().Directory() + "/" + name; }
  // Binary mode keeps line ends as they are, which the byte comparisons need. A file that cannot
  // be opened reads as an empty string.
  static std::string Slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(MachineRegE2E, ExportOfLocalMachineImportsBackToTheSameKeysAndValues) {
  // What an installation run leaves behind, with the awkward cases of the text form.
  WriteRegistryString(rrLocalMachine, "\\SOFTWARE\\Vantrell\\Install\\Demo", "Dir",
                      "C:\\Program Files\\Demo\\");
  // The empty name addresses the key's default value, which the exported text writes as @.
  WriteRegistryString(rrLocalMachine, "\\SOFTWARE\\Vantrell\\Install\\Demo", "", "default value");
  WriteRegistryString(rrLocalMachine, "\\SOFTWARE\\Vantrell\\Install\\Demo", "Quote \"me\"",
                      "say \"hi\"");
  WriteRegistryString(rrLocalMachine, "\\SOFTWARE\\Vantrell\\Install\\Demo", "Lines", "one\r\ntwo");
  WriteRegistryString(rrLocalMachine, "\\SOFTWARE\\Vantrell\\Install\\Demo", "Empty", "");
  WriteRegistryString(rrLocalMachine, "\\SOFTWARE\\Vantrell\\Install\\Demo", "Ansi", "caf\xe9");
  WriteRegistryInteger(rrLocalMachine, "\\SOFTWARE\\Vantrell\\Install\\Demo", "Language", -7);
  {
    // The enclosing block ends this object's life before the tool is started.
    TvtrlRegistry reg;
    SetRootKeyIndex(reg, rrLocalMachine);
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Vantrell\\Install\\Demo\\Files", true));
    reg.WriteFloat("Clock", 46000.5);
    // The explicit length is what adds the zero byte: built from the bare literal, the second
    // string would be empty. The blob is 101 bytes long.
    reg.WriteBinaryData("Blob", std::string(100, '\x7f') + std::string("\0", 1));
  }
  WriteRegistryString(rrLocalMachine, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                      "ProgramFilesDir", "C:\\Program Files");

  ToolResult first = Tool({"reg", "export", "HKLM", Path("first.reg")});
  ASSERT_EQ(first.exitCode, 0) << first.output;
  std::string text = Slurp(Path("first.reg"));
  EXPECT_EQ(text.rfind("REGEDIT4\r\n", 0), 0u);
  EXPECT_NE(text.find("\"Dir\"=\"C:\\\\Program Files\\\\Demo\\\\\""), std::string::npos) << text;
  // -7 is stored as its 32-bit pattern: 4294967296 - 7 = 4294967289, or fffffff9.
  EXPECT_NE(text.find("\"Language\"=dword:fffffff9"), std::string::npos) << text;
  EXPECT_NE(text.find("@=\"default value\""), std::string::npos) << text;

  // Everything written above lies under SOFTWARE, so after this the import has to rebuild it all.
  // Without the deletion, an import that did nothing would pass.
  ToolResult del = Tool({"reg", "delete", "HKLM\\SOFTWARE"});
  ASSERT_EQ(del.exitCode, 0) << del.output;
  EXPECT_EQ(
      ReadRegistryString(rrLocalMachine, "\\SOFTWARE\\Vantrell\\Install\\Demo", "Dir", "gone"),
      "gone");

  ToolResult import = Tool({"reg", "import", Path("first.reg")});
  ASSERT_EQ(import.exitCode, 0) << import.output;
  ToolResult second = Tool({"reg", "export", "HKLM", Path("second.reg")});
  ASSERT_EQ(second.exitCode, 0) << second.output;
  // Equal texts also cover the values not read back one by one below, such as Blob, Ansi and
  // Empty.
  EXPECT_EQ(Slurp(Path("second.reg")), text);

  // The direct reads catch what comparing exports cannot: a value garbled in the first export
  // could come out the same in the second.
  EXPECT_EQ(ReadRegistryString(rrLocalMachine, "\\SOFTWARE\\Vantrell\\Install\\Demo", "Lines", ""),
            "one\r\ntwo");
  EXPECT_EQ(
      ReadRegistryString(rrLocalMachine, "\\SOFTWARE\\Vantrell\\Install\\Demo", "Quote \"me\"", ""),
      "say \"hi\"");
  EXPECT_EQ(
      ReadRegistryInteger(rrLocalMachine, "\\SOFTWARE\\Vantrell\\Install\\Demo", "Language", 0),
      -7);
  TvtrlRegistry reg;
  SetRootKeyIndex(reg, rrLocalMachine);
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Vantrell\\Install\\Demo\\Files", false));
  EXPECT_DOUBLE_EQ(reg.ReadFloat("Clock"), 46000.5);
}

TEST_F(MachineRegE2E, SetQueryDeleteAndTheirErrors) {
  EXPECT_EQ(Tool({"reg", "set", "HKCU\\Software\\T", "Count", "REG_DWORD", "0x10"}).exitCode, 0);
  EXPECT_EQ(Tool({"reg", "set", "HKCU\\Software\\T", "@", "REG_SZ", "dflt"}).exitCode, 0);
  EXPECT_EQ(Tool({"reg", "set", "HKCU\\Software\\T\\Sub", "b", "REG_BINARY", "01,ff"}).exitCode, 0);
  // The lower-case path finds the key set as Software\T. The heading spells out the root but keeps
  // the path as typed, and the subkey is listed by name without its values.
  ToolResult query = Tool({"reg", "query", "hkcu\\software\\t"});
  EXPECT_EQ(query.exitCode, 0);
  EXPECT_EQ(query.output,
            "[HKEY_CURRENT_USER\\software\\t]\n\"Count\"=dword:00000010\n@=\"dflt\"\nSub\\\n");
  EXPECT_EQ(ReadRegistryInteger(rrCurrentUser, "\\Software\\T", "Count", 0), 16);
  // Numbers are decimal unless they say 0x: a leading zero does not make them octal.
  struct Number {
    // 4294967295 is the largest value accepted; its 32 set bits read back as a signed integer give
    // -1.
    std::string text;
    int32_t value;
  } numbers[] = {{"010", 10}, {"-0x10", -16}, {"4294967295", -1}, {"0X1f", 31}};
  for (const Number& n : numbers) {
    ToolResult r = Tool({"reg", "set", "HKCU\\Software\\N", "n", "REG_DWORD", n.text});
    EXPECT_EQ(r.exitCode, 0) << n.text << ": " << r.output;
    EXPECT_EQ(ReadRegistryInteger(rrCurrentUser, "\\Software\\N", "n", 0), n.value) << n.text;
  }

  EXPECT_EQ(Tool({"reg", "delete", "HKCU\\Software\\T", "Count"}).exitCode, 0);
  // The default of -1 differs from the 16 stored before, so getting it back shows that the value
  // is gone.
  EXPECT_EQ(ReadRegistryInteger(rrCurrentUser, "\\Software\\T", "Count", -1), -1);

  // Exit code 2 stands for a command line the tool rejects, 1 for a well-formed command that fails
  // when carried out, such as a missing key or file.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  } cases[] = {
      {{"reg", "query", "HKCU\\Software\\Nothing"},
       1,
       "cannot open HKEY_CURRENT_USER\\Software\\Nothing"},
      {{"reg", "query", "HKXY\\Software"}, 2, "is not a registry root"},
      {{"reg", "set", "HKCU\\A", "n", "REG_DWORD", "12x"}, 2, "is not a 32-bit number"},
      {{"reg", "set", "HKCU\\A", "n", "REG_DWORD", "089x"}, 2, "is not a 32-bit number"},
      {{"reg", "set", "HKCU\\A", "n", "REG_DWORD", " 12"}, 2, "is not a 32-bit number"},
      {{"reg", "set", "HKCU\\A", "n", "REG_DWORD", "4294967296"}, 2, "is not a 32-bit number"},
      {{"reg", "set", "HKCU\\A", "n", "REG_QWORD", "1"}, 2, "unknown TYPE"},
      {{"reg", "delete", "HKLM"}, 2, "a root cannot be deleted"},
      {{"reg", "frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"reg"}, 2, "a command is needed (query, set, delete, export, import, readonly)"},
      {{"reg", "query", "HKCU\\A", "--bogus"}, 2, "unknown option --bogus"},
      {{"reg", "import", "/nonexistent/file.reg"}, 1, "cannot open /nonexistent/file.reg"},
  };
  for (const Case& c : cases) {
    ToolResult r = Tool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << ": " << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }

  // A file with a mistake changes nothing at all, though its first lines are fine.
  { std::ofstream(Path("bad.reg")) << "REGEDIT4\n\n[HKCU\\Fine]\n\"a\"=\"1\"\n\"b\"=dword:xyz\n"; }
  ToolResult bad = Tool({"reg", "import", Path("bad.reg")});
  EXPECT_EQ(bad.exitCode, 1);
  // The faulty dword is on the fifth line, counting the header and the blank line after it.
  EXPECT_NE(bad.output.find("bad.reg line 5"), std::string::npos) << bad.output;
  EXPECT_EQ(ReadRegistryString(rrCurrentUser, "\\Fine", "a", "untouched"), "untouched");
}

// A file may delete the very key it wrote to before, or a key above it; the import still ends
// cleanly with everything applied.
TEST_F(MachineRegE2E, ImportThatDeletesTheKeyItOpenedLast) {
  WriteRegistryString(rrCurrentUser, "\\Old\\Inner", "v", "x");
  {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the tool reads it.
    std::ofstream(Path("del.reg")) << "REGEDIT4\n\n[HKCU\\New]\n\"a\"=\"1\"\n\n"
                                   << "[HKCU\\Old\\Inner]\n\"b\"=\"2\"\n\n[-HKCU\\Old]\n";
  }
  ToolResult r = Tool({"reg", "import", Path("del.reg")});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadRegistryString(rrCurrentUser, "\\New", "a", ""), "1");
  // No root is chosen, so the check relies on a new object starting at the current user, where the
  // key was written.
  TvtrlRegistry reg;
  EXPECT_FALSE(reg.KeyExists("\\Old"));
}

// Names the text form cannot carry are refused by export, naming them, instead of writing a file
// that import would refuse or read differently.
TEST_F(MachineRegE2E, ExportRefusesNamesWithLineBreaks) {
  WriteRegistryString(rrCurrentUser, "\\Odd", "two\nlines", "x");
  WriteRegistryString(rrCurrentUser, "\\Odd\\Sub\nKey", "v", "x");
  ToolResult values = Tool({"reg", "export", "HKCU\\Odd", Path("odd.reg")});
  EXPECT_EQ(values.exitCode, 1) << values.output;
  EXPECT_NE(values.output.find("line break"), std::string::npos) << values.output;
  TvtrlRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Odd", false));
  // With the bad value name removed, the second export can fail only because of the subkey's name.
  reg.DeleteValue("two\nlines");
  ToolResult keys = Tool({"reg", "export", "HKCU\\Odd", Path("odd.reg")});
  EXPECT_EQ(keys.exitCode, 1) << keys.output;
  EXPECT_NE(keys.output.find("Sub\nKey (a name holding a line break"), std::string::npos)
      << keys.output;
}

TEST_F(MachineRegE2E, DamagedDatabaseIsNamedAndKept) {
  // The shutdown comes before the file is overwritten, so that this process is not using the
  // registry while its database is replaced.
  RegistryShutdown();
  const std::string junk(5000, 'j');
  { std::ofstream(Path("registry.db"), std::ios::binary | std::ios::trunc) << junk; }
  ToolResult r = Tool({"reg", "query", "HKLM"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find(Path("registry.db")), std::string::npos) << r.output;
  // Comparing the whole content shows that the failed query neither repaired nor recreated the
  // database.
  EXPECT_EQ(Slurp(Path("registry.db")), junk);
}

}  // namespace
}  // namespace vantrell
