// The build settings kept with a project (TBuildInfo), and the reading of BUILD.INF, the file
// beside an installation program that tells its -b run where to build.
#pragma once

#include <string>

#include "framework/Persistent.h"

namespace vantrell {

// Settings for the tools that drive a build. The install component owns one and stores it with
// the project; the build itself reads none of them (its directory comes from BUILD.INF or from
// the caller).
class TBuildInfo : public TPersistent {
  VANTRELL_CLASS(TBuildInfo, TPersistent)
 public:
  TBuildInfo() = default;

  bool AddUninstallOnCreate() const { return addUninstallOnCreate_; }
  void SetAddUninstallOnCreate(bool value) { addUninstallOnCreate_ = value; }
  const std::string& AppName() const { return appName_; }
  void SetAppName(const std::string& value) { appName_ = value; }
  const std::string& AppURL() const { return appURL_; }
  void SetAppURL(const std::string& value) { appURL_ = value; }
  const std::string& BuildDirectory() const { return buildDirectory_; }
  void SetBuildDirectory(const std::string& value) { buildDirectory_ = value; }
  const std::string& CredentialsFile() const { return credentialsFile_; }
  void SetCredentialsFile(const std::string& value) { credentialsFile_ = value; }
  const std::string& OCXName() const { return ocxName_; }
  void SetOCXName(const std::string& value) { ocxName_ = value; }
  const std::string& PrivateKeyFile() const { return privateKeyFile_; }
  void SetPrivateKeyFile(const std::string& value) { privateKeyFile_ = value; }
  bool SignCode() const { return signCode_; }
  void SetSignCode(bool value) { signCode_ = value; }
  const std::string& URLPath() const { return urlPath_; }
  void SetURLPath(const std::string& value) { urlPath_ = value; }

  // Copies every setting of another TBuildInfo; other classes go to the inherited rule.
  void Assign(const TPersistent* source) override;
  // AddUninstallOnCreate, AppName, AppURL, BuildDirectory, CredentialsFile, OCXName,
  // PrivateKeyFile, SignCode, URLPath, in that order.
  void DeclareProperties(TPropertyList& list) override;

 private:
  bool addUninstallOnCreate_ = true;
  std::string appName_;
  std::string appURL_;
  std::string buildDirectory_ = "c:\\build";
  std::string credentialsFile_;
  std::string ocxName_ = "vtsetup";
  std::string privateKeyFile_;
  bool signCode_ = false;
  std::string urlPath_;
};

inline constexpr const char kBuildInfFileName[] = "BUILD.INF";

// The build directory named by the first line of `exeDir`\BUILD.INF; later lines are ignored.
// Raises IEInstall:
//   "Need to have a BUILD.INF file in this directory with the first line specifying the build
//   directory" when the file does not exist (or cannot be read);
//   "Must be 1 line in BUILD.INF. This line should specify the build directory" when it holds no
//   line, or when its first line is blank (a blank directory would build into whatever the
//   current directory happens to be).
std::string ReadBuildInf(const std::string& exeDir);

}  // namespace vantrell
