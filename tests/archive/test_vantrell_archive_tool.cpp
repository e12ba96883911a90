// The vantrell-archive program as a user runs it: exit codes, output, files on the machine.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "ArchiveTestSupport.h"
#include "platform/Machine.h"

namespace vantrell::testing {
namespace {

class ArchiveToolTest : public ScratchMachineTest {
 protected:
  // Runs the tool with `args` (a shell text); answers the exit code and keeps the output.
  // `env` is put before the program as NAME=value words of the shell.
  int Run(const std::string& args, const std::string& env = "") {
    const std::string log = machine().Directory() + "/tool.log";
    const std::string cmd = env + " " + std::string(VANTRELL_BIN_DIR) + "/vantrell-archive " +
                            args + " > '" + log + "' 2>&1 < /dev/null";
    const int status = std::system(cmd.c_str());
    std::ifstream in(log);
    output = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output;
};

TEST_F(ArchiveToolTest, CommandsAndExitCodes) {
  machine().WriteFile("C:\\src\\a.txt", TextBytes(30000));
  machine().WriteFile("C:\\src\\b.bin", NoiseBytes(5000));

  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(output.find("Usage: vantrell-archive"), std::string::npos);
  EXPECT_EQ(Run(""), 2);
  EXPECT_EQ(Run("pack x"), 2);
  EXPECT_NE(output.find("unknown command 'pack'"), std::string::npos);
  EXPECT_EQ(Run("add 'C:\\out\\t.1' 'C:\\src\\a.txt' --level huge"), 2);

  ASSERT_EQ(Run("add 'C:\\out\\t.1' 'C:\\src\\a.txt' --level fastest --number 4"), 0) << output;
  ASSERT_EQ(Run("add 'C:\\out\\t.1' 'C:\\src\\b.bin' --append"), 0) << output;
  ASSERT_EQ(Run("list 'C:\\out\\t.1'"), 0) << output;
  EXPECT_NE(output.find("C:\\src\\a.txt"), std::string::npos) << output;
  EXPECT_NE(output.find("2 member(s)"), std::string::npos) << output;
  EXPECT_EQ(Run("verify 'C:\\out\\t.1'"), 0) << output;

  ASSERT_EQ(Run("extract 'C:\\out\\t.1' 'C:\\x'"), 0) << output;
  EXPECT_EQ(machine().ReadFile("C:\\x\\a.txt"), TextBytes(30000));
  EXPECT_EQ(machine().ReadFile("C:\\x\\b.bin"), NoiseBytes(5000));
  machine().WriteFile("C:\\x\\a.txt", "mine");
  ASSERT_EQ(Run("extract 'C:\\out\\t.1' 'C:\\x' 'C:\\src\\a.txt' --overwrite never"), 0) << output;
  EXPECT_EQ(machine().ReadFile("C:\\x\\a.txt"), "mine");

  // Failures exit with 1 and say why.
  EXPECT_EQ(Run("list 'C:\\out\\none.1'"), 1);
  EXPECT_NE(output.find("Cannot open the compressed file C:\\out\\none.1"), std::string::npos);
  EXPECT_EQ(Run("extract 'C:\\out\\t.1' 'C:\\x' 'C:\\src\\zzz'"), 1);
  std::string damaged = machine().ReadFile("C:\\out\\t.1");
  damaged[damaged.size() - 20] ^= 0x5A;
  machine().WriteFile("C:\\out\\bad.1", damaged);
  EXPECT_EQ(Run("verify 'C:\\out\\bad.1'"), 1) << output;
  EXPECT_NE(output.find("FAILED C:\\src\\b.bin"), std::string::npos) << output;
}

// A tree of 1,000 files in 50 folders, the same twenty file names in every folder, added as a
// folder and extracted again comes back as it was, file by file and nothing more.
TEST_F(ArchiveToolTest, FolderTreeRoundTripsThroughAddListVerifyAndExtract) {
  std::map<std::string, std::string> tree;  // path below the folder -> contents
  std::vector<std::string> folders = {""};
  for (int k = 1; k < 50; ++k)  // folder k inside folder (k - 1) / 4: five levels deep
    folders.push_back(folders[static_cast<size_t>((k - 1) / 4)] + "d" + std::to_string(k) + "\\");
  for (size_t k = 0; k < folders.size(); ++k)
    for (int f = 0; f < 20; ++f)
      tree[folders[k] + "file" + std::to_string(f) + ".txt"] =
          TextBytes(static_cast<size_t>(f) * 37 + 1) + folders[k] + std::to_string(f);
  for (const auto& [path, bytes] : tree) machine().WriteFile("C:\\src\\tree\\" + path, bytes);

  ASSERT_EQ(Run("add 'C:\\out\\tree.vta' 'C:\\src\\tree' --level fastest"), 0) << output;
  ASSERT_EQ(Run("list 'C:\\out\\tree.vta'"), 0) << output;
  EXPECT_NE(output.find("1000 member(s)"), std::string::npos) << output;
  EXPECT_NE(output.find("  d1\\d5\\d21\\file19.txt\n"), std::string::npos) << output;
  ASSERT_EQ(Run("verify 'C:\\out\\tree.vta'"), 0) << output;
  EXPECT_NE(output.find("1000 member(s), 0 failed"), std::string::npos) << output;
  ASSERT_EQ(Run("extract 'C:\\out\\tree.vta' 'C:\\back'"), 0) << output;

  std::map<std::string, std::string> back;
  const std::filesystem::path root = machine().HostPath("C:\\back");
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string path = std::filesystem::relative(e.path(), root).string();
    std::replace(path.begin(), path.end(), '/', '\\');
    back[path] = machine().ReadFile("C:\\back\\" + path);
  }
  EXPECT_EQ(back.size(), 1000u);
  EXPECT_TRUE(back == tree) << "the extracted tree differs from the one added";
}

// Extracting with the tree never leaves the target folder, whatever names the archive holds;
// members that would land on one file are named instead of written over each other.
TEST_F(ArchiveToolTest, ExtractWithTheTreeStaysInTheTargetAndNamesClashes) {
  machine().WriteFile("C:\\w\\in\\a\\x.txt", "a");
  machine().WriteFile("C:\\w\\evil.txt", "up one");
  machine().WriteFile("C:\\w\\in\\sub\\deep.txt", "deep");
  // Names made relative to the current directory are stored as they were given.
  ASSERT_EQ(Run("add 'C:\\w\\mixed.vta' '..\\evil.txt' 'sub\\deep.txt' 'a\\x.txt' 'A\\X.TXT' "
                "'C:\\w\\in\\sub\\deep.txt'",
                "VANTRELL_CWD='C:\\w\\in'"),
            0)
      << output;
  EXPECT_EQ(Run("extract 'C:\\w\\mixed.vta' 'C:\\t\\out'"), 1) << output;
  EXPECT_EQ(machine().ReadFile("C:\\t\\out\\evil.txt"), "up one");
  EXPECT_EQ(machine().ReadFile("C:\\t\\out\\sub\\deep.txt"), "deep");
  EXPECT_EQ(machine().ReadFile("C:\\t\\out\\a\\x.txt"), "a");
  // The machine takes A\X.TXT for the same file as a\x.txt.
  EXPECT_NE(output.find("A\\X.TXT (member 4) not written: a\\x.txt (member 3) writes the same file"),
            std::string::npos)
      << output;
  // The absolute name lands flat, beside the others, not over sub\deep.txt.
  EXPECT_EQ(machine().ReadFile("C:\\t\\out\\deep.txt"), "deep");
  EXPECT_FALSE(std::filesystem::exists(machine().HostPath("C:\\t") + "/evil.txt"));

  // --flat puts every member into the folder itself, as the engine's Extract does.
  EXPECT_EQ(Run("extract 'C:\\w\\mixed.vta' 'C:\\flat' --flat"), 1) << output;
  EXPECT_EQ(machine().ReadFile("C:\\flat\\deep.txt"), "deep");
  EXPECT_EQ(machine().ReadFile("C:\\flat\\x.txt"), "a");
  EXPECT_FALSE(std::filesystem::exists(machine().HostPath("C:\\flat") + "/sub"));
}

TEST_F(ArchiveToolTest, ToDisksInsertsFloppies) {
  machine().WriteFile("C:\\src\\big.bin", NoiseBytes(2000000));
  ASSERT_EQ(Run("add 'C:\\out\\big.1' 'C:\\src\\big.bin' --level none"), 0) << output;
  ASSERT_EQ(Run("to-disks 'C:\\out\\big.1' 'A:\\' --insert"), 0) << output;
  platform::Machine& m = platform::CurrentMachine();
  m.InsertDisk(2);
  EXPECT_GT(machine().ReadFile("A:\\files.2").size(), 500000u);
  m.InsertDisk(1);
  ASSERT_EQ(Run("verify 'A:\\files.1' --insert"), 0) << output;
  m.InsertDisk(1);
  ASSERT_EQ(Run("extract 'A:\\files.1' 'C:\\back' --insert"), 0) << output;
  EXPECT_EQ(machine().ReadFile("C:\\back\\big.bin"), NoiseBytes(2000000));
  // Without --insert and without a terminal the prompt takes its default answer and nobody
  // changes the disk: the full disk fails the copy, and the tool says so.
  m.InsertDisk(1);
  EXPECT_EQ(Run("to-disks 'C:\\out\\big.1' 'A:\\'"), 1) << output;
  EXPECT_NE(output.find("There is too little space on this disk to operate"), std::string::npos)
      << output;
}

}  // namespace
}  // namespace vantrell::testing
