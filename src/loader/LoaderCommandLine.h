// The loader's command line: the star switches it recognises and the parameter text it hands to
// the installation executable.
//
// Arguments are the loader's own arguments without the program name, each as the runtime's
// argument splitter returned it (quotes removed). None of these routines raises.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrell {

// True when the first argument is "*" followed by QUIET, ASNEW or TODISK respectively, in any
// ASCII letter case. Only the first argument is inspected, so at most one of them is true.
bool IsQuietSwitch(const std::vector<std::string>& args);
bool IsAsNewSwitch(const std::vector<std::string>& args);
bool IsToDiskSwitch(const std::vector<std::string>& args);

// The loader's file name: the part of its path after the last backslash or colon (setup.exe).
std::string LoaderFileName(std::string_view exePath);
// The loader's directory: its path up to the last backslash or colon, with one trailing
// backslash removed (C:\CD\setup.exe gives C:\CD, C:\setup.exe gives C:).
std::string LoaderDirectory(std::string_view exePath);
// Every argument joined with one blank, and one more blank in front when there is any; the
// star switch is forwarded too. An argument that held blanks thus reaches the installation
// executable as several tokens.
std::string ForwardedArguments(const std::vector<std::string>& args);

// How the distribution came: setup.exe beside setup.1, or setup.1 appended to setup.exe.
enum class LoaderMode { kSeparateFiles, kSelfExtracting };
// The star switch that chooses the launch: *ASNEW, *TODISK, or neither.
enum class LaunchSwitch { kNone, kAsNew, kToDisk };
LaunchSwitch LaunchSwitchOf(const std::vector<std::string>& args);

// The parameter text for the installation executable. `loaderName` is L, `loaderDir` D and
// `forwarded` U above. The to-disk row wins over the mode; it passes -e and -s whatever the mode
// because the floppy transfer needs the self-extracting setup.exe's name and place.
std::string BuildLaunchParameters(std::string_view loaderName, std::string_view loaderDir,
                                  std::string_view forwarded, LoaderMode mode,
                                  LaunchSwitch launchSwitch);

}  // namespace vantrell
