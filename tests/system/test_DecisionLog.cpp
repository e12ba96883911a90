// The decision log: off unless asked for, one JSON object per line with its time and activity,
// and never a field that names a password or a login, whoever passes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/ScratchMachine.h"
#include "system/DecisionLog.h"

namespace vantrell {
namespace {

std::vector<nlohmann::json> Lines(const std::string& file) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(file);
  // parse throws on a line that is not valid JSON, so a malformed log fails the test here.
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

class DecisionLogTest : public testing::ScratchMachineTest {
 protected:
  // TearDown runs before the fixture's machine is destroyed, so the log is reset while its
  // directory and variable still exist.
  void TearDown() override { ResetDecisionLog(); }
  const std::string file_ = machine().Directory() + "/decisions.log";
};

TEST_F(DecisionLogTest, OffUnlessAskedForThenOneLinePerDecision) {
  ResetDecisionLog();
  LogDecision("overwrite", {{"file", "C:\\a"}});
  EXPECT_FALSE(std::filesystem::exists(file_));

  // The variable is set before the reset and the activity after it; the calls that follow are the
  // ones expected in the file.
  machine().SetEnv(kDecisionLogVariable, file_);
  ResetDecisionLog();
  SetDecisionActivity("run");
  LogDecision("overwrite", {{"file", "C:\\a"}, {"copy", true}});
  LogDecision("download", {{"url", "http://host/x"}, {"Password", "hunter2"}, {"login", "me"},
                           {"GroupPassword", "x"}, {"to", "C:\\t"}});
  // The lone byte E9 is not valid UTF-8, yet the line must still parse and keep its field.
  LogDecision("odd bytes", {{"name", std::string("caf\xe9")}});
  const auto lines = Lines(file_);
  // Three lines, not four: the decision logged before the variable was set must not turn up later.
  // The assertion also guards the indexing below.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["activity"], "run");
  EXPECT_EQ(lines[0]["event"], "overwrite");
  EXPECT_EQ(lines[0]["copy"], true);
  EXPECT_EQ(lines[0]["time"].get<std::string>().size(), 24u);  // 2026-12-19T01:02:03.456Z
  // Searching the whole line catches the password under whatever key it might appear.
  EXPECT_EQ(lines[1].dump().find("hunter2"), std::string::npos) << lines[1].dump();
  EXPECT_FALSE(lines[1].contains("login"));
  EXPECT_FALSE(lines[1].contains("GroupPassword"));
  EXPECT_EQ(lines[1]["to"], "C:\\t");
  EXPECT_TRUE(lines[2].contains("name"));
}

}  // namespace
}  // namespace vantrell
