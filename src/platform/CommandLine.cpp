// Splitting a command line as this system's runtime does, for every back end of the layer: the
// Linux one gives a started program its arguments this way, the Windows one splits its own
// command line with it.
#include "platform/Process.h"

namespace vantrell::platform {

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t end = line.find('\0');
  if (end != std::string_view::npos) line = line.substr(0, end);
  size_t i = 0;
  auto separator = [](unsigned char c) { return c >= 1 && c <= 32; };
  for (;;) {
    while (i < line.size() && separator(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      char c = line[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && separator(static_cast<unsigned char>(c))) {
        break;
      } else {
        arg += c;
      }
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace vantrell::platform
