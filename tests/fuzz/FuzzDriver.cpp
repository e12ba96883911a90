// Replay driver for the fuzz targets when libFuzzer is not available: feeds the target the empty
// input, the seeds the target makes (VantrellFuzzSeeds) and files named on the command line, then a
// fixed number of deterministic mutations of them (bit flips, byte changes, cuts, splices, runs of
// interesting values). Deterministic so that a failure in CI reproduces with the same count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
void VantrellFuzzSeeds(std::vector<std::string>& seeds) __attribute__((weak));
// A target whose every input touches the machine's files may ask for fewer mutations, so that its
// replay stays a quick test; VANTRELL_FUZZ_RUNS still overrides it.
extern const long VantrellFuzzRuns __attribute__((weak));

namespace {

std::string Mutate(const std::vector<std::string>& seeds, std::mt19937& rng) {
  std::string s = seeds[rng() % seeds.size()];
  const int steps = 1 + static_cast<int>(rng() % 6);
  for (int i = 0; i < steps; ++i) {
    const size_t n = s.size();
    switch (rng() % 7) {
      case 0:
        if (n) s[rng() % n] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:
        if (n) s[rng() % n] = static_cast<char>(rng());
        break;
      case 2:
        if (n) s.resize(rng() % n);
        break;
      case 3: {
        static const uint32_t interesting[] = {0, 1, 0x7f, 0x80, 0xff, 0x7fffffff, 0x80000000u,
                                               0xffffffffu, 50, 51, 176, 56};
        if (n >= 4) {
          uint32_t v = interesting[rng() % std::size(interesting)];
          size_t at = rng() % (n - 3);
          for (int b = 0; b < 4; ++b) s[at + b] = static_cast<char>(v >> (8 * b));
        }
        break;
      }
      case 4: {
        const std::string& other = seeds[rng() % seeds.size()];
        if (!other.empty() && n) s = s.substr(0, rng() % n) + other.substr(rng() % other.size());
        break;
      }
      case 5:
        s.insert(n ? rng() % n : 0, std::string(1 + rng() % 64, static_cast<char>(rng())));
        break;
      default:
        if (n) s.erase(rng() % n, 1 + rng() % 16);
        break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> seeds{std::string()};
  if (VantrellFuzzSeeds) VantrellFuzzSeeds(seeds);
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  long runs = &VantrellFuzzRuns ? VantrellFuzzRuns : 20000;
  if (const char* env = std::getenv("VANTRELL_FUZZ_RUNS")) runs = std::atol(env);
  for (const std::string& s : seeds)
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  std::mt19937 rng(20261218);
  for (long i = 0; i < runs; ++i) {
    const std::string s = Mutate(seeds, rng);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  std::printf("%ld inputs from %zu seeds, no fault\n", runs + static_cast<long>(seeds.size()),
              seeds.size());
  return 0;
}
