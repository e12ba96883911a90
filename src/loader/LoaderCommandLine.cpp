/*
 * Recognises the loader's star switches and composes the parameter text for the installation
 * executable. The path helpers split the loader's path into name and directory, ForwardedArguments
 * joins the arguments, and LaunchSwitchOf picks the launch. BuildLaunchParameters takes those
 * results and concatenates them; no state is kept between calls.
 */
#include "loader/LoaderCommandLine.h"

namespace vantrell {

namespace {

// Only the argument is folded to upper case, so name must be passed in upper case.
bool IsStarSwitch(const std::vector<std::string>& args, std::string_view name) {
  if (args.empty() || args[0].empty() || args[0][0] != '*') return false;
  const std::string_view rest = std::string_view(args[0]).substr(1);
  // Equal lengths keep name[i] in range below and reject longer words such as *QUIETLY.
  if (rest.size() != name.size()) return false;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != name[i]) return false;
  }
  return true;
}

// Gives 0 without a separator, so the whole path is then the name and the directory is empty.
size_t AfterLastSeparator(std::string_view path) {
  const size_t pos = path.find_last_of("\\:");
  return pos == std::string_view::npos ? 0 : pos + 1;
}

}  // namespace

bool IsQuietSwitch(const std::vector<std::string>& args) { return IsStarSwitch(args, "QUIET"); }
bool IsAsNewSwitch(const std::vector<std::string>& args) { return IsStarSwitch(args, "ASNEW"); }
bool IsToDiskSwitch(const std::vector<std::string>& args) { return IsStarSwitch(args, "TODISK"); }

std::string LoaderFileName(std::string_view exePath) {
  return std::string(exePath.substr(AfterLastSeparator(exePath)));
}

std::string LoaderDirectory(std::string_view exePath) {
  std::string dir(exePath.substr(0, AfterLastSeparator(exePath)));
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

std::string ForwardedArguments(const std::vector<std::string>& args) {
  std::string joined;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) joined += ' ';
    joined += args[i];
  }
  // The leading blank separates this text from the closing quote it is appended to in
  // BuildLaunchParameters.
  if (!joined.empty()) joined.insert(joined.begin(), ' ');
  return joined;
}

LaunchSwitch LaunchSwitchOf(const std::vector<std::string>& args) {
  if (IsToDiskSwitch(args)) return LaunchSwitch::kToDisk;
  if (IsAsNewSwitch(args)) return LaunchSwitch::kAsNew;
  return LaunchSwitch::kNone;
}

std::string BuildLaunchParameters(std::string_view loaderName, std::string_view loaderDir,
                                  std::string_view forwarded, LoaderMode mode,
                                  LaunchSwitch launchSwitch) {
  std::string text;
  const std::string L(loaderName), D(loaderDir), U(forwarded);
  const bool asNew = launchSwitch == LaunchSwitch::kAsNew;
  if (launchSwitch == LaunchSwitch::kToDisk) {
    // The quote after -s is where the installation program's parser has always found it here.
    text = " -c -f \"-e" + L + "\" -s\"" + D + "\"";
  } else if (mode == LoaderMode::kSelfExtracting) {
    // With setup.exe, C:\CD and kAsNew this gives -n -c "-esetup.exe" "-sC:\CD" after a leading
    // blank.
    text = std::string(asNew ? " -n -c" : " -c") + " \"-e" + L + "\" \"-s" + D + "\"";
  } else {
    text = std::string(asNew ? " -n -c" : " -c") + " \"-s" + D + "\"";
  }
  return text + U;
}

}  // namespace vantrell
