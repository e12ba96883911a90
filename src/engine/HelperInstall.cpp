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

}  // namespace

std::span<const THelperKind> HelperInstallOrder() { return kOrder; }

void InstallNodesOfType(TInstallContainer& messenger, int32_t registeredType,
                        const std::string& statusText) {
  // A node's installation may create or free nodes; only those present now are visited, and
  // one that is gone by its turn is skipped.
  std::vector<TInstallContainer*> nodes;
  for (int32_t i = 0; i < AllInstallContainers->Count(); ++i)
    nodes.push_back(AllInstallContainers->Items(i));
  bool matched = false;
  bool shown = false;
  // The message goes however the nodes ended; its removal is a broadcast, which may raise in
  // its turn, so it is not left to a destructor.
  const auto hide = [&] {
    if (shown) messenger.HideInformationMessage();
  };
  try {
    for (TInstallContainer* node : nodes) {
      if (AllInstallContainers->IndexOf(node) < 0) continue;
      if (node->RegisteredType() != registeredType) continue;
      if (!matched && !IsBlank(statusText)) {
        shown = true;
        messenger.ShowInformationMessage(statusText);
      }
      matched = true;
      node->Install();
    }
  } catch (...) {
    hide();
    throw;
  }
  hide();
}

}  // namespace vantrell
