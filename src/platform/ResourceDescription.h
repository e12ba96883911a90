// The description a resource section is built from (`vantrell-res build`): INI text with a
// [Version] section, [StringFileInfo XXXXXXXX] string tables and a [Resources] list of files.
//
//   [Version]                  FileVersion=1.2.3.4  ProductVersion=1.2  FileOS=0x40004
//                              FileType=1  FileSubType=0  FileFlags=0  FileFlagsMask=0x3F
//                              Translation=040904E4 [more...]  (default: the string tables)
//   [StringFileInfo 040904E4]  CompanyName=...  (any keys, in order)
//   [Resources]                NAME=bitmap|icon|data FILE
//
// '#' and ';' start comment lines.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Resources.h"

namespace vantrell::platform {

// A description that is not in the form; the message starts with "PATH:LINE: ".
struct ResourceDescriptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ResourceDescription {
  bool hasVersion = false;
  VersionBlockSpec version;
  std::vector<NamedResource> resources;  // in the order listed, each with its file's bytes
};

// Answers the bytes of a resource file; raises (anything) when it cannot be read.
using ResourceFileReader = std::function<std::string(const std::string& path)>;

// Reads the description `text` (named `descPath` in messages). A resource FILE is `base` + "/" +
// FILE unless it starts with "/", and is read through `readFile`. Raises
// ResourceDescriptionError, and whatever `readFile` raises.
ResourceDescription ParseResourceDescription(const std::string& text, const std::string& descPath,
                                             const std::string& base,
                                             const ResourceFileReader& readFile);

}  // namespace vantrell::platform
