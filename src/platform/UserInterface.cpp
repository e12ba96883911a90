// Terminal and recording back ends for boxes and progress.
#include "platform/UserInterface.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HostCalls.h"
#include "platform/Interrupt.h"
#include "platform/Machine.h"

namespace vantrell::platform {

namespace {

// Shows message boxes, asks for lines of text and draws a progress bar, with answers coming from a
// person at the terminal or from the VANTRELL_ANSWER policy. The free MessageBox and AskText go
// through CurrentUserInterface, which builds a back end on first use and keeps it in one slot
// guarded by a mutex. The prompt, the policy and the default button all take their choices from
// this table, so its order matters: DefaultAnswer picks by position. A style whose button type is
// unknown gets a lone OK.
std::vector<int> Buttons(uint32_t style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

bool Has(const std::vector<int>& buttons, int b) {
  for (int x : buttons)
    if (x == b) return true;
  return false;
}

// The policy's answer for a box that is not asked interactively.
int PolicyAnswer(uint32_t style) {
  const char* env = std::getenv("VANTRELL_ANSWER");
  std::string policy = env ? env : "default";
  std::vector<int> buttons = Buttons(style);
  // Tries the wanted button, then its counterpart, then the default. "ok" on an MB_YESNO box finds
  // no IDOK and gives IDYES; "yes" on MB_RETRYCANCEL finds neither and gives the default button.
  auto pick = [&](int first, int second) {
    if (Has(buttons, first)) return first;
    if (Has(buttons, second)) return second;
    return DefaultAnswer(style);
  };
  if (policy == "yes") return pick(IDYES, IDOK);
  if (policy == "ok") return pick(IDOK, IDYES);
  if (policy == "no") return pick(IDNO, IDCANCEL);
  if (policy == "cancel") return pick(IDCANCEL, IDNO);
  // The comparison is exact, so "default", "Yes" and unknown words all end here.
  return DefaultAnswer(style);
}

// A text question has no buttons, so "cancel" is the one policy word that changes its outcome;
// "no" still accepts the proposed text.
bool PolicyCancels() {
  const char* env = std::getenv("VANTRELL_ANSWER");
  return env && std::string(env) == "cancel";
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  // Taken as unsigned, so that bytes from 0x80 up compare as 128 to 255 and are not sign-extended
  // when printed as hex.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x80) {
          // Bytes of the ANSI code page are written as the Latin-1 characters they stand for.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// MessageBox matches typed input by the first letter of these words, so words that appear in one
// box must start with different letters.
const char* ButtonWord(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
  }
}

void PrintBox(const std::string& text, const std::string& caption, uint32_t style) {
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}

// Turns the terminal's echo off for its lifetime (a password being typed).
class EchoOff {
 public:
  explicit EchoOff(bool active) {
    // active_ is set only when the settings were both read and changed, so the destructor never
    // writes back settings that were not saved.
    if (active && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      termios quiet = saved_;
      // Only the echo goes; the other local modes stay as they were, line editing among them.
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      active_ = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
  }
  ~EchoOff() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

// kEnd and kInterrupted are kept apart because MessageBox answers the first by policy and the
// second with Cancel or No where the box has one.
enum class TerminalRead { kLine, kEnd, kInterrupted };

// One line typed at the terminal, without its line end. A Ctrl-C while the person is asked is
// the answer "cancel": the wait ends at once (the interrupt stays pending, so the application
// learns of it too) instead of only after the next line.
TerminalRead ReadTerminalLine(std::string& line) {
  line.clear();
  for (;;) {
    if (InterruptPending()) return TerminalRead::kInterrupted;
    struct pollfd p {};
    p.fd = STDIN_FILENO;
    p.events = POLLIN;
    // The 100 ms limit brings the loop back to the interrupt check even when the signal does not
    // break the wait.
    const int ready = ::poll(&p, 1, 100);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0) return TerminalRead::kEnd;
    char c = 0;
    // Read one byte at a time and past stdio, so nothing after the line end is consumed and no
    // input sits in a buffer where poll cannot see it.
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // Text cut off by the end of input still counts as a line: "ab" without a newline gives kLine,
    // and the next call reports the end.
    if (n <= 0) return line.empty() ? TerminalRead::kEnd : TerminalRead::kLine;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return TerminalRead::kLine;
    }
    line += c;
  }
}

// The button a Ctrl-C chooses: Cancel, else No, else what an unattended run would take.
int InterruptAnswer(uint32_t style, const std::vector<int>& buttons) {
  // The wanted answers form the outer loop so that Cancel wins whatever the button order:
  // MB_YESNOCANCEL lists IDNO first but gives IDCANCEL.
  for (int wanted : {IDCANCEL, IDNO})
    for (int b : buttons)
      if (b == wanted) return b;
  return PolicyAnswer(style);
}

// Questions are asked on the terminal when both ends a person uses are one.
bool AsksOnTerminal() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

class TerminalUserInterface : public UserInterface {
 public:
  bool UsesTerminal() const override { return AsksOnTerminal(); }

  int MessageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    PrintBox(text, caption, style);
    std::vector<int> buttons = Buttons(style);
    // With one button there is nothing to choose, and each policy then leads to that button.
    if (buttons.size() == 1 || !AsksOnTerminal()) return PolicyAnswer(style);
    int def = DefaultAnswer(style);
    for (;;) {
      std::string prompt;
      for (int b : buttons) {
        if (!prompt.empty()) prompt += "/";
        // The default stands in brackets: MB_YESNO with MB_DEFBUTTON2 prompts "Yes/[No]? ".
        prompt += b == def ? std::string("[") + ButtonWord(b) + "]" : ButtonWord(b);
      }
      std::fprintf(stderr, "%s? ", prompt.c_str());
      std::fflush(stderr);
      std::string line;
      const TerminalRead read = ReadTerminalLine(line);
      if (read == TerminalRead::kInterrupted) {
        std::fprintf(stderr, "\n");
        return InterruptAnswer(style, buttons);
      }
      // Asking again after the end of input would loop without end.
      if (read == TerminalRead::kEnd) return PolicyAnswer(style);
      if (line.empty()) return def;
      for (int b : buttons) {
        std::string word = ButtonWord(b);
        // Only the first letter counts, in either case, so "y" and "yellow" both mean Yes. A line
        // that matches no button brings the prompt again.
        if (std::tolower(static_cast<unsigned char>(line[0])) == std::tolower(static_cast<unsigned char>(word[0])))
          return b;
      }
    }
  }

  bool AskText(const std::string& caption, const std::string& prompt, bool secret,
               std::string& answer) override {
    // Nothing is read here: `answer` keeps the proposed text, and the policy only decides whether
    // it is accepted.
    if (!AsksOnTerminal()) {
      std::fprintf(stderr, "[%s] %s %s\n", caption.c_str(), prompt.c_str(),
                   secret ? "" : answer.c_str());
      std::fflush(stderr);
      return !PolicyCancels();
    }
    std::fprintf(stderr, "[%s] %s", caption.c_str(), prompt.c_str());
    if (!secret && !answer.empty()) std::fprintf(stderr, " [%s]", answer.c_str());
    std::fprintf(stderr, " ");
    std::fflush(stderr);
    std::string line;
    TerminalRead read;
    {
      // The inner block ends the object's life right after the read, so echo is back before
      // anything else is printed or returned.
      EchoOff quiet(secret);
      read = ReadTerminalLine(line);
    }
    // The Enter typed without echo, or the interrupted prompt, leaves the cursor on the same line.
    if (secret || read == TerminalRead::kInterrupted) std::fprintf(stderr, "\n");
    if (read != TerminalRead::kLine) return false;
    // An empty line keeps the proposal, except for a secret: its proposal was not shown, so what
    // was typed replaces it even when empty.
    if (!line.empty() || secret) answer = line;
    return true;
  }

  void ProgressBegin(const std::string& caption) override {
    // Decided once per operation; updates and the end follow this flag. Standard input does not
    // matter, as the bar asks nothing.
    tty_ = isatty(STDERR_FILENO);
    caption_ = caption;
    lastPercent_ = -1;
    if (tty_) Draw(0);
  }
  void ProgressUpdate(int64_t done, int64_t total) override {
    if (!tty_) return;
    // An unknown total (zero or less) shows as 0 percent and avoids the division by zero.
    int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
    if (percent < 0) percent = 0;
    // Both limits matter to Draw, where a value outside 0 to 100 would make one of the two string
    // lengths negative and, as size_t, huge.
    if (percent > 100) percent = 100;
    // Frequent updates cost no output until the whole percentage changes.
    if (percent != lastPercent_) Draw(percent);
  }
  void ProgressEnd() override {
    // Returns to the first column and erases to the end of the line, so later output starts on a
    // clean line.
    if (tty_) std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    tty_ = false;
  }

 private:
  void Draw(int percent) {
    lastPercent_ = percent;
    const int width = 30;
    // Rounds down, so 50 percent fills 15 of 30 cells and 99 percent fills 29; the bar is full
    // only at 100.
    int filled = percent * width / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%", caption_.c_str(), std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(width - filled), ' ').c_str(), percent);
    std::fflush(stderr);
  }

  bool tty_ = false;
  int lastPercent_ = -1;
  std::string caption_;
};

// Leaves the progress methods and UsesTerminal to the base class, so it draws nothing and reports
// no terminal.
class RecordingUserInterface : public UserInterface {
 public:
  explicit RecordingUserInterface(std::string logFile) : logFile_(std::move(logFile)) {}

  int MessageBox(const std::string& text, const std::string& caption, uint32_t style) override {
    int answer = PolicyAnswer(style);
    Append("{\"caption\":" + JsonString(caption) + ",\"text\":" + JsonString(text) +
           ",\"style\":" + JsonString(MessageBoxStyleName(style)) +
           ",\"answer\":" + JsonString(AnswerName(answer)) + "}\n");
    return answer;
  }

  bool AskText(const std::string& caption, const std::string& prompt, bool secret,
               std::string& answer) override {
    const bool given = !PolicyCancels();
    // A secret is never written, not even the one proposed.
    const std::string shown = secret ? "" : answer;
    Append("{\"caption\":" + JsonString(caption) + ",\"text\":" + JsonString(prompt) +
           ",\"style\":" + JsonString(secret ? "secret" : "text") +
           ",\"default\":" + JsonString(shown) +
           ",\"answer\":" + JsonString(given ? shown : "") + "}\n");
    return given;
  }

 private:
  // One append per line, so boxes of several processes never interleave within a line.
  void Append(const std::string& line) {
    int fd;
    // Opened and closed for each line, so no descriptor or buffered text is held between boxes. A
    // failed open is reported on standard error and the box is still answered.
    if (host::Open(logFile_, O_WRONLY | O_CREAT | O_APPEND, 0666, &fd) == 0) {
      size_t done;
      host::Write(fd, line.data(), line.size(), &done);
      host::Close(fd);
    } else {
      std::fprintf(stderr, "VANTRELL_UI_LOG: cannot append to %s\n", logFile_.c_str());
    }
  }

  std::string logFile_;
};

// A static inside a function is built on first use, so the hook below and start-up code elsewhere
// can rely on it whatever the order of initialisation.
std::mutex& UiMutex() {
  static std::mutex m;
  return m;
}
// Hold UiMutex while touching the slot; an empty one means the back end is not chosen yet.
std::unique_ptr<UserInterface>& UiSlot() {
  static std::unique_ptr<UserInterface> ui;
  return ui;
}

// The constant exists to run the registration at start-up. After the hook has emptied the slot,
// the next use reads the environment again.
[[maybe_unused]] const int kResetHook = AddResetHook([] {
  std::lock_guard<std::mutex> lock(UiMutex());
  UiSlot().reset();
});

}  // namespace

std::string MessageBoxStyleName(uint32_t style) {
  std::string s;
  auto add = [&](const char* name) {
    if (!s.empty()) s += "|";
    s += name;
  };
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: add("MB_OKCANCEL"); break;
    case MB_ABORTRETRYIGNORE: add("MB_ABORTRETRYIGNORE"); break;
    case MB_YESNOCANCEL: add("MB_YESNOCANCEL"); break;
    case MB_YESNO: add("MB_YESNO"); break;
    case MB_RETRYCANCEL: add("MB_RETRYCANCEL"); break;
    // Adds nothing, so MB_OK with MB_ICONHAND gives just "MB_ICONHAND"; the name appears only when
    // the whole result is empty.
    case MB_OK: break;
    default: add(("0x" + std::to_string(style & MB_TYPEMASK)).c_str());
  }
  // Compared as a whole field, not bit by bit: MB_ICONEXCLAMATION (0x30) contains the bits of both
  // 0x10 and 0x20.
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND: add("MB_ICONHAND"); break;
    case MB_ICONQUESTION: add("MB_ICONQUESTION"); break;
    case MB_ICONEXCLAMATION: add("MB_ICONEXCLAMATION"); break;
    case MB_ICONASTERISK: add("MB_ICONASTERISK"); break;
    default: break;
  }
  switch (style & MB_DEFMASK) {
    case MB_DEFBUTTON2: add("MB_DEFBUTTON2"); break;
    case MB_DEFBUTTON3: add("MB_DEFBUTTON3"); break;
    default: break;
  }
  if (style & MB_SYSTEMMODAL) add("MB_SYSTEMMODAL");
  if (style & MB_TASKMODAL) add("MB_TASKMODAL");
  if (style & MB_SETFOREGROUND) add("MB_SETFOREGROUND");
  if (style & MB_TOPMOST) add("MB_TOPMOST");
  return s.empty() ? "MB_OK" : s;
}

std::string AnswerName(int answer) {
  switch (answer) {
    case IDOK: return "IDOK";
    case IDCANCEL: return "IDCANCEL";
    case IDABORT: return "IDABORT";
    case IDRETRY: return "IDRETRY";
    case IDIGNORE: return "IDIGNORE";
    case IDYES: return "IDYES";
    case IDNO: return "IDNO";
    default: return std::to_string(answer);
  }
}

int DefaultAnswer(uint32_t style) {
  std::vector<int> buttons = Buttons(style);
  // The field holds a zero-based position: MB_YESNO|MB_DEFBUTTON2 is 0x104, which gives 1 and so
  // IDNO.
  size_t index = (style & MB_DEFMASK) >> 8;
  // A position beyond the last button falls back to the first, as for MB_OK with MB_DEFBUTTON2.
  return index < buttons.size() ? buttons[index] : buttons[0];
}

std::unique_ptr<UserInterface> MakeTerminalUserInterface() { return std::make_unique<TerminalUserInterface>(); }

std::unique_ptr<UserInterface> MakeRecordingUserInterface(const std::string& logFile) {
  return std::make_unique<RecordingUserInterface>(logFile);
}

UserInterface& CurrentUserInterface() {
  std::lock_guard<std::mutex> lock(UiMutex());
  auto& slot = UiSlot();
  if (!slot) {
    const char* log = std::getenv("VANTRELL_UI_LOG");
    // A variable that is set but empty counts as not set.
    if (log && *log) slot = MakeRecordingUserInterface(log);
    else slot = MakeTerminalUserInterface();
  }
  // The lock ends here, so the reference is good only until the slot is replaced or reset; do not
  // keep it across SetUserInterface.
  return *slot;
}

void SetUserInterface(std::unique_ptr<UserInterface> backEnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  UiSlot() = std::move(backEnd);
}

int MessageBox(const std::string& text, const std::string& caption, uint32_t style) {
  return CurrentUserInterface().MessageBox(text, caption, style);
}

bool AskText(const std::string& caption, const std::string& prompt, bool secret,
             std::string& answer) {
  return CurrentUserInterface().AskText(caption, prompt, secret, answer);
}

}  // namespace vantrell::platform
