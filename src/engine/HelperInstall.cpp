// Installing the installer kinds of the installation program (see HelperInstall.h).
#include "engine/HelperInstall.h"

#include <array>
#include <vector>

#include "model/cmp_TInstallContainer.h"
#include "system/routines_Strings.h"

namespace vantrell {

namespace {

constexpr std::array<THelperKind, 11> kOrder{{
    {2750, "Installing ODBC drivers..."},
    {2875, "Installing ODBC sources..."},
    {3000, "Installing Borland Database Engine aliases..."},
    {7000, "Installing shell links..."},
    {8000, "Installing shell links..."},
    {4000, "Installing INI files..."},
    {8500, "Installing registry keys..."},
    {8700, ""},
    {9052, ""},
    {9050, ""},
    {9054, ""},
}};

// Removes the information message when the scope ends, however it ends.
class ShownMessage {
 public:
  explicit ShownMessage(TInstallContainer& messenger) : messenger_(messenger) {}
  ~ShownMessage() {
    if (shown_) messenger_.HideInformationMessage();
  }
  ShownMessage(const ShownMessage&) = delete;
  ShownMessage& operator=(const ShownMessage&) = delete;
  void Show(const std::string& text) {
    shown_ = true;
    messenger_.ShowInformationMessage(text);
  }
  bool Shown() const { return shown_; }

 private:
  TInstallContainer& messenger_;
  bool shown_ = false;
};

}  // namespace

std::span<const THelperKind> HelperInstallOrder() { return kOrder; }

void InstallNodesOfType(TInstallContainer& messenger, int32_t registeredType,
                        const std::string& statusText) {
  // A node's installation may create or free nodes; only those present now are visited, and
  // one that is gone by its turn is skipped.
  std::vector<TInstallContainer*> nodes;
  for (int32_t i = 0; i < AllInstallContainers->Count(); ++i)
    nodes.push_back(AllInstallContainers->Items(i));
  ShownMessage message(messenger);
  bool matched = false;
  for (TInstallContainer* node : nodes) {
    if (AllInstallContainers->IndexOf(node) < 0) continue;
    if (node->RegisteredType() != registeredType) continue;
    if (!matched && !IsBlank(statusText)) message.Show(statusText);
    matched = true;
    node->Install();
  }
}

}  // namespace vantrell
