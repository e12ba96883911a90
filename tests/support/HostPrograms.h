// Running the built programs from end-to-end tests: a command line of the host shell with its
// output captured, a second process that holds a file of the machine open, and a program run on
// a pseudo-terminal as a person at a terminal would run it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantrell::testing {

struct HostRun {
  int exitCode = -1;  // -1 when the command did not end normally
  std::string output;  // standard output and standard error
};

// Runs a command line of the host shell with no terminal: standard input is /dev/null and the
// command gets a session of its own, so it cannot reach a terminal the tests were started on.
HostRun RunHost(const std::string& commandLine);

// A shell word: the text in single quotes.
std::string ShellQuote(const std::string& text);

// Every byte of a host file; empty when it cannot be read.
std::string ReadHostFile(const std::string& path);

// A second process that prints one status line and runs until its standard input closes: the
// vantrell-file-holder of the build, which holds a file (given the path, the access and the
// sharing) and says "ready", or "error N" when the file could not be opened; or a test server,
// which says on what ports it listens.
class HolderProcess {
 public:
  HolderProcess(const std::string& program, std::vector<std::string> args);
  ~HolderProcess() { Finish(); }
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;
  const std::string& Status() const { return status_; }
  // Lets the process close its handles and end.
  void Finish();
  // Ends it at once, as a crash would.
  void Kill();

 private:
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
  std::string status_;
};

// A program on a pseudo-terminal of its own: it is the session's leader, its standard streams are
// the terminal, as when a person starts it in a terminal window.
class TerminalRun {
 public:
  // Starts `program` with `args`; `environment` entries "NAME=value" are set, "NAME=" ones unset.
  TerminalRun(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& environment = {});
  ~TerminalRun();
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Reads what the program writes until `text` appears after what earlier awaits consumed, the
  // terminal closes or `seconds` pass; true when it appeared.
  bool Await(const std::string& text, int seconds = 30);
  // Types a line (the text and Enter).
  void Type(const std::string& line);
  // Types Ctrl-C.
  void Interrupt();
  // Waits for the program's end, reading on; its exit code, or -1 when it did not end in time
  // (it is killed then).
  int Wait(int seconds = 60);
  // Everything the terminal showed so far.
  const std::string& Seen() const { return seen_; }

 private:
  bool ReadSome(int milliseconds);

  pid_t pid_ = -1;
  int master_ = -1;
  std::string seen_;
  size_t consumed_ = 0;
  int exitCode_ = -2;  // -2: still running
};

}  // namespace vantrell::testing
