// Helpers shared by the archive tests: source files with known bytes, raw header reads and an
// engine with its events recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "archive/ArchiveLayout.h"
#include "archive/cmp_TVtrlCompress.h"
#include "support/ScratchMachine.h"

namespace vantrell::testing {

// Bytes that deflate poorly (seeded, so every run sees the same data).
inline std::string NoiseBytes(size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Bytes that deflate well.
inline std::string TextBytes(size_t n) {
  std::string s;
  s.reserve(n);
  for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 977) + " of the text\r\n";
  s.resize(n);
  return s;
}

inline archive_layout::MemberHeader HeaderAt(const std::string& bytes, size_t pos) {
  EXPECT_LE(pos + archive_layout::kHeaderSize, bytes.size());
  return archive_layout::DecodeHeader(reinterpret_cast<const uint8_t*>(bytes.data()) + pos);
}

inline int32_t CountOf(const std::string& bytes, size_t base = 0) {
  return archive_layout::GetInt32(reinterpret_cast<const uint8_t*>(bytes.data()) + base);
}

// Records what the events of an engine report.
struct EventLog {
  std::vector<std::string> names;
  std::vector<TlzhFileStats> status;
  int aborted = 0;

  void Attach(TVtrlCompress& engine) {
    engine.OnBeforeAdding = [this](TVtrlCompress*, const TlzhFileStats& s) {
      names.push_back("before:" + s.FileName);
    };
    engine.OnAfterAdding = [this](TVtrlCompress*, const TlzhFileStats& s) {
      names.push_back("after:" + s.FileName);
    };
    engine.OnBeforeExtracting = [this](TVtrlCompress*, const TlzhFileStats& s) {
      names.push_back("beforeExtract:" + s.FileName);
    };
    engine.OnAfterExtracting = [this](TVtrlCompress*, const TlzhFileStats& s) {
      names.push_back("afterExtract:" + s.FileName);
    };
    engine.OnStatus = [this](TVtrlCompress*, const TlzhFileStats& s) { status.push_back(s); };
    engine.OnAborted = [this](TObject*) { ++aborted; };
  }
};

// Runs `f` and answers the message of the EVtrlCompress it raised ("" when it raised none).
template <class F>
std::string CompressError(F&& f) {
  try {
    f();
  } catch (const EVtrlCompress& e) {
    return e.Message();
  }
  return "";
}

}  // namespace vantrell::testing
