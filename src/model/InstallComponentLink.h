// What the install project model needs of the install component, and the process-wide state the
// two share.
//
// The install component (the engine's TCustomInstall) sits above the model: it is a file
// container at the root of the project tree, but the model must not include the engine. So the
// model names here the few things it asks of it, and the engine's class implements this interface
// beside its file container base and registers its one instance:
//
//   class TCustomInstall : public TFileContainer, public IInstallComponent { ... };
//   TCustomInstall::TCustomInstall(...) { ...; RegisterInstallComponent(this); }  // step 10
//   TCustomInstall::~TCustomInstall() { UnregisterInstallComponent(this); ... }
//
// Wherever a model operation uses the install component, its header says what happens when there
// is none (TheInstallComponent() answers null until one registers and after it unregisters).
//
// Process-wide state, each with its one writer:
//   the install component       RegisterInstallComponent / UnregisterInstallComponent (engine)
//   the process net location    SetProcessNetLocation: the net location last given to the install
//                               component's NetLocation (engine); cleared by itself when that
//                               component is destroyed
//   InstallRecordKey            the registry key of the installation record in use; empty until
//                               the engine locates the record
//   RunClock                    the date-time at which the current run started; 0 until one does
#pragma once

#include <cstdint>
#include <string>

#include "framework/Sets.h"

namespace vantrell {

class TFileRelated;
class TCustomNetLocation;

// The switches of the installation executable's command line; the values are the bit numbers in
// TInstallSwitches and the indexes of the switch values.
enum TInstallSwitch : uint8_t {
  swBuild = 0,          // -b
  swFloppies = 1,       // -f
  swDebug = 2,          // -d
  swSelfExtractor = 3,  // -e, with the file name of the self-extracting setup.exe
  swAfterReboot = 4,    // -r
  swSourceDir = 5,      // -s, with the directory of the distributable files
  swCleanUp = 6,        // -c
  swAsNew = 7,          // -n
};
using TInstallSwitches = TSet<TInstallSwitch, 8>;

class IInstallComponent {
 public:
  virtual ~IInstallComponent() = default;

  // The component itself as the root node of the project tree.
  virtual TFileRelated* InstallNode() = 0;

  // 0: every file travels in the local archives; 1: every install file through the net location;
  // 2: each install file's NetFile decides. (Model code treats "no install component" as 2.)
  virtual uint8_t DistributeType() const = 0;
  // A run or a resume is in progress.
  virtual bool Installing() const = 0;
  virtual bool RebootNeeded() const = 0;
  virtual void SetRebootNeeded(bool value) = 0;
  // Adds one entry to the installation record's unfinished list (kind 0: complete the named
  // install file after the restart; 1: delete the named file after the restart). Raises IEInstall
  // when no installation record is in use.
  virtual void AddUnfinished(const std::string& name, int32_t kind) = 0;
  // The directory of the distributable files (the -s value, or the executable's directory).
  virtual std::string SourceDir() const = 0;
  virtual TInstallSwitches Switches() const = 0;
  // The text that followed a switch on the command line (empty when not given).
  virtual std::string SwitchValue(TInstallSwitch sw) const = 0;
  // The product name of the installation information; it names the uninstall entry.
  virtual std::string ProductName() const = 0;
};

// The install component of the process, or null.
IInstallComponent* TheInstallComponent();
// The install component as a node, or null.
TFileRelated* InstallComponentNode();
// Registers the process's one install component. Raises EInvalidOperation when another one is
// registered (the engine checks first and raises its own error); registering null does nothing.
void RegisterInstallComponent(IInstallComponent* component);
// Forgets the component when it is the registered one; otherwise nothing changes.
void UnregisterInstallComponent(IInstallComponent* component);

// The net location last given to the install component, or null (also once it was destroyed).
TCustomNetLocation* ProcessNetLocation();
void SetProcessNetLocation(TCustomNetLocation* location);

// The registry key path of the installation record in use (below the local machine), or empty.
extern std::string InstallRecordKey;
// The start of the current run (platform date-time), 0 until a run starts.
extern double RunClock;

}  // namespace vantrell
