/*
 * Appends one JSON line per event to the file an environment variable names, opening and closing
 * it each time so that no handle stays open between calls. The first query reads the variable and
 * keeps the answer in state the later calls share, so a change to the environment counts only
 * after a reset. The activity is kept beside it and goes into each line as it stands at that
 * moment.
 */
#include "system/DecisionLog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "platform/HostCalls.h"

namespace vantrell {

namespace {

std::optional<std::string>& LogFile() {
  static std::optional<std::string> file;
  return file;
}
bool read = false;
std::string activity;

// Matches a word anywhere in the name, whatever its case: UserPassword becomes userpassword and is
// held back.
bool IsSecretName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* word : {"password", "passwd", "login", "credential", "secret"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}

std::string TimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

}  // namespace

bool DecisionLogOn() {
  if (!read) {
    read = true;
    const char* file = std::getenv(kDecisionLogVariable);
    // An empty variable counts as unset and leaves the log off.
    if (file != nullptr && *file != '\0') LogFile() = file;
  }
  return LogFile().has_value();
}

void SetDecisionActivity(const std::string& name) { activity = name; }

void ResetDecisionLog() {
  read = false;
  LogFile().reset();
  activity.clear();
}

void LogDecision(const std::string& event, const nlohmann::json& fields) {
  if (!DecisionLogOn()) return;
  // The ordered form keeps insertion order, so time, activity and event lead the line; the plain
  // form would sort by name.
  nlohmann::ordered_json line;
  line["time"] = TimeStamp();
  line["activity"] = activity;
  line["event"] = event;
  if (fields.is_object())
    for (const auto& [name, value] : fields.items())
      if (!IsSecretName(name)) line[name] = value;
  // The machine's texts are ANSI, not always UTF-8: a byte that is none is replaced.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  int fd = -1;
  if (platform::host::Open(*LogFile(), O_WRONLY | O_CREAT | O_APPEND, 0666, &fd) != 0) return;
  size_t done = 0;
  platform::host::Write(fd, text.data(), text.size(), &done);
  platform::host::Close(fd);
}

}  // namespace vantrell
