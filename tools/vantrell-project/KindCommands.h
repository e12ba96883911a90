// The installer kinds a project can hold besides its files: INI file entries, registry values and
// shell links (src/model/cmp_TInstallKinds.h), added, listed and checked.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ProjectFile.h"

namespace vantrell::projecttool {

int CmdAddIni(const TArgs& args);
int CmdAddRegistry(const TArgs& args);
int CmdAddLink(const TArgs& args);

// Whether the component is an INI entry, a registry value or a shell link.
bool IsKind(TComponent* component);

// Prints the line of a node of one of these kinds, indented; false for any other node.
bool ListKind(TInstallContainer* node, const std::string& indent);

// Adds what is wrong with the project's kinds to the report. `installed` maps the destination
// paths of the project's install files (in FoldCase) to the files' names.
void CheckKinds(TProject& project, const std::map<std::string, std::string>& installed,
                TCheckReport& report);

}  // namespace vantrell::projecttool
