// VantrellLoadProgram: the setup loader that a distribution ships as setup.exe.
#include <string>
#include <vector>

#include "loader/program/LoaderMain.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return vantrell::VantrellLoadProgramMain(args);
}
