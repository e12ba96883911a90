// File-system services: the program launcher and the file attribute routines.
//
// TProgramLauncher starts another program with a command line and a show state and returns once
// that program is idle (see platform/Process.h for what "idle" means on the machine). The loader
// starts the installation executable with it, the install engine runs programs after an
// installation and its clean-up batch file hidden, and install files register COM servers with
// "/REGSERVER".
#pragma once

#include <cstdint>
#include <string>

#include "framework/Component.h"
#include "framework/Sets.h"

namespace vantrell {

// How the new program's first window is shown.
enum TplShowMode : uint8_t { smNormal, smMaximized, smMinimized, smHide };

// The show command (SW_...) a show mode selects: 1, 3, 2, 0.
uint16_t ShowCommandOf(TplShowMode mode);

// File attribute flags; bit n of a TFileAttributeSet is flag n.
enum TFileAttribute : uint8_t {
  atArchive,     // FILE_ATTRIBUTE_ARCHIVE (0x20)
  atCompressed,  // not mapped by either routine
  atDirectory,   // FILE_ATTRIBUTE_DIRECTORY (0x10), written only
  atHidden,      // FILE_ATTRIBUTE_HIDDEN (0x02)
  atNormal,      // FILE_ATTRIBUTE_NORMAL (0x80)
  atOffline,     // FILE_ATTRIBUTE_OFFLINE (0x1000), written only
  atReadOnly,    // FILE_ATTRIBUTE_READONLY (0x01)
  atSystem,      // FILE_ATTRIBUTE_SYSTEM (0x04)
  atTemporary,   // FILE_ATTRIBUTE_TEMPORARY (0x100)
};
using TFileAttributeSet = TSet<TFileAttribute>;

// The stored form of a set: two bytes, bit n = flag n.
uint16_t FileAttributeSetToBits(TFileAttributeSet flags);
TFileAttributeSet FileAttributeSetFromBits(uint16_t bits);

// The Windows attribute value of a set: the OR of the mapped attributes (atCompressed adds
// nothing); 0 for the empty set.
uint32_t WindowsAttributesOf(TFileAttributeSet flags);

class TProgramLauncher : public TComponent {
  VANTRELL_CLASS(TProgramLauncher, TComponent)
 public:
  // Owner may be null. Defaults: Action "Open", ShowMode smNormal, Timeout -1, Wait true, the
  // rest empty.
  explicit TProgramLauncher(TComponent* owner);

  // Published: Action, FileName, Parameters, ShowMode, StartDir, Timeout, Wait. Action, StartDir,
  // Timeout and Wait are only stored; Execute does not use them.
  const std::string& Action() const { return action_; }
  void SetAction(const std::string& value) { action_ = value; }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& value) { fileName_ = value; }
  const std::string& Parameters() const { return parameters_; }
  void SetParameters(const std::string& value) { parameters_ = value; }
  TplShowMode ShowMode() const { return showMode_; }
  void SetShowMode(TplShowMode value) { showMode_ = value; }
  const std::string& StartDir() const { return startDir_; }
  void SetStartDir(const std::string& value) { startDir_ = value; }
  int32_t Timeout() const { return timeout_; }
  void SetTimeout(int32_t value) { timeout_ = value; }
  bool Wait() const { return wait_; }
  void SetWait(bool value) { wait_ = value; }

  // Starts FileName with the command line `"FileName" Parameters` (the program's name is the first
  // token, the tokens of Parameters are its arguments), the show command of ShowMode, the caller's
  // environment and current directory; returns when the new program is idle, not when it ends.
  // Raises EProgramLauncherFailed "Out of memory" with ErrorCode 0 when the program cannot be
  // started, whatever the reason (nothing was started then).
  void Execute();

  void DeclareProperties(TPropertyList& list) override;

 private:
  std::string action_ = "Open";
  std::string fileName_;
  std::string parameters_;
  TplShowMode showMode_ = smNormal;
  std::string startDir_;
  int32_t timeout_ = -1;
  bool wait_ = true;
};

// Raises EProgramLauncherFailed with the message of the launch error table for `code` and
// ErrorCode = code: 0 and 8 "Out of memory", 2 "File not found", 3 "Path not found", 5 "Sharing
// violation", 6 "Library/Segment error", 10 "Incorrect version of windows", 11 "Invalid file",
// 12 and 13 "Invalid DOS version", 14 and 31 "File type has no association", 15 "Cannot load a
// Real-mode application", 16 "Invalid attempt to launch second instance", 19 "Cannot load a
// compressed executable file", 20 "Invalid dynamic link library", 21 "Application requires
// Win32", every other code (negative ones included) "Unknown error".
[[noreturn]] void RaiseLaunchError(int32_t code);
// The table's message for a code, as RaiseLaunchError uses it.
const char* LaunchErrorMessage(int32_t code);

// Sets the file's attributes to exactly the mapped flags (the empty set passes 0, which clears
// read-only, hidden, system, archive and temporary). Raises IEfcSetAttributes "Cannot set file
// attributes. Error : %s" with the system's text for the error when that fails (missing file,
// no access); the file keeps its attributes then.
void ApplyFileAttributes(const std::string& path, TFileAttributeSet flags);

// Reads the file's attributes: opens it for reading without sharing; when that works, flags become
// the set of atArchive, atTemporary, atReadOnly, atNormal, atSystem and atHidden present (directory
// and offline are not read back). When the file cannot be opened (missing, in use), flags stay as
// they were and nothing is raised; callers clear them first. `security` is accepted and ignored
// (the machine has no security descriptors).
void ReadFileAttributes(const std::string& path, TFileAttributeSet& flags,
                        const void* security = nullptr);

}  // namespace vantrell
