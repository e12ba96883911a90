#include "loader/program/LoaderMain.h"

#include <exception>
#include <new>

#include "framework/Exception.h"
#include "loader/LoaderCommandLine.h"
#include "loader/PresetupExtraction.h"
#include "loader/ProgressWindow.h"
#include "platform/Files.h"
#include "platform/Interrupt.h"
#include "platform/Machine.h"
#include "platform/Process.h"
#include "platform/Processors.h"
#include "platform/Resources.h"
#include "platform/UserInterface.h"
#include "system/routines_FileSystem.h"

namespace vantrell {

namespace p = platform;

namespace {

// The "Initializing..." window as this machine shows it: the user-interface back end's progress
// display. It is made hidden, shown once the trailer has been read, and never taken down by the
// loader; the process end removes it.
//
// There is no window class to register or window procedure on this machine: the geometry is kept
// as the window would have it, and painting is the back end's business.
class SetupWindow {
 public:
  void CreateSetupWindow() {
    const auto& screen = p::CurrentMachine().Settings();
    rect_ = SetupWindowRect(screen.maximizedWidth, screen.maximizedHeight);
    // The logo is optional: without it the window shows only the bar.
    hasLogo_ = p::LoadModuleResource(p::ResourceType::Bitmap, "BITMAP1", logo_);
    created_ = true;
  }
  // Shown with the show command the loader was started with; started hidden, it stays hidden.
  void Show() {
    p::STARTUPINFO startup;
    p::GetStartupInfo(&startup);
    if (!created_ || shown_ || startup.wShowWindow == p::SW_HIDE) return;
    shown_ = true;
    p::CurrentUserInterface().ProgressBegin(kSetupWindowTitle);
    p::CurrentUserInterface().ProgressUpdate(0, kProgressRangeMax);
  }
  void SetPosition(int32_t position) {
    if (shown_) p::CurrentUserInterface().ProgressUpdate(position, kProgressRangeMax);
  }
  void End() {
    if (shown_) p::CurrentUserInterface().ProgressEnd();
    shown_ = false;
  }

 private:
  LoaderRect rect_;
  std::string logo_;
  bool hasLogo_ = false;
  bool created_ = false;
  bool shown_ = false;
};

// Starts the installation executable and returns once it is idle; the launcher is freed with
// the caller's scope. ShowMode stays smNormal.
void LaunchInstallation(TProgramLauncher& launcher, const std::string& installer,
                        const std::string& parameters, SetupWindow& window) {
  launcher.SetFileName(installer);
  launcher.SetParameters(parameters);
  // On a terminal the bar and the started program share one screen: the bar's line goes first,
  // or the program's first output would land on it.
  window.End();
  launcher.Execute();
}

void RunInstallation(const std::vector<std::string>& args, const std::string& exePath,
                     const TSelfExtractInfo& trailer, LoaderProgress& progress,
                     SetupWindow& window) {
  TProgramLauncher launcher(nullptr);
  PresetupArchive archive = OpenPresetupArchive(trailer, exePath);
  const TempFolder temp = CreateTempFolder();
  CheckFreeSpace(temp.folder);
  const auto headers = ReadPresetupHeaders(archive);
  const std::string installer =
      ExtractPresetupFiles(archive, temp.folder, headers, progress,
                           static_cast<unsigned>(p::ProcessorCount()));
  // The last moment to stop: once started, the installation program has the terminal (and its
  // own Ctrl-C) and the loader only waits for it to become idle.
  RaiseIfInterrupted();

  const std::string parameters = BuildLaunchParameters(
      LoaderFileName(exePath), LoaderDirectory(exePath), ForwardedArguments(args),
      archive.selfExtracting ? LoaderMode::kSelfExtracting : LoaderMode::kSeparateFiles,
      LaunchSwitchOf(args));
  LaunchInstallation(launcher, installer, parameters, window);
  archive.file.Reset();
  // The placeholder went right after it was reserved; this only makes sure. The answer is moot.
  p::DeleteFile(temp.reservedName);
}

}  // namespace

int VantrellLoadProgramMain(const std::vector<std::string>& args) {
  SetupWindow window;
  LoaderProgress progress;
  std::string message;
  p::ArmInterrupt();
  try {
    if (!IsQuietSwitch(args)) {
      window.CreateSetupWindow();
      progress.SetBar([&window](int32_t position) { window.SetPosition(position); });
    }
    const std::string exePath = p::GetModuleFileName();
    const TSelfExtractInfo trailer = ReadSelfExtractTrailer(exePath);
    window.Show();
    RaiseIfInterrupted();
    RunInstallation(args, exePath, trailer, progress, window);
    window.End();
    return 0;
  } catch (const Exception& e) {
    message = e.Message();
  } catch (const std::bad_alloc&) {
    message = "Out of memory";
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown error";
  }
  // The bar's line is finished first so the box does not land on it.
  window.End();
  p::MessageBox(message, kLoaderErrorCaption, kLoaderErrorStyle);
  return 1;
}

}  // namespace vantrell
