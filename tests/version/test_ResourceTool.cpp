// Our executables with resources: the running module's own resources, the resource tool, and the
// machine tool's version surviving data appended to a copy of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "platform/Files.h"
#include "platform/Resources.h"
#include "support/HostPrograms.h"
#include "support/ScratchMachine.h"
#include "version/ImageFixtures.h"
#include "version/cmp_TVersion.h"

namespace vantrell {
namespace {

using testing::ReadHostFile;

// Runs a command on the host; answers its output, and its exit code in *code.
std::string RunProgram(const std::string& command, int* code) {
  std::string out;
  // Standard error is merged in so that tests can look for error messages in the same text. The
  // command goes through a shell, which is why callers put paths with backslashes in single
  // quotes.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  // If no pipe opens, *code keeps the caller's value; tests start it at -1.
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose answers a wait status, not an exit code. A program ended by a signal gives -1, which
  // matches neither 0 nor 1.
  const int status = pclose(pipe);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

const std::string kBin = VANTRELL_BIN_DIR;

class ResourceToolTest : public testing::ScratchMachineTest {
 protected:
  // The global reader outlives a test, so it is dropped here and cannot carry a file name into the
  // next one.
  void TearDown() override { FreeGlobalVersionResource(); }
};

TEST_F(ResourceToolTest, RunningModuleReadsItsOwnResources) {
  std::string bitmap, icon, none;
  ASSERT_TRUE(platform::LoadModuleResource(platform::ResourceType::Bitmap, "BITMAP1", bitmap));
  EXPECT_EQ(bitmap, ReadHostFile(std::string(VANTRELL_SOURCE_DIR) + "/resources/default.bmp"));
  ASSERT_TRUE(platform::LoadModuleResource(platform::ResourceType::Icon, "MainIcon", icon));
  // An icon file starts with a zero word and the type 1. The length is given because the literal
  // contains zeros.
  EXPECT_EQ(icon.substr(0, 4), std::string("\0\0\1\0", 4));
  // The name exists as an icon, so a lookup that ignored the type would wrongly succeed. The error
  // code is checked directly afterwards, before another call can replace it.
  EXPECT_FALSE(platform::LoadModuleResource(platform::ResourceType::Bitmap, "MAINICON", none));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_RESOURCE_NAME_NOT_FOUND);

  // With no file name set, the reader takes the running program, here the test binary with its own
  // version resource.
  TVersionResource self(nullptr);
  EXPECT_EQ(self.VersionInfo()->FileVersion(), "3.1.4.1");
  EXPECT_EQ(self.VersionInfo()->ProductVersion(), "3.1 tests");
  EXPECT_EQ(self.VersionInfo()->FileDescription(), "Version tests");
  EXPECT_FALSE(self.FileNameStored());
}

// A copy of the program with an appended archive and the 56-byte trailer, as a self-extracting
// build leaves it.
std::string AppendedCopy(const std::string& program, const std::string& copy) {
  std::string bytes = ReadHostFile(program);
  EXPECT_FALSE(bytes.empty()) << program;
  // The trailer is a length byte of 14, the 14 letters and 41 zeros, 56 bytes together.
  bytes += std::string(70000, 'Z') +
           "\x0e"
           "SELFEXTRACTING" +
           std::string(41, '\0');
  {
    // The inner block closes the stream before the copy is used; Linux refuses to run a file that
    // is still open for writing.
    std::ofstream out(copy, std::ios::binary);
    out << bytes;
  }
  // A newly written file has no execute permission, and the machine tool's copy is run at the end
  // of the test.
  EXPECT_EQ(::chmod(copy.c_str(), 0755), 0);
  return copy;
}

TEST_F(ResourceToolTest, OwnProgramsKeepTheirVersionWithDataAppended) {
  // File versions print with four fields, so the project version gets a final zero field.
  const std::string version = std::string(VANTRELL_PROJECT_VERSION) + ".0";
  const struct {
    const char* program;
    const char* description;
  } programs[] = {{"vantrell-machine", "Vantrell machine tool"},
                  {"VantrellLoadProgram", "Vantrell setup loader"},
                  {"VantrellLoadProgram.exe", "Vantrell setup loader"}};  // stripped, as shipped
  int code = -1;
  for (const auto& p : programs) {
    const std::string program = kBin + "/" + p.program;
    const std::string copy = AppendedCopy(program, machine().Directory() + "/setup-" + p.program);
    const std::string out = RunProgram(kBin + "/vantrell-res show '" + copy + "'", &code);
    EXPECT_EQ(code, 0) << out;
    // The line break in the search text makes the whole value match, not just its beginning.
    EXPECT_NE(out.find("FileVersion: " + version + "\n"), std::string::npos) << copy << out;
    EXPECT_NE(out.find("FileDescription: " + std::string(p.description) + "\n"), std::string::npos)
        << out;
    // Reads the same copy again inside the test process, so the tool and the class are checked
    // separately.
    TVersionResource res(nullptr);
    res.SetFileName(copy);
    EXPECT_EQ(res.VersionInfo()->FileVersion(), version);
    EXPECT_EQ(res.VersionInfo()->CompanyName(), "Vantrell");
  }
  // The machine tool reads its own version as the running program, from the copy.
  const std::string out =
      RunProgram("'" + machine().Directory() + "/setup-vantrell-machine' version", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("FileVersion: " + version + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("FileDescription: Vantrell machine tool"), std::string::npos) << out;
}

TEST_F(ResourceToolTest, ShowPrintsFieldsAndResources) {
  platform::VersionBlockSpec blockInfo;
  // Each 16-bit group is one field, highest first: 4.3.2.1.
  blockInfo.fileVersion = 0x0004000300020001ull;
  blockInfo.productVersion = 0x0004000000000000ull;
  blockInfo.fileType = 3;
  blockInfo.fileSubType = 2;
  blockInfo.stringTables = {{"040904E4", {{"CompanyName", "Vantrell Test"}}}};
  // The low word is the language 0x0407, of which the tool shows 7, and the high word is the code
  // page. The string table above is named for 0409, so the two are independent.
  blockInfo.translations = {0x04E40407};
  machine().WriteFile(
      "C:\\driver.sys",
      testing::PeWriter::Image({{16, "#1", platform::BuildVersionBlock(blockInfo)}, {2, "LOGO", "bm"}}));
  int code = -1;
  const std::string out = RunProgram(kBin + "/vantrell-res show 'C:\\driver.sys'", &code);
  EXPECT_EQ(code, 0) << out;
  // A field absent from the block still prints its label, as "Comment" does here. The 2 after LOGO
  // is the size of "bm".
  for (const char* line :
       {"Comment: \n", "CompanyName: Vantrell Test\n", "FileVersion: 4.3.2.1\n",
        "ProductVersion: 4.0.0.0\n", "TranslationLanguage: 7\n", "FileType: Device Driver\n",
        "FileSubType: Keyboard\n", "FileOS: Windows NT with 32 bit Windows\n",
        "Resource: VERSION #1 ", "Resource: BITMAP LOGO 2\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " in:\n" << out;

  // A file without resources shows empty fields; a missing one is an error.
  machine().WriteFile("C:\\plain.txt", "text");
  const std::string plain = RunProgram(kBin + "/vantrell-res show 'C:\\plain.txt'", &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(plain.find("FileVersion: \n"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("Resource:"), std::string::npos) << plain;
  const std::string missing = RunProgram(kBin + "/vantrell-res show 'C:\\nothing.exe'", &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(missing.find("cannot open C:\\nothing.exe"), std::string::npos) << missing;
}

TEST_F(ResourceToolTest, BuildWritesTheSectionOfADescription) {
  const std::string dir = machine().Directory();
  {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // tool reads it.
    std::ofstream(dir + "/theme.txt") << "theme data";
    std::ofstream(dir + "/app.res") << "[Version]\nFileVersion=1.2\nFileType=2\n"
                                       "[StringFileInfo 040904b0]\nProductName=App\n"
                                       "[Resources]\nINSTALLTHEME1=data theme.txt\n";
    std::ofstream(dir + "/bad.res") << "[Version]\nFileVersion=1.x\n";
    // Node lengths are 16-bit: a string table this large cannot be written.
    std::ofstream(dir + "/huge.res") << "[Version]\nFileVersion=1.0\n[StringFileInfo 040904E4]\n"
                                     << "Comments=" << std::string(40000, 'c') << "\n";
  }
  int code = -1;
  const std::string out =
      RunProgram(kBin + "/vantrell-res build '" + dir + "/app.res' '" + dir + "/app.sec'", &code);
  ASSERT_EQ(code, 0) << out;
  // The tool writes a bare section, so it is wrapped in an ELF image before the reader can find
  // it.
  const std::string image = testing::ElfWriter::Image(ReadHostFile(dir + "/app.sec"));
  platform::BufferSource src(image);
  std::string block, value;
  ASSERT_TRUE(platform::ReadImageVersionBlock(src, block));
  ASSERT_TRUE(platform::VerQueryValue(block, "\\StringFileInfo\\040904B0\\ProductName", value));
  EXPECT_EQ(value, "App");
  ASSERT_TRUE(platform::VerQueryValue(block, "\\VarFileInfo\\Translation", value));
  // The description names no translation, so this one follows from the table name 040904b0:
  // language 0x0409, then code page 0x04B0, low bytes first.
  EXPECT_EQ(value, std::string("\x09\x04\xB0\x04", 4));
  ASSERT_TRUE(platform::ReadImageResource(src, 10, "InstallTheme1", value));
  EXPECT_EQ(value, "theme data");

  const std::string bad =
      RunProgram(kBin + "/vantrell-res build '" + dir + "/bad.res' '" + dir + "/bad.sec'", &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(bad.find("bad.res:2: bad version 1.x"), std::string::npos) << bad;
  // The 40000 characters take 80000 bytes as UTF-16, more than the 65535 a node length can hold.
  const std::string huge =
      RunProgram(kBin + "/vantrell-res build '" + dir + "/huge.res' '" + dir + "/huge.sec'", &code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(huge.find("huge.res: version information too large"), std::string::npos) << huge;
}

}  // namespace
}  // namespace vantrell
