// Nodes, an install component and a net location for the model's tests.
//
// The file containers, groups, install files and the install component are classes of higher
// units; these small classes stand in for them with the registered types the tree orders by.
// TTestInstall implements what the model asks of the install component (IInstallComponent).
// TCopyNetLocation is a net location that fetches by copying a file of the machine; it is a
// real subclass of the interface, not a stand-in for the libcurl one, which has its own tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/Forms.h"
#include "model/InstallComponentLink.h"
#include "model/cmp_TFileRelated.h"
#include "platform/Files.h"
#include "system/cmp_TCustomNetLocation.h"

namespace vantrell::testing {

// One information event as a helper heard it.
struct HeardEvent {
  std::string receiver;
  std::string sender;
  int32_t code;
};

class TTestNode : public TFileRelated {
  VANTRELL_CLASS(TTestNode, TFileRelated)
 public:
  explicit TTestNode(TComponent* owner) : TFileRelated(owner) {}
  int32_t RegisteredType() const override { return type; }
  void InformationEvent(TInstallContainer* sender, int32_t code, TObject*) override {
    if (heard != nullptr) heard->push_back({Name(), sender->Name(), code});
    if (onHeard) onHeard();
  }
  void DoInformationEventControl(TInstallContainer* sender, int32_t code, TObject* p) override {
    controls.push_back(code);
    if (onControl) onControl(sender, code, p);
  }
  void WriteUninstallEntries(const std::string& key) override { uninstallKeys.push_back(key); }
  int32_t type = 2000;
  std::function<void()> onHeard;  // runs after an information event was recorded
  std::vector<std::string> uninstallKeys;
  std::vector<HeardEvent>* heard = nullptr;
  std::vector<int32_t> controls;
  std::function<void(TInstallContainer*, int32_t, TObject*)> onControl;
};

class TTestGroup : public TTestNode {
  VANTRELL_CLASS(TTestGroup, TTestNode)
 public:
  explicit TTestGroup(TComponent* owner) : TTestNode(owner) { type = 500; }
};

class TTestContainer : public TTestNode {
  VANTRELL_CLASS(TTestContainer, TTestNode)
 public:
  explicit TTestContainer(TComponent* owner) : TTestNode(owner) { type = 1000; }
};

class TTestFile : public TTestNode {
  VANTRELL_CLASS(TTestFile, TTestNode)
 public:
  explicit TTestFile(TComponent* owner) : TTestNode(owner) { type = 2000; }
};

// A helper class the tree puts first whatever its type.
class TInstallBDE : public TTestNode {
  VANTRELL_CLASS(TInstallBDE, TTestNode)
 public:
  explicit TInstallBDE(TComponent* owner) : TTestNode(owner) { type = 3000; }
};

class TTestInstall : public TTestNode, public IInstallComponent {
  VANTRELL_CLASS(TTestInstall, TTestNode)
 public:
  explicit TTestInstall(TComponent* owner) : TTestNode(owner) {
    type = 1000;
    RegisterInstallComponent(this);
  }
  ~TTestInstall() override { UnregisterInstallComponent(this); }

  TFileRelated* InstallNode() override { return this; }
  uint8_t DistributeType() const override { return distributeType; }
  bool Installing() const override { return installing; }
  bool RebootNeeded() const override { return rebootNeeded; }
  void SetRebootNeeded(bool value) override { rebootNeeded = value; }
  void AddUnfinished(const std::string& name, int32_t kind) override {
    unfinished.push_back(name + ":" + std::to_string(kind));
  }
  std::string SourceDir() const override { return sourceDir; }
  TInstallSwitches Switches() const override { return switches; }
  std::string SwitchValue(TInstallSwitch sw) const override {
    return sw == swSelfExtractor ? selfExtractor : std::string();
  }
  std::string ProductName() const override { return productName; }

  uint8_t distributeType = 2;
  bool installing = false;
  bool rebootNeeded = false;
  std::vector<std::string> unfinished;
  std::string sourceDir = "C:\\Dist";
  TInstallSwitches switches;
  std::string selfExtractor;
  std::string productName = "My product";
};

// Fetches by copying the machine file <Directory>\<name> in chunks, reporting progress; a handler
// of the progress may cancel.
class TCopyNetLocation : public TCustomNetLocation {
  VANTRELL_CLASS(TCopyNetLocation, TCustomNetLocation)
 public:
  explicit TCopyNetLocation(TComponent* owner) : TCustomNetLocation(owner) {}
  void Fetch(const std::string& remoteFileName, const std::string& localPath) override;

  std::string sourceDirectory = "C:\\Served";
  int fetches = 0;
  std::vector<std::string> fetched;
};

}  // namespace vantrell::testing
