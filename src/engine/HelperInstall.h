// The installer kinds that install after the project tree, by registered type, in a fixed order
// (not sorted: both shell-link types come before INI files), with the status text shown while
// each kind installs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantrell {

class TInstallContainer;

struct THelperKind {
  int32_t registeredType;
  const char* statusText;  // empty: nothing is shown
};

// 2750 ODBC drivers, 2875 ODBC sources, 3000 database engine aliases, 7000 and 8000 shell links,
// 4000 INI files, 8500 registry keys, then 8700, 9052, 9050, 9054 without a text.
std::span<const THelperKind> HelperInstallOrder();

// Installs every node of AllInstallContainers (those present at the start, first to last) whose
// RegisteredType is `registeredType`. Before the first match, a text that is not blank is shown
// through `messenger`'s information message; it is removed at the end, also when a node's
// Install raised (the error passes).
void InstallNodesOfType(TInstallContainer& messenger, int32_t registeredType,
                        const std::string& statusText);

}  // namespace vantrell
