// The decision log: opt-in, off unless VANTRELL_DECISION_LOG names a file (a host path). Each
// decision and action of a build, run, resume or uninstall is appended to it as one JSON object
// per line (one write per line, so lines of several processes never mix):
//
//   {"time":"2026-12-19T01:02:03.456Z","activity":"run","event":"overwrite",...}
//
// "activity" is the one the process is in (SetDecisionActivity); the other fields are the event's
// own (docs/decision-log.md lists them). A field whose name speaks of a password, a login or
// credentials is never written, whoever passes it. A log that cannot be written changes nothing
// of the work: the line is lost.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vantrell {

inline constexpr char kDecisionLogVariable[] = "VANTRELL_DECISION_LOG";

// Whether a log is asked for (read once per process, and again after ResetDecisionLog).
bool DecisionLogOn();
// "build", "run", "resume", "uninstall": what the following lines belong to.
void SetDecisionActivity(const std::string& activity);
// Appends the line of `event` with `fields` (an object) when the log is on.
void LogDecision(const std::string& event, const nlohmann::json& fields = nlohmann::json::object());
// Reads the variable again (tests).
void ResetDecisionLog();

}  // namespace vantrell
