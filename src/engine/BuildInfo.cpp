#include "engine/BuildInfo.h"

#include "framework/FrameworkErrors.h"
#include "framework/Strings.h"
#include "i18n/cmp_TTranslator.h"
#include "platform/FileUtils.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace {

const char kNoBuildInfMessage[] =
    "Need to have a BUILD.INF file in this directory with the first line specifying the build "
    "directory";
const char kEmptyBuildInfMessage[] =
    "Must be 1 line in BUILD.INF. This line should specify the build directory";

bool IsBlankLine(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

void TBuildInfo::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TBuildInfo*>(source)) {
    addUninstallOnCreate_ = other->addUninstallOnCreate_;
    appName_ = other->appName_;
    appURL_ = other->appURL_;
    buildDirectory_ = other->buildDirectory_;
    credentialsFile_ = other->credentialsFile_;
    ocxName_ = other->ocxName_;
    privateKeyFile_ = other->privateKeyFile_;
    signCode_ = other->signCode_;
    urlPath_ = other->urlPath_;
    return;
  }
  inherited::Assign(source);
}

void TBuildInfo::DeclareProperties(TPropertyList& list) {
  inherited::DeclareProperties(list);
  auto p = Publish(this, list);
  p.Boolean("AddUninstallOnCreate", &TBuildInfo::AddUninstallOnCreate,
            &TBuildInfo::SetAddUninstallOnCreate, true);
  p.String("AppName", &TBuildInfo::AppName, &TBuildInfo::SetAppName);
  p.String("AppURL", &TBuildInfo::AppURL, &TBuildInfo::SetAppURL);
  p.String("BuildDirectory", &TBuildInfo::BuildDirectory, &TBuildInfo::SetBuildDirectory,
           std::string("c:\\build"));
  p.String("CredentialsFile", &TBuildInfo::CredentialsFile, &TBuildInfo::SetCredentialsFile);
  p.String("OCXName", &TBuildInfo::OCXName, &TBuildInfo::SetOCXName, std::string("vtsetup"));
  p.String("PrivateKeyFile", &TBuildInfo::PrivateKeyFile, &TBuildInfo::SetPrivateKeyFile);
  p.Boolean("SignCode", &TBuildInfo::SignCode, &TBuildInfo::SetSignCode, false);
  p.String("URLPath", &TBuildInfo::URLPath, &TBuildInfo::SetURLPath);
}

std::string ReadBuildInf(const std::string& exeDir) {
  const std::string path = IncludeTrailingBackslash(exeDir) + kBuildInfFileName;
  if (!platform::FileExists(path)) throw IEInstall(kNoBuildInfMessage);
  TStringList lines;
  try {
    lines.LoadFromFile(path);
  } catch (const EFOpenError&) {
    throw IEInstall(kNoBuildInfMessage);
  }
  if (lines.Count() == 0 || IsBlankLine(lines.Get(0))) throw IEInstall(kEmptyBuildInfMessage);
  return lines.Get(0);
}

}  // namespace vantrell
