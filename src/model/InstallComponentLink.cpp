#include "model/InstallComponentLink.h"

#include "framework/FrameworkErrors.h"
#include "model/cmp_TFileRelated.h"
#include "system/cmp_TCustomNetLocation.h"

namespace vantrell {

std::string InstallRecordKey;
double RunClock = 0;

namespace {

IInstallComponent* gInstallComponent = nullptr;

// Keeps the process net location and forgets it when that component is destroyed, so that nodes
// falling back to it never reach a freed one.
class TProcessNetLocationHolder : public TComponent {
  VANTRELL_CLASS(TProcessNetLocationHolder, TComponent)
 public:
  TProcessNetLocationHolder() : TComponent(nullptr) {}
  TCustomNetLocation* location = nullptr;

  void Set(TCustomNetLocation* value) {
    if (location != nullptr && location != value) RemoveFreeNotification(location);
    location = value;
    if (value != nullptr) FreeNotification(value);
  }

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    inherited::Notification(component, operation);
    if (operation == opRemove && component == location) location = nullptr;
  }
};

// Never destroyed: the forms that the application object frees at exit outlive every static made
// after it, and their install component still lets go of the location then.
TProcessNetLocationHolder& Holder() {
  static TProcessNetLocationHolder* const holder = new TProcessNetLocationHolder;
  return *holder;
}

}  // namespace

IInstallComponent* TheInstallComponent() { return gInstallComponent; }

TFileRelated* InstallComponentNode() {
  return gInstallComponent != nullptr ? gInstallComponent->InstallNode() : nullptr;
}

void RegisterInstallComponent(IInstallComponent* component) {
  if (component == nullptr || component == gInstallComponent) return;
  if (gInstallComponent != nullptr)
    throw EInvalidOperation("The process already has an install component");
  gInstallComponent = component;
}

void UnregisterInstallComponent(IInstallComponent* component) {
  if (component != nullptr && component == gInstallComponent) gInstallComponent = nullptr;
}

TCustomNetLocation* ProcessNetLocation() { return Holder().location; }

void SetProcessNetLocation(TCustomNetLocation* location) { Holder().Set(location); }

}  // namespace vantrell
