// A scratch machine for the fuzz targets whose inputs reach the machine's files, and the check
// that they stay on it.
//
// The machine has no drive for the host's root (Z:), so an input can reach host files outside the
// machine only through a fault of the layer (a path climbing out through "..", a server or share
// name of dots, a drive folder outside). Canary files are planted beside the machine directory,
// in it, beside its drive folders and in its network folder, and machine.ini counts as one too:
// after every input each must be exactly as planted, and nothing new may appear beside the
// machine directory. A change aborts with the path, so the replay test fails on the input.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "support/ScratchMachine.h"

namespace vantrell::fuzzing {

class ConfinedMachine {
 public:
  // `moreIni` is added to the machine's settings (a [Capacity] section, say).
  explicit ConfinedMachine(const std::string& moreIni = "") {
    namespace fs = std::filesystem;
    std::string base = fs::temp_directory_path().string() + "/vantrell-fuzz-XXXXXX";
    if (!mkdtemp(base.data())) std::abort();
    sandbox_ = base;
    // The scratch machine makes its directory in the temporary directory: here, the sandbox.
    const char* tmp = std::getenv("TMPDIR");
    const std::optional<std::string> saved = tmp ? std::optional<std::string>(tmp) : std::nullopt;
    setenv("TMPDIR", sandbox_.c_str(), 1);
    machine_ = std::make_unique<testing::ScratchMachine>();
    if (saved)
      setenv("TMPDIR", saved->c_str(), 1);
    else
      unsetenv("TMPDIR");
    machine_->WriteMachineIni("[Drives]\nA=floppy\nC=drives/c\n" + moreIni);
    const std::string dir = machine_->Directory();
    fs::create_directories(dir + "/network");
    for (const std::string& path : {sandbox_ + "/canary.txt", dir + "/canary.txt",
                                    dir + "/drives/canary.txt", dir + "/network/canary.txt"}) {
      std::ofstream(path, std::ios::binary) << "canary at " << path << "\n";
    }
    for (const std::string& path :
         {sandbox_ + "/canary.txt", dir + "/canary.txt", dir + "/drives/canary.txt",
          dir + "/network/canary.txt", dir + "/machine.ini"})
      canaries_[path] = Slurp(path);
    for (const auto& e : fs::directory_iterator(sandbox_)) beside_.insert(e.path().string());
  }
  ~ConfinedMachine() {
    machine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(sandbox_, ec);
  }
  ConfinedMachine(const ConfinedMachine&) = delete;
  ConfinedMachine& operator=(const ConfinedMachine&) = delete;

  testing::ScratchMachine& Machine() { return *machine_; }

  // Aborts, naming the path, when a canary changed or something appeared beside the machine.
  void Check() const {
    for (const auto& [path, contents] : canaries_) {
      if (Slurp(path) != contents) Fail("the canary " + path + " changed");
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(sandbox_, ec)) {
      if (!beside_.count(e.path().string()))
        Fail("a file appeared beside the machine: " + e.path().string());
    }
    if (ec) Fail("the folder of the machine cannot be read: " + sandbox_);
  }

 private:
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "(missing)";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  [[noreturn]] static void Fail(const std::string& what) {
    std::fprintf(stderr, "confinement: %s\n", what.c_str());
    std::abort();
  }

  std::string sandbox_;
  std::unique_ptr<testing::ScratchMachine> machine_;
  std::map<std::string, std::string> canaries_;
  std::set<std::string> beside_;
};

}  // namespace vantrell::fuzzing
