// Message boxes: the recording back end, the answer policy and the terminal without a TTY.
#include "platform/UserInterface.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScratchMachine.h"

namespace vantrell::platform {
namespace {

using UserInterfaceTest = testing::ScratchMachineTest;

// A file that cannot be opened gives no lines, so the size checks in the tests also catch a log
// that was never written.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(UserInterfaceTest, PolicyPicksTheAnswer) {
  // The default policy follows the style's default button: MB_DEFBUTTON2 on abort, retry, ignore
  // gives IDRETRY. The other policies may name an answer the box does not have, and then a related
  // button counts: yes on MB_OKCANCEL gives IDOK, cancel on MB_YESNO gives IDNO, and a box with
  // only OK gives IDOK even under cancel.
  struct Case {
    const char* policy;
    uint32_t style;
    int answer;
  } cases[] = {
      {"default", MB_OK, IDOK},
      {"default", MB_YESNO | MB_ICONQUESTION, IDYES},
      {"default", MB_YESNO | MB_DEFBUTTON2, IDNO},
      {"default", MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {"default", MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      {"yes", MB_YESNO | MB_DEFBUTTON2, IDYES},
      {"yes", MB_OKCANCEL | MB_DEFBUTTON2, IDOK},
      {"no", MB_YESNO, IDNO},
      {"no", MB_OKCANCEL, IDCANCEL},
      {"cancel", MB_YESNOCANCEL, IDCANCEL},
      {"cancel", MB_YESNO, IDNO},
      {"ok", MB_YESNO | MB_DEFBUTTON2, IDYES},
      {"cancel", MB_OK, IDOK},
      {"no", MB_RETRYCANCEL, IDCANCEL},
  };
  for (const Case& c : cases) {
    machine().SetEnv("VANTRELL_ANSWER", c.policy);
    // Standard input and error are no terminal under the test runner: the policy answers.
    SetUserInterface(MakeTerminalUserInterface());
    EXPECT_EQ(MessageBox("text", "caption", c.style), c.answer) << c.policy << " " << MessageBoxStyleName(c.style);
  }
}

TEST_F(UserInterfaceTest, RecordingWritesOneJsonLinePerBox) {
  const std::string log = machine().Directory() + "/ui.jsonl";
  // The log path has to be set before SetUserInterface(nullptr), which chooses by the environment.
  machine().SetEnv("VANTRELL_UI_LOG", log);
  machine().SetEnv("VANTRELL_ANSWER", "no");
  SetUserInterface(nullptr);  // chosen again from the environment
  EXPECT_EQ(MessageBox("Replace C:\\A\\b.dll?\n\"new\"", "Setup", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBox("Caf\xe9 done", "Fin", MB_OK | MB_ICONASTERISK), IDOK);
  std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "{\"caption\":\"Setup\",\"text\":\"Replace C:\\\\A\\\\b.dll?\\n\\\"new\\\"\","
            "\"style\":\"MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2\",\"answer\":\"IDNO\"}");
  // MB_OK is zero and goes unnamed beside the icon flag.
  EXPECT_EQ(lines[1], "{\"caption\":\"Fin\",\"text\":\"Caf\\u00e9 done\",\"style\":\"MB_ICONASTERISK\",\"answer\":\"IDOK\"}");
}

// Text questions take the proposal without a terminal, and a secret never reaches the log.
TEST_F(UserInterfaceTest, TextQuestionsAnswerTheProposalAndKeepSecrets) {
  const std::string log = machine().Directory() + "/ui.jsonl";
  machine().SetEnv("VANTRELL_UI_LOG", log);
  SetUserInterface(nullptr);
  std::string folder = "C:\\Program Files\\Demo";
  EXPECT_TRUE(AskText("Demo Setup", "Install into:", false, folder));
  EXPECT_EQ(folder, "C:\\Program Files\\Demo");
  std::string password = "proposed secret";
  EXPECT_TRUE(AskText("Demo Setup", "Password:", true, password));
  // The policy changes here without a new SetUserInterface, so it must be read when the question
  // is asked and not when the interface is chosen.
  machine().SetEnv("VANTRELL_ANSWER", "cancel");
  std::string cancelled = "C:\\X";
  EXPECT_FALSE(AskText("Demo Setup", "Install into:", false, cancelled));
  EXPECT_EQ(cancelled, "C:\\X");
  const std::vector<std::string> lines = Lines(log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "{\"caption\":\"Demo Setup\",\"text\":\"Install into:\",\"style\":\"text\","
            "\"default\":\"C:\\\\Program Files\\\\Demo\",\"answer\":\"C:\\\\Program Files\\\\Demo\"}");
  // Both fields are empty although a proposal was passed in: a secret's default is kept out of the
  // log as well as its answer.
  EXPECT_EQ(lines[1],
            "{\"caption\":\"Demo Setup\",\"text\":\"Password:\",\"style\":\"secret\","
            "\"default\":\"\",\"answer\":\"\"}");
  // The searched text is 12 characters long, so finding it at size minus 12 means the line ends
  // with it; a text not found gives npos and fails too.
  EXPECT_EQ(lines[2].find("\"answer\":\"\"}"), lines[2].size() - 12);

  machine().SetEnv("VANTRELL_UI_LOG", "");
  // The cancel policy is still set and would make AskText return false.
  machine().SetEnv("VANTRELL_ANSWER", "default");
  SetUserInterface(MakeTerminalUserInterface());  // no terminal under the test runner
  std::string kept = "C:\\Y";
  EXPECT_TRUE(AskText("Demo Setup", "Install into:", false, kept));
  EXPECT_EQ(kept, "C:\\Y");
}

TEST(MessageBoxNames, StylesAndAnswers) {
  EXPECT_EQ(MessageBoxStyleName(MB_OK), "MB_OK");
  EXPECT_EQ(MessageBoxStyleName(MB_OKCANCEL | MB_ICONHAND | MB_TOPMOST), "MB_OKCANCEL|MB_ICONHAND|MB_TOPMOST");
  EXPECT_EQ(AnswerName(IDRETRY), "IDRETRY");
  // A number without a name is printed in decimal.
  EXPECT_EQ(AnswerName(99), "99");
}

}  // namespace
}  // namespace vantrell::platform
