// Windows path parsing and case-insensitive resolution on the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Files.h"
#include "platform/FileUtils.h"
#include "platform/Machine.h"
#include "platform/Paths.h"
#include "support/ScratchMachine.h"

namespace vantrell::platform {
namespace {

using PathsTest = testing::ScratchMachineTest;

TEST_F(PathsTest, FullPathForms) {
  ASSERT_TRUE(SetCurrentDirectory("C:\\WINDOWS"));
  struct Case {
    const char* input;
    const char* full;
  } cases[] = {
      {"C:\\Program Files\\App\\a.txt", "C:\\Program Files\\App\\a.txt"},
      {"c:/program files/app/", "C:\\program files\\app\\"},
      {"readme.txt", "C:\\WINDOWS\\readme.txt"},
      {".\\sub\\..\\x.dat", "C:\\WINDOWS\\x.dat"},
      {"\\TEMP", "C:\\TEMP"},
      {"C:x", "C:\\WINDOWS\\x"},
      {"A:x", "A:\\x"},
      {"C:\\..\\..\\a", "C:\\a"},
      {"C:\\dir.\\name. ", "C:\\dir\\name"},
      {"/home/me/app", "Z:\\home\\me\\app"},
      {"\\\\server\\share\\dir\\f", "\\\\server\\share\\dir\\f"},
      {"//server/share", "\\\\server\\share"},
  };
  for (const Case& c : cases) {
    std::string full;
    ASSERT_TRUE(GetFullPathName(c.input, &full)) << c.input;
    EXPECT_EQ(full, c.full) << c.input;
  }
}

TEST_F(PathsTest, ForbiddenCharactersAndBadForms) {
  struct Case {
    const char* input;
    DWORD error;
  } cases[] = {
      {"C:\\a<b", ERROR_INVALID_NAME},   {"C:\\a>b", ERROR_INVALID_NAME},
      {"C:\\a\"b", ERROR_INVALID_NAME},  {"C:\\a|b", ERROR_INVALID_NAME},
      {"C:\\a?b", ERROR_INVALID_NAME},   {"C:\\a*b", ERROR_INVALID_NAME},
      {"C:\\a:b", ERROR_INVALID_NAME},   {"C:\\a\x01" "b", ERROR_INVALID_NAME},
      {"1:\\a", ERROR_INVALID_DRIVE},    {"\\\\server", ERROR_BAD_PATHNAME},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    std::string full;
    SetLastError(0);
    EXPECT_FALSE(GetFullPathName(c.input, &full)) << c.input;
    EXPECT_EQ(GetLastError(), c.error) << c.input;
    // The file calls refuse the same names with the same code, creating nothing.
    EXPECT_EQ(CreateFile(c.input, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE) << c.input;
    EXPECT_EQ(GetLastError(), c.error) << c.input;
  }
}

TEST_F(PathsTest, LookupIsCaseInsensitiveAndCreationKeepsCase) {
  machine().WriteFile("C:\\Program Files\\App\\ReadMe.txt", "hello");
  std::string host;
  ASSERT_TRUE(ResolvePath("C:\\PROGRAM FILES\\APP\\readme.TXT", &host));
  EXPECT_EQ(host, machine().Directory() + "/drives/c/Program Files/App/ReadMe.txt");
  EXPECT_TRUE(FileExists("c:\\program files\\app\\README.txt"));

  // New names below an existing folder keep the case they were given.
  ASSERT_TRUE(CreateDirectory("C:\\program files\\APP\\NewDir"));
  EXPECT_TRUE(std::filesystem::is_directory(machine().Directory() + "/drives/c/Program Files/App/NewDir"));

  // When the host has two spellings, the exact one wins.
  std::ofstream(machine().Directory() + "/drives/c/Program Files/App/README.TXT") << "other";
  ASSERT_TRUE(ResolvePath("C:\\Program Files\\App\\README.TXT", &host));
  EXPECT_EQ(host, machine().Directory() + "/drives/c/Program Files/App/README.TXT");
}

TEST_F(PathsTest, DrivesNetworkAndHostPaths) {
  std::string host;
  ASSERT_TRUE(ResolvePath("Z:\\usr\\bin", &host));
  EXPECT_EQ(host, "/usr/bin");
  EXPECT_FALSE(ResolvePath("Q:\\x", &host));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(ResolvePath("\\\\nowhere\\share\\x", &host));
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);

  std::filesystem::create_directories(machine().Directory() + "/network/Server/Dist");
  ASSERT_TRUE(ResolvePath("\\\\SERVER\\dist\\setup.exe", &host));
  EXPECT_EQ(host, machine().Directory() + "/network/Server/Dist/setup.exe");
  EXPECT_TRUE(IsNetworkPath("\\\\SERVER\\dist"));

  EXPECT_EQ(WindowsPathFromHost(machine().Directory() + "/drives/c/WINDOWS/x.txt"), "C:\\WINDOWS\\x.txt");
  EXPECT_EQ(WindowsPathFromHost(machine().Directory() + "/network/Server/Dist/a"), "\\\\Server\\Dist\\a");
  EXPECT_EQ(WindowsPathFromHost("/usr/./lib/../bin"), "Z:\\usr\\bin");
  EXPECT_EQ(WindowsPathFromHost(machine().Directory() + "/floppy/disk1/f"), "A:\\f");
}

TEST_F(PathsTest, CurrentDirectory) {
  EXPECT_EQ(GetCurrentDirectory(), "C:\\");
  EXPECT_FALSE(SetCurrentDirectory("C:\\missing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetCurrentDirectory(), "C:\\");
  machine().WriteFile("C:\\file.txt", "x");
  EXPECT_FALSE(SetCurrentDirectory("C:\\file.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  ASSERT_TRUE(SetCurrentDirectory("c:\\windows\\"));
  EXPECT_TRUE(FileExists("..\\file.txt"));
  // The current directory cannot be removed while it is current.
  EXPECT_FALSE(RemoveDirectory("C:\\WINDOWS"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

TEST(WildcardTest, Matches) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"setup.1", "setup.*", true}, {"SETUP.2", "setup.?", true}, {"setup.10", "setup.?", false},
      {"a.txt", "*.*", true},       {"noext", "*.*", true},       {"noext", "noext.", true},
      {"abc", "a*c", true},         {"abd", "a*c", false},        {"files.1", "*.1", true},
      {"noext", "*.", true},        {"a.b", "*.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

}  // namespace
}  // namespace vantrell::platform
