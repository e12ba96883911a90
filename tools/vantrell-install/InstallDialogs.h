// The installation program's own dialogs, on the machine's user-interface back ends: the welcome,
// the destination folder, the groups the person installing may choose, the progress display, the
// question whether to restart Windows when files were in use, and the end message.
//
// They run as the form's own activation handler, which the install component calls at the form's
// first activation before it starts the run; leaving a dialog with Cancel ends the program there.
//
// Unattended runs (no terminal) take every proposal, as VANTRELL_ANSWER says. A script chooses
// with these variables:
//   VANTRELL_INSTALL_DIR        the destination folder instead of the project's
//   VANTRELL_INSTALL_GROUPS     the names of the groups to install, separated by commas; the
//                               other groups that may be left out are left out (unset: each
//                               group as the project includes it)
//   VANTRELL_INSTALL_PASSWORDS  a file of "GroupName=password" lines, for groups with a password
//                               (a group whose password is not given is not installed)
//   VANTRELL_INSTALL_PLAN       write what the run would do as JSON to this file ("-": standard
//                               output) after the dialogs, and install nothing (InstallPlan.h)
#pragma once

#include <string>

#include "engine/cmp_TInstall.h"
#include "model/cmp_TCustomInstallGroup.h"

namespace vantrell {

class TInstallDialogs {
 public:
  explicit TInstallDialogs(TCustomInstall& install);

  // The welcome, destination and group dialogs, in that order. Cancel in any of them terminates
  // the application and raises EAbort, so the run does not start.
  void BeforeRun();
  // Whether the person installing left the installation at a dialog.
  bool Cancelled() const { return cancelled_; }
  // Whether the run came to one of its ends: finished, aborted, or waiting for a restart. A run
  // still in progress when the program ends was cut short (an error nobody reported).
  bool RunEnded() const { return runEnded_; }

 private:
  void Welcome();
  // The plan in short, for the welcome: into the proposed folder, how many files new, replaced,
  // kept, replaced at the restart; the space needed; whether Windows must restart. Empty when
  // the plan cannot be made (the run then reports why) and for a net distribution.
  std::string PlanSummary();
  void Destination();
  void Groups();
  void ChooseGroup(TCustomInstallGroup& group);
  bool GivePassword(TCustomInstallGroup& group);
  // Asks for a folder, proposing `folder`; false when cancelled.
  bool AskFolder(const std::string& prompt, std::string& folder);
  [[noreturn]] void Leave();
  // Ends the program before the run: the loader's folder is cleaned up (with -c), the
  // application terminates and EAbort leaves the activation.
  [[noreturn]] void EndWithoutRun();
  // With VANTRELL_INSTALL_PLAN: the plan as JSON into that file ("-": standard output), then the
  // program ends as after a dialog's Cancel, but with exit code 0 (an error: its box, code 1).
  [[noreturn]] void WritePlan(const std::string& target);
  // The progress display, the question before a restart and the end message, on the component's
  // events.
  void HookRun();

  TCustomInstall& install_;
  std::string caption_;
  bool cancelled_ = false;
  bool runEnded_ = false;
  bool runCancelled_ = false;  // the error that ended the run was the user's abort
};

}  // namespace vantrell
