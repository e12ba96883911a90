// The machine's batch interpreter: runs the ".bat" files the library writes.
//
// It knows the commands the library's batch files use, one per line, case-insensitive:
//   ERASE path, DEL path     delete a file (wildcards * and ? in the name part delete every match);
//                            a missing file or one that cannot be deleted is reported, the batch
//                            goes on, as it does on Windows
//   DELTREE /Y path          delete a folder with everything in it (or a file), whatever the
//                            attributes; a missing path is no error. Without /Y nothing is deleted
//                            (there is nobody to confirm) and that is reported. The root of a drive
//                            or share (a bare "C:" included, a folder written without its trailing
//                            backslash) and wildcards in it are never emptied: that is reported and
//                            the batch goes on
//   MOVE [/Y] source target  move a file, replacing a target file; a target that is a folder
//                            receives the file under its name
//   REM ..., blank lines     nothing
// A leading "@" (echo off for that line) is accepted. Paths are taken as written; a path may be
// enclosed in double quotes. The library writes ERASE and DELTREE paths without quotes, so for
// them the rest of the line is the one path, blanks included; for MOVE with more than two unquoted
// words the first split whose source is an existing file is taken.
//
// Any other command stops the batch: the report names the line number, the file and the line, and
// the exit code is 1. Reports go to the callback, one line each.
#pragma once

#include <functional>
#include <string>

namespace vantrell::platform {

struct BatchResult {
  bool completed = true;   // false when the batch stopped at a line it does not know, or could
                           // not be read
  int exitCode = 0;        // 0 when completed, 1 otherwise
  int stoppedAtLine = 0;   // the line number (from 1) of the unknown command, 0 when completed
  std::string message;     // the stopping message, empty when completed
};

using BatchReport = std::function<void(const std::string& line)>;

// Runs the batch file at the Windows path `batchFile`. `name` in messages is that path.
BatchResult RunBatchFile(const std::string& batchFile, const BatchReport& report);
// Runs batch text; `name` stands for the file in messages.
BatchResult RunBatchText(const std::string& text, const std::string& name, const BatchReport& report);

}  // namespace vantrell::platform
