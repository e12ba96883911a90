// What every command of vantrell-project works with: the project file and the report of the
// check.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ProjectCommands.h"

namespace vantrell {
class TForm;
class TCustomInstall;
class TFileContainer;
class TCustomPathSpecifier;
class TInstallContainer;
class TComponent;
}  // namespace vantrell

namespace vantrell::projecttool {

// The full machine path of a path a person gave (a host path is the same file on Z:).
std::string MachinePath(const std::string& path);

// File names compare without regard to ASCII case, as the machine's paths do.
std::string FoldCase(std::string text);

// A destination subdirectory as the tree keeps it: with its leading backslash.
std::string Directory(const std::string& text);

// A node's destination as a person reads it: <specifier>\directory.
std::string DestinationOf(TInstallContainer* node);

class TProject {
 public:
  explicit TProject(const std::string& path);
  // The project's components go before the program ends: left to the application object, they
  // would be freed after the process-wide state they notify on the way out.
  ~TProject();
  TProject(const TProject&) = delete;
  TProject& operator=(const TProject&) = delete;

  const std::string& Path() const { return path_; }
  TForm* Form() const { return form_; }
  TCustomInstall* Install() const { return install_; }

  // Reads the project; a text that cannot be read names its line.
  void Load();
  void MakeNew();
  void Save();

  // The install component ("-" or empty) or the group of that name.
  TFileContainer* Container(const std::string& name) const;
  TCustomPathSpecifier* Specifier(const std::string& name) const;

 private:
  std::string path_;
  TForm* form_ = nullptr;
  TCustomInstall* install_ = nullptr;
};

// What the check found: problems stop a build, warnings are only shown.
struct TCheckReport {
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
};

}  // namespace vantrell::projecttool
