/*
 * Gives a test its own machine directory by changing process-wide state: environment variables and
 * the platform layer's cached state. The constructor saves a variable before changing it, and the
 * destructor puts the saved values back. Because both are shared by the whole process, two of
 * these objects must not overlap in time. File helpers go through HostPath to turn a Windows path
 * into a host path.
 */
#include "support/ScratchMachine.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Machine.h"
#include "platform/Paths.h"

namespace vantrell::testing {

namespace fs = std::filesystem;

namespace {

const char* const kClearedVariables[] = {
    "TEMP",           "VANTRELL_CWD",        "VANTRELL_UI_LOG", "VANTRELL_ANSWER",
    "VANTRELL_FAULT", "VANTRELL_FAULT_FIRED"};

}  // namespace

ScratchMachine::ScratchMachine() {
  std::string base = fs::temp_directory_path().string() + "/vantrell-machine-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(base.begin(), base.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("cannot create a scratch machine directory");
  directory_ = buffer.data();
  SaveEnv("VANTRELL_MACHINE");
  setenv("VANTRELL_MACHINE", directory_.c_str(), 1);
  for (const char* name : kClearedVariables) {
    SaveEnv(name);
    unsetenv(name);
  }
  // The reset has to follow the environment changes, so that the machine loaded next is the one in
  // directory_.
  platform::ResetPlatformState();
  platform::CurrentMachine();
  platform::SetCurrentDirectory("C:\\");
}

ScratchMachine::~ScratchMachine() {
  platform::ResetPlatformState();
  for (const auto& [name, value] : savedEnv_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::error_code ec;
  // Read-only folders would stop the removal for a user other than root.
  for (auto it = fs::recursive_directory_iterator(directory_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code ignored;
    // is_directory follows links, and so would the permission change; skipping links keeps it from
    // reaching a folder outside the scratch directory. A folder is made accessible before the
    // iterator steps into it.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(directory_, ec);
}

void ScratchMachine::SaveEnv(const std::string& name) {
  // The first save wins: a second SetEnv of the same name must not replace the original value with
  // the test's own. An empty optional records that the variable was unset.
  if (savedEnv_.count(name)) return;
  const char* value = getenv(name.c_str());
  savedEnv_[name] = value ? std::optional<std::string>(value) : std::nullopt;
}

void ScratchMachine::SetEnv(const std::string& name, const std::string& value) {
  SaveEnv(name);
  setenv(name.c_str(), value.c_str(), 1);
}

std::string ScratchMachine::HostPath(const std::string& windowsPath) const {
  std::string host;
  if (!platform::ResolvePath(windowsPath, &host)) {
    ADD_FAILURE() << "cannot resolve " << windowsPath << ": error " << platform::GetLastError();
    // ADD_FAILURE does not stop the test, so callers still get a path, one that stays inside the
    // scratch directory.
    return directory_ + "/unresolved";
  }
  return host;
}

void ScratchMachine::WriteFile(const std::string& windowsPath, const std::string& contents) const {
  std::string host = HostPath(windowsPath);
  std::error_code ec;
  fs::create_directories(fs::path(host).parent_path(), ec);
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) ADD_FAILURE() << "cannot write " << host;
}

std::string ScratchMachine::ReadFile(const std::string& windowsPath) const {
  std::ifstream in(HostPath(windowsPath), std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void ScratchMachine::WriteMachineIni(const std::string& text) const {
  {
    // The inner block closes the stream, and so flushes the text, before the machine is loaded
    // again.
    std::ofstream out(directory_ + "/machine.ini", std::ios::binary | std::ios::trunc);
    out << text;
  }
  platform::ResetPlatformState();
  platform::CurrentMachine();
}

void ScratchMachine::SetWindowsVersion(uint32_t platformId, uint32_t major, uint32_t minor) const {
  platform::WindowsVersionSetting v;
  v.platformId = platformId;
  v.major = major;
  v.minor = minor;
  platform::CurrentMachine().SetWindowsVersion(v);
}

}  // namespace vantrell::testing
