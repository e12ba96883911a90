// Windows path parsing and case-insensitive resolution on the machine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  // Several forms below depend on the current directory, so it is set to something other than a
  // root: "readme.txt", ".\sub\..\x.dat" and "C:x" all land in C:\WINDOWS.
  ASSERT_TRUE(SetCurrentDirectory("C:\\WINDOWS"));
  // "\TEMP" takes just the drive from the current directory, and "A:x" starts at the root of A:
  // because the current directory is on C:. Climbing above the root stops there, so C:\..\..\a
  // becomes C:\a. Dots and blanks at the end of a name are dropped, while a slash at the end stays
  // as a backslash. One leading slash means a host path and goes to Z:, but two mean a network
  // path.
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
  // The control character case is split into two literals because b is a hex digit and would be
  // taken into the \x01 escape. An empty path and a server without a share have codes of their
  // own, so they are not lumped in with bad characters.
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
      // A server or share of dots would lead out of the network folder.
      {"\\\\..\\network\\x", ERROR_INVALID_NAME},  {"\\\\.\\..\\x", ERROR_INVALID_NAME},
      {"\\\\Server\\..\\u2", ERROR_INVALID_NAME},  {"\\\\Server\\.\\u2", ERROR_INVALID_NAME},
      {"//../network/x", ERROR_INVALID_NAME},        {"\\\\. .\\..\\x", ERROR_INVALID_NAME},
      {"\\\\Server\\...", ERROR_INVALID_NAME},
  };
  // A real share is set up so that the network folder exists, and the dotted names would have
  // something to reach if they were followed.
  std::filesystem::create_directories(machine().Directory() + "/network/Server/Dist");
  // Lists whatever lies below the machine directory. The result is sorted because the iteration
  // order is unspecified, and two listings must compare equal when nothing has changed.
  const auto everything = [&] {
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(machine().Directory()))
      paths.push_back(e.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  const std::vector<std::string> before = everything();
  for (const Case& c : cases) {
    std::string full;
    // Clearing the code first keeps a case from passing on the error left by the one before it.
    SetLastError(0);
    EXPECT_FALSE(GetFullPathName(c.input, &full)) << c.input;
    EXPECT_EQ(GetLastError(), c.error) << c.input;
    // The file calls refuse the same names with the same code, creating nothing.
    EXPECT_EQ(CreateFile(c.input, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE) << c.input;
    EXPECT_EQ(GetLastError(), c.error) << c.input;
  }
  // One comparison after the loop covers the whole table: a file or folder created by a refused
  // name would show up as an extra path.
  EXPECT_EQ(everything(), before);

  // The other ways a path reaches the host refuse the same names.
  machine().SetEnv("TEMP", "\\\\.\\..\\temp");
  std::string temp;
  // The bad folder comes in through the TEMP variable here and not as a direct argument. A return
  // value of 0 is the failure result, and the code must be the one for an invalid name.
  EXPECT_EQ(GetTempFileName(CurrentMachine().TempDirectory(), "vtl", 0, &temp), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_FALSE(SetCurrentDirectory("\\\\..\\network"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_EQ(everything(), before);
}

TEST_F(PathsTest, LookupIsCaseInsensitiveAndCreationKeepsCase) {
  machine().WriteFile("C:\\Program Files\\App\\ReadMe.txt", "hello");
  std::string host;
  ASSERT_TRUE(ResolvePath("C:\\PROGRAM FILES\\APP\\readme.TXT", &host));
  // Folders and file alike come back in the spelling of the host, whatever case was asked for.
  EXPECT_EQ(host, machine().Directory() + "/drives/c/Program Files/App/ReadMe.txt");
  EXPECT_TRUE(FileExists("c:\\program files\\app\\README.txt"));

  // New names below an existing folder keep the case they were given.
  ASSERT_TRUE(CreateDirectory("C:\\program files\\APP\\NewDir"));
  // The parts that exist, APP among them, are matched to the host spelling, and NewDir alone is
  // taken as typed. Without that match a second folder APP would appear beside App.
  EXPECT_TRUE(std::filesystem::is_directory(machine().Directory() + "/drives/c/Program Files/App/NewDir"));

  // When the host has two spellings, the exact one wins.
  std::ofstream(machine().Directory() + "/drives/c/Program Files/App/README.TXT") << "other";
  ASSERT_TRUE(ResolvePath("C:\\Program Files\\App\\README.TXT", &host));
  // ReadMe.txt is still there and also matches without regard to case, so the result depends on
  // the exact spelling being preferred.
  EXPECT_EQ(host, machine().Directory() + "/drives/c/Program Files/App/README.TXT");
}

// The lookup keeps what it learnt of a folder between calls; whatever changes the folder (this
// process through the layer, the host directly, another process) must show at the next lookup.
TEST_F(PathsTest, LookupSeesEveryChangeOfAFolder) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(CreateDirectory("C:\\Out"));
  const std::string dir = machine().HostPath("C:\\Out");
  // Resolves a path and returns the part below the folder; the extra 1 skips the slash.
  // ResolvePath also succeeds for a name that does not exist and then keeps it as typed. Asking in
  // capitals therefore tells the two apart: "host3.txt" means the file was found, "HOST3.TXT"
  // means it was not.
  auto resolved = [&](const std::string& path) {
    std::string host;
    EXPECT_TRUE(ResolvePath(path, &host)) << path;
    return host.substr(dir.size() + 1);
  };
  // Looking up a missing name first gives the lookup a chance to remember the folder as empty,
  // which the changes below must then overcome.
  EXPECT_EQ(resolved("C:\\OUT\\NEW.TXT"), "NEW.TXT");

  // Changes made on the host, not through the layer, right after a lookup (same clock tick).
  for (int i = 0; i < 20; ++i) {
    const std::string name = "host" + std::to_string(i) + ".txt";
    // Each change on the host follows directly on a lookup, so stale knowledge would show. For i =
    // 3 the answers run HOST3.TXT, host3.txt after the file is made, HOST3.TXT again after the
    // rename, and then moved.txt until it is removed. Twenty rounds make it likelier that a change
    // falls within the same clock tick as the lookup before it.
    EXPECT_EQ(resolved("C:\\Out\\HOST" + std::to_string(i) + ".TXT"), "HOST" + std::to_string(i) + ".TXT");
    std::ofstream(dir + "/" + name) << i;
    EXPECT_EQ(resolved("C:\\Out\\HOST" + std::to_string(i) + ".TXT"), name);
    fs::rename(dir + "/" + name, dir + "/moved.txt");
    EXPECT_EQ(resolved("C:\\Out\\HOST" + std::to_string(i) + ".TXT"), "HOST" + std::to_string(i) + ".TXT");
    EXPECT_EQ(resolved("C:\\Out\\MOVED.TXT"), "moved.txt");
    fs::remove(dir + "/moved.txt");
    EXPECT_EQ(resolved("C:\\Out\\MOVED.TXT"), "MOVED.TXT");
  }

  // Changes through the layer.
  UniqueHandle made(CreateFile("C:\\out\\Made.txt", GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW));
  ASSERT_TRUE(made.Valid());
  made.Reset();
  EXPECT_EQ(resolved("C:\\OUT\\MADE.TXT"), "Made.txt");
  ASSERT_TRUE(MoveFile("C:\\OUT\\MADE.TXT", "C:\\Out\\Other.txt"));
  // A rename has two effects to check: the old name must be gone, so the typed form returns, and
  // the new one must be found.
  EXPECT_EQ(resolved("C:\\OUT\\MADE.TXT"), "MADE.TXT");
  EXPECT_EQ(resolved("C:\\OUT\\OTHER.TXT"), "Other.txt");
  ASSERT_TRUE(CreateDirectory("C:\\Out\\Sub"));
  machine().WriteFile("C:\\Out\\Sub\\Inner.txt", "x");
  EXPECT_EQ(resolved("C:\\OUT\\SUB\\INNER.TXT"), "Sub/Inner.txt");
  ASSERT_TRUE(MoveFile("C:\\OUT\\SUB", "C:\\Out\\Moved"));
  // With the folder moved away, both parts of the path are unknown and keep their typed case. The
  // file inside must be found again through the new folder name.
  EXPECT_EQ(resolved("C:\\OUT\\SUB\\INNER.TXT"), "SUB/INNER.TXT");
  EXPECT_EQ(resolved("C:\\OUT\\MOVED\\INNER.TXT"), "Moved/Inner.txt");
  ASSERT_TRUE(DeleteFile("C:\\OUT\\OTHER.TXT"));
  EXPECT_EQ(resolved("C:\\OUT\\OTHER.TXT"), "OTHER.TXT");

  // Two spellings: the first in byte order, then the other once that one is gone.
  std::ofstream(dir + "/b.TXT") << 1;
  std::ofstream(dir + "/B.txt") << 2;
  // Neither file is spelled b.txt, so no exact match decides. Capital B is 0x42 and small b is
  // 0x62, which puts B.txt first.
  EXPECT_EQ(resolved("C:\\OUT\\b.txt"), "B.txt");
  ASSERT_TRUE(DeleteFile("C:\\OUT\\B.txt"));
  EXPECT_EQ(resolved("C:\\OUT\\b.txt"), "b.TXT");

  // Another process using the layer creates a name this one has just looked up.
  EXPECT_EQ(resolved("C:\\OUT\\CHILD.TXT"), "CHILD.TXT");
  // The child starts with a copy of what this process has learnt of the folder, but what it does
  // afterwards cannot update the parent's memory. The parent has to notice the new file from the
  // folder itself.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE h = CreateFile("C:\\Out\\child.txt", GENERIC_WRITE, 0, CREATE_NEW);
    // _exit leaves at once, without running the exit handlers or flushing output buffers copied
    // from the parent. The comma expression closes the handle and yields 0, so status 0 means the
    // file was created.
    _exit(h == INVALID_HANDLE_VALUE ? 1 : (CloseHandle(h), 0));
  }
  int status = 0;
  // Waiting for the child guarantees that the file exists before the next lookup, and its status
  // separates a failed creation from a failed lookup.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(resolved("C:\\OUT\\CHILD.TXT"), "child.txt");
  // ... and a creation here does not hide it.
  ASSERT_TRUE(CreateDirectory("C:\\Out\\after"));
  EXPECT_EQ(resolved("C:\\OUT\\CHILD.TXT"), "child.txt");
}

TEST_F(PathsTest, DrivesNetworkAndHostPaths) {
  std::string host;
  ASSERT_TRUE(ResolvePath("Z:\\usr\\bin", &host));
  EXPECT_EQ(host, "/usr/bin");
  // A drive letter that is not mapped and a server that is not there fail with different codes.
  EXPECT_FALSE(ResolvePath("Q:\\x", &host));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(ResolvePath("\\\\nowhere\\share\\x", &host));
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);

  std::filesystem::create_directories(machine().Directory() + "/network/Server/Dist");
  ASSERT_TRUE(ResolvePath("\\\\SERVER\\dist\\setup.exe", &host));
  // Server and share are matched without regard to case, while setup.exe does not exist and is
  // kept as typed.
  EXPECT_EQ(host, machine().Directory() + "/network/Server/Dist/setup.exe");
  EXPECT_TRUE(IsNetworkPath("\\\\SERVER\\dist"));

  // This is the way back from host to Windows. The folders of C:, the network and the floppy also
  // lie below the host root, so they must be recognised before Z: is used. Dots are worked out
  // first, which turns /usr/./lib/../bin into /usr/bin.
  EXPECT_EQ(WindowsPathFromHost(machine().Directory() + "/drives/c/WINDOWS/x.txt"), "C:\\WINDOWS\\x.txt");
  EXPECT_EQ(WindowsPathFromHost(machine().Directory() + "/network/Server/Dist/a"), "\\\\Server\\Dist\\a");
  EXPECT_EQ(WindowsPathFromHost("/usr/./lib/../bin"), "Z:\\usr\\bin");
  // The folder disk1 does not appear in the result, because the inserted disk is the root of A:.
  EXPECT_EQ(WindowsPathFromHost(machine().Directory() + "/floppy/disk1/f"), "A:\\f");
}

TEST_F(PathsTest, CurrentDirectory) {
  EXPECT_EQ(GetCurrentDirectory(), "C:\\");
  EXPECT_FALSE(SetCurrentDirectory("C:\\missing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A refused change must leave the old directory in force.
  EXPECT_EQ(GetCurrentDirectory(), "C:\\");
  machine().WriteFile("C:\\file.txt", "x");
  EXPECT_FALSE(SetCurrentDirectory("C:\\file.txt"));
  // The path exists but is a file, which has its own code, distinct from that of a missing path.
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  ASSERT_TRUE(SetCurrentDirectory("c:\\windows\\"));
  // The relative path climbs from C:\WINDOWS to the root, where the file was written, so it is
  // found only if the change of directory took effect.
  EXPECT_TRUE(FileExists("..\\file.txt"));
  // The current directory cannot be removed while it is current.
  EXPECT_FALSE(RemoveDirectory("C:\\WINDOWS"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

// Pure name matching needs no machine, hence no fixture. The table pins the DOS habits: "*.*" also
// takes names without a dot, "*." takes just those, and "noext." equals "noext". A ? does not
// stretch, so setup.10 fails against "setup.?" while setup.2 fits.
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
