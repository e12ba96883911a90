// A stand-in for the install component in build tests: settings, a log of the events and
// steps, and a main archive packed by the real archive engine from a list of machine files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/cmp_TVtrlCompress.h"
#include "engine/DistributionBuild.h"
#include "framework/Exception.h"

namespace vantrell::testing::build {

// Pseudo-random bytes: they do not compress, so sizes on disk are predictable.
inline std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

inline const char* EventName(TBuildEvent e) {
  switch (e) {
    case TBuildEvent::BeforeCreateSetupArchive: return "BeforeCreateSetupArchive";
    case TBuildEvent::AfterCreateSetupArchive: return "AfterCreateSetupArchive";
    case TBuildEvent::BeforeCopyInstallProgram: return "BeforeCopyInstallProgram";
    case TBuildEvent::AfterCopyInstallProgram: return "AfterCopyInstallProgram";
    case TBuildEvent::BeforeBuildArchive: return "BeforeBuildArchive";
    case TBuildEvent::AfterBuildArchive: return "AfterBuildArchive";
    case TBuildEvent::BeforeSelfExtractingExe: return "BeforeSelfExtractingExe";
    case TBuildEvent::AfterSelfExtractingExe: return "AfterSelfExtractingExe";
  }
  return "?";
}

// The install component as the build sees it: settings, an event log, and a main archive built
// from the files under C:\proj with the real archive engine.
class FakeTarget : public TBuildTarget {
 public:
  bool useLoader = true;
  uint8_t distributeType = 0;
  std::vector<std::string> presetup;
  std::string productDir = "C:\\kit";
  std::vector<std::string> projectFiles;
  std::function<void()> failInMainArchive;
  std::vector<std::string> log;

  bool UseLoadingProgram() const override { return useLoader; }
  uint8_t DistributeType() const override { return distributeType; }
  std::vector<std::string> PresetupFiles() const override { return presetup; }
  void FireBuildEvent(TBuildEvent event, const std::string& exe) override {
    log.push_back(std::string(EventName(event)) + (exe.empty() ? "" : " " + exe));
  }
  void CreateSetupArchive(const std::string& d, const std::string& e) override {
    WriteSetupArchive(*this, d, e);
  }
  std::string ProductDirectory() override {
    if (productDir.empty()) throw Exception("no product directory");
    return productDir;
  }
  void BuildMainArchive(const std::string& main, uint8_t options, bool fileList) override {
    log.push_back("Compress " + std::to_string(options) + (fileList ? " list" : ""));
    if (failInMainArchive) failInMainArchive();
    if (projectFiles.empty()) return;
    TVtrlCompress engine(nullptr);
    engine.SetCompressedFile(main);
    for (size_t i = 0; i < projectFiles.size(); ++i) {
      engine.SetFilesToProcess({projectFiles[i]});
      engine.Compress(i > 0, static_cast<int32_t>(i));
    }
  }
};

}  // namespace vantrell::testing::build
