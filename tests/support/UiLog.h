// The boxes a program showed through the recording back end (VANTRELL_UI_LOG): one JSON line per
// box or question, read back into their fields.
#pragma once

#include <string>
#include <vector>

namespace vantrell::testing {

struct UiBox {
  std::string caption, text, style, answer;
  // An error box: the stop icon (MB_ICONHAND), as the application shows an error.
  bool IsError() const { return style.find("MB_ICONHAND") != std::string::npos; }
};

// One JSON string field of a recorded line (the recorder escapes only what JSON requires);
// empty when the line has none.
std::string JsonField(const std::string& line, const std::string& name);

// Every box of the log file, in order (blank lines are none); none when the file does not exist.
std::vector<UiBox> ReadUiLog(const std::string& hostPath);

}  // namespace vantrell::testing
