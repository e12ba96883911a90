// User-interface back ends of the machine: message boxes, confirmations and the progress display.
//
// Back ends:
//   terminal  (default) boxes are printed to standard error; a box with a choice asks on the
//             terminal when standard input and standard error are TTYs, otherwise it is answered
//             by the policy; the progress display is a one-line bar on a TTY, nothing otherwise.
//   recording chosen when VANTRELL_UI_LOG names a file: each box appends one JSON line
//             {"caption":..., "text":..., "style":..., "answer":...} to it and is answered by the
//             policy without prompting. "style" is the style as constant names joined by "|"
//             ("MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2"); "answer" the answer's name ("IDYES").
//
// Text questions (AskText: a folder, a password) follow the same back ends: the terminal asks on a
// TTY, without echo for a secret, and an empty line keeps the proposed text; otherwise, and in
// the recording back end, the proposed text is the answer, or none when the policy is "cancel".
// The recording line is {"caption":..., "text":..., "style":"text"|"secret", "default":...,
// "answer":...}, where a secret's default and answer are never written (both "").
//
// Policy, VANTRELL_ANSWER: "default" (the default) takes the box's default button; "yes", "no",
// "ok", "cancel" take that button when the box has it. When it has not: yes falls back to ok and
// ok to yes, no to cancel and cancel to no; otherwise the default button.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vantrell::platform {

// Buttons.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_TYPEMASK = 0xF;
// Icons.
inline constexpr uint32_t MB_ICONHAND = 0x10;
inline constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
inline constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr uint32_t MB_ICONASTERISK = 0x40;
inline constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr uint32_t MB_ICONMASK = 0xF0;
// Default button.
inline constexpr uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_DEFMASK = 0xF00;
// Modality and others (kept in the style, no effect here).
inline constexpr uint32_t MB_APPLMODAL = 0x0000;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
inline constexpr uint32_t MB_TASKMODAL = 0x2000;
inline constexpr uint32_t MB_SETFOREGROUND = 0x10000;
inline constexpr uint32_t MB_TOPMOST = 0x40000;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// "MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2" (MB_OK and MB_DEFBUTTON1 written only when alone:
// "MB_OK").
std::string MessageBoxStyleName(uint32_t style);
// "IDYES", ...; the number as text for an answer without a name.
std::string AnswerName(int answer);
// The answer the box's default button gives (IDOK for MB_OK, IDYES for MB_YESNO, IDNO for
// MB_YESNO|MB_DEFBUTTON2, ...).
int DefaultAnswer(uint32_t style);

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // Shows a box and answers the button chosen (IDOK ...).
  virtual int MessageBox(const std::string& text, const std::string& caption, uint32_t style) = 0;
  // Asks for one line of text, proposing `answer` (see the top of this file). False when the
  // question was cancelled (the "cancel" policy, or the end of the terminal's input); `answer`
  // then keeps what was proposed. A back end that cannot ask takes the proposal.
  virtual bool AskText(const std::string& caption, const std::string& prompt, bool secret,
                       std::string& answer) {
    return true;
  }
  // The progress display of a long operation (the loader's "Initializing..." window).
  virtual void ProgressBegin(const std::string& caption) {}
  virtual void ProgressUpdate(int64_t done, int64_t total) {}
  virtual void ProgressEnd() {}
  // True when questions are asked on the terminal (a person may still answer there): such a
  // program counts as idle to its starter only when it ends (Process.h).
  virtual bool UsesTerminal() const { return false; }
};

// The back end of the process: chosen on first use from VANTRELL_UI_LOG (recording) or the
// terminal; SetUserInterface replaces it (nullptr goes back to the choice by environment).
UserInterface& CurrentUserInterface();
void SetUserInterface(std::unique_ptr<UserInterface> backEnd);

std::unique_ptr<UserInterface> MakeTerminalUserInterface();
std::unique_ptr<UserInterface> MakeRecordingUserInterface(const std::string& logFile);

// The current back end's AskText.
bool AskText(const std::string& caption, const std::string& prompt, bool secret,
             std::string& answer);

// The Windows call, through the current back end.
int MessageBox(const std::string& text, const std::string& caption, uint32_t style);

}  // namespace vantrell::platform
