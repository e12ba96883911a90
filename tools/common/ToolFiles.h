// Files a tool reads or writes whole, by a machine path (C:\dir\file; a host path is the same
// file on Z:) or "-" for standard input or output.
#pragma once

#include <string>

namespace vantrell::tools {

// The whole file, or all of standard input for "-". ToolError with the system's reason when it
// cannot be read.
std::string ReadInput(const std::string& path);
// Writes `data` as the whole file (or to standard output for "-"). A file that cannot be written
// whole is removed, so that nothing half written passes for the output; ToolError says why.
void WriteOutput(const std::string& path, const std::string& data);

}  // namespace vantrell::tools
