// What the tests of install files, file containers and the source folder share: a form to own the
// nodes, an install component that is a real file container, and a fresh set of unique numbers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/Forms.h"
#include "model/InstallComponentLink.h"
#include "model/cmp_TCustomInstallFile.h"
#include "model/cmp_TFileContainer.h"
#include "support/ScratchMachine.h"

namespace vantrell::testing {

// The install component as the engine makes it: a file container at the root of the tree, without
// a path specifier of its own.
class TTestInstallContainer : public TFileContainer, public IInstallComponent {
  VANTRELL_CLASS(TTestInstallContainer, TFileContainer)
 public:
  explicit TTestInstallContainer(TComponent* owner) : TFileContainer(owner) {
    RegisterInstallComponent(this);
  }
  ~TTestInstallContainer() override { UnregisterInstallComponent(this); }

  bool WantsOwnPathSpecifier() const override { return false; }
  TFileRelated* InstallNode() override { return this; }
  uint8_t DistributeType() const override { return distributeType; }
  bool Installing() const override { return installing; }
  bool RebootNeeded() const override { return false; }
  void SetRebootNeeded(bool) override {}
  void AddUnfinished(const std::string&, int32_t) override {}
  std::string SourceDir() const override { return "C:\\Dist"; }
  TInstallSwitches Switches() const override { return {}; }
  std::string SwitchValue(TInstallSwitch) const override { return ""; }
  std::string ProductName() const override { return "Product"; }

  uint8_t distributeType = 0;
  bool installing = false;
};

class FileModelTest : public ScratchMachineTest {
 protected:
  FileModelTest() {
    UsedUniqueIDs.reset();
    UniqueIDsLoaded = false;
  }
  ~FileModelTest() override {
    form_.reset();
    GlobalDesignMode = false;
  }

  template <class T>
  T* Make(const std::string& name) {
    T* node = Create<T>(form_.get());
    node->SetName(name);
    return node;
  }
  // A container whose archive is `archive` (no archive specifier).
  TFileContainer* MakeContainer(const std::string& name, const std::string& archive) {
    auto* c = Make<TFileContainer>(name);
    c->SetArchiveName(archive);
    return c;
  }
  // A source file with the given bytes, and an install file for it in the container.
  TCustomInstallFile* AddFile(TFileContainer* container, const std::string& path,
                              const std::string& bytes) {
    machine().WriteFile(path, bytes);
    return TCustomInstallFile::CreateInContainer(form_.get(), container, path);
  }
  template <class F>
  static std::string MessageOf(F f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "(nothing raised)";
  }

  std::unique_ptr<TForm> form_ = std::make_unique<TForm>(nullptr);
};

}  // namespace vantrell::testing
