/*
 * Reads recorded boxes back with a plain text search for string fields instead of a JSON parser,
 * one UiBox for a non-empty line.
 */
#include "support/UiLog.h"

#include <fstream>

namespace vantrell::testing {

std::string JsonField(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  size_t at = line.find(key);
  if (at == std::string::npos) return "";
  std::string out;
  for (at += key.size(); at < line.size() && line[at] != '"'; ++at) {
    // A backslash and the character after it are taken together, so an escaped quote does not end
    // the value: a\"b gives a"b.
    if (line[at] == '\\' && at + 1 < line.size()) {
      ++at;
      out += line[at] == 'n' ? '\n' : line[at];
    } else {
      out += line[at];
    }
  }
  return out;
}

std::vector<UiBox> ReadUiLog(const std::string& hostPath) {
  std::vector<UiBox> boxes;
  std::ifstream in(hostPath);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    boxes.push_back({JsonField(line, "caption"), JsonField(line, "text"), JsonField(line, "style"),
                     JsonField(line, "answer")});
  }
  return boxes;
}

}  // namespace vantrell::testing
