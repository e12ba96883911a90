/*
 * Runs child processes in three ways: through a shell with its output captured, over a pair of
 * pipes, or on a pseudo-terminal. HolderProcess blocks in its constructor until the child's first
 * line has arrived, then keeps the child alive by holding its standard input open until Finish or
 * Kill. TerminalRun gathers output in seen_ through ReadSome, which both Await and Wait call, so
 * the buffer grows only while one of them runs. pid_ of HolderProcess and exitCode_ of TerminalRun
 * record whether the child has been reaped.
 */
#include "support/HostPrograms.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace vantrell::testing {

namespace {

// A child ended by a signal has no exit status of its own and answers -1, as does the -1 that
// pclose returns on failure.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

HostRun RunHost(const std::string& commandLine) {
  HostRun run;
  // The -w makes setsid wait for the command and pass on its exit code; without it the code could
  // be that of setsid alone.
  const std::string line = "setsid -w sh -c " + ShellQuote(commandLine) + " </dev/null 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  run.exitCode = ExitCodeOf(pclose(pipe));
  return run;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

HolderProcess::HolderProcess(const std::string& program, std::vector<std::string> args) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent drops the child's ends. If it kept out[1], the read loop below would never see end
  // of file when the child dies without printing a line.
  close(in[0]);
  close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
  char c;
  while (read(fromChild_, &c, 1) == 1 && c != '\n') status_ += c;
}

void HolderProcess::Finish() {
  if (pid_ <= 0) return;
  // Closing the pipe is the request to end, so it must come before waitpid, which blocks until the
  // child has gone.
  close(toChild_);
  close(fromChild_);
  int status;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void HolderProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  Finish();
}

TerminalRun::TerminalRun(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& environment) {
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ < 0) throw std::runtime_error("forkpty");
  if (pid_ == 0) {
    for (const std::string& entry : environment) {
      const size_t eq = entry.find('=');
      const std::string name = entry.substr(0, eq);
      // "TERM=" has its '=' at 4 and a size of 5, so the variable is removed rather than set to an
      // empty text.
      if (eq + 1 == entry.size())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

TerminalRun::~TerminalRun() {
  if (exitCode_ == -2) Wait(1);
  if (master_ >= 0) close(master_);
}

bool TerminalRun::ReadSome(int milliseconds) {
  pollfd p{master_, POLLIN, 0};
  // A quiet interval also answers true: false is kept for a terminal that has nothing more to
  // give.
  if (poll(&p, 1, milliseconds) <= 0) return true;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;  // every end of the terminal is closed
  seen_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool TerminalRun::Await(const std::string& text, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const size_t at = seen_.find(text, consumed_);
    if (at != std::string::npos) {
      // Moving past the match keeps one output from satisfying two awaits: with "ok ok" seen, the
      // first await for "ok" leaves consumed_ at 2 and the second at 5.
      consumed_ = at + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() >= end || !ReadSome(100)) return false;
  }
}

void TerminalRun::Type(const std::string& line) {
  const std::string text = line + "\n";
  if (write(master_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("cannot type on the terminal");
}

void TerminalRun::Interrupt() {
  const char ctrlC = '\x03';  // the terminal turns it into SIGINT for the program
  if (write(master_, &ctrlC, 1) != 1) throw std::runtime_error("cannot type on the terminal");
}

int TerminalRun::Wait(int seconds) {
  if (exitCode_ != -2) return exitCode_;
  // The terminal reports its hang-up a moment before the program is gone: wait by the clock.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      return exitCode_ = -1;
    }
    // Reading while waiting keeps the program from blocking on a full terminal buffer. After a
    // hang-up ReadSome returns at once, and the sleep stops the loop from spinning.
    if (!ReadSome(50)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitCode_ = ExitCodeOf(status);
}

}  // namespace vantrell::testing
