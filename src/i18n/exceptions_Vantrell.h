// The plain (untranslated) error classes of the library.
//
// Plain classes carry an English message that is shown unchanged. The translatable family
// (IException and the IE classes) lives with the translator in cmp_TTranslator.h, because its
// constructors pass their text through TranslateText.
//
// Class tree (base first):
//   Exception
//     EAI
//       EAIUserAbort            fixed message, never translated
//     EUserAbortInstall         the user stopped a distribution build
//     EIRCannotWriteValue       a registry value could not be written while installing
//     ECustomVantrellAbnormal   root of the component failures and of IException
//       EVantrellAbnormal
//         EVtrlCompress         archive engine failures
//           EvcDiskFull
//           EvcAborted
//         EAPIRoutines          an operating-system query failed
//         EProgramLauncher
//           EProgramLauncherFailed   adds ErrorCode
//
// Every class has two constructors, as the framework's base class does: one taking the message,
// one taking a format string (%s, %d) and its arguments, filled by Format. Format raises
// EConvertError when a directive has no matching argument. Handlers test the class, never the
// message text. The framework's static Exception::CreateFmt is hidden in every root below: called
// through a derived class it would make a plain Exception and lose the class.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/Exception.h"
#include "framework/Format.h"

namespace vantrell {

// Base of EAIUserAbort only.
class EAI : public Exception {
 public:
  static Exception CreateFmt(std::string_view format, FormatArgs args) = delete;
  explicit EAI(std::string message) : Exception(std::move(message)) {}
  EAI(std::string_view format, FormatArgs args) : Exception(Format(format, args)) {}
};

// An install file's user-cancel operation. The install component's handler treats it as a
// cancellation, not as a failure; its message is fixed and deliberately left untranslated.
class EAIUserAbort : public EAI {
 public:
  static constexpr const char* kMessage = "Installation aborted by the user";
  EAIUserAbort() : EAI(kMessage) {}
};

// The user cancelled while the distribution was being built. The default constructor gives the
// standard message.
class EUserAbortInstall : public Exception {
 public:
  static Exception CreateFmt(std::string_view format, FormatArgs args) = delete;
  static constexpr const char* kMessage = "Creating Install Aborted!";
  EUserAbortInstall() : Exception(kMessage) {}
  explicit EUserAbortInstall(std::string message) : Exception(std::move(message)) {}
  EUserAbortInstall(std::string_view format, FormatArgs args) : Exception(Format(format, args)) {}
};

// A registry value could not be written while installing. Raised by the registry install
// routines: "Cannot install into registry. Key: %s Ident: %s Value %s" for strings, the key path
// alone for integers. Declared here, below the system room, so that every room can catch it.
class EIRCannotWriteValue : public Exception {
 public:
  static Exception CreateFmt(std::string_view format, FormatArgs args) = delete;
  explicit EIRCannotWriteValue(std::string message) : Exception(std::move(message)) {}
  EIRCannotWriteValue(std::string_view format, FormatArgs args)
      : Exception(Format(format, args)) {}
};

// Root of the component failure classes and of the translatable family.
class ECustomVantrellAbnormal : public Exception {
 public:
  static Exception CreateFmt(std::string_view format, FormatArgs args) = delete;
  explicit ECustomVantrellAbnormal(std::string message) : Exception(std::move(message)) {}
  ECustomVantrellAbnormal(std::string_view format, FormatArgs args)
      : Exception(Format(format, args)) {}
};

class EVantrellAbnormal : public ECustomVantrellAbnormal {
 public:
  using ECustomVantrellAbnormal::ECustomVantrellAbnormal;
};

// Every failure of the archive engine: an archive or member file that cannot be opened, created
// or read, a bad header index, no new-disk handler, a failed version comparison.
class EVtrlCompress : public EVantrellAbnormal {
 public:
  using EVantrellAbnormal::EVantrellAbnormal;
  // Why it failed, beside the message (which stays as the engine words it): the system's reason a
  // file could not be opened or created ("The system cannot find the file specified.", "it is a
  // folder"), or what is wrong with a damaged member. Empty when there is nothing to add. The
  // command-line tools show it after the message.
  const std::string& Reason() const { return reason_; }
  EVtrlCompress& SetReason(std::string reason) {
    reason_ = std::move(reason);
    return *this;
  }
  // The message, followed by ": " and the reason when there is one.
  std::string Explained() const { return reason_.empty() ? Message() : Message() + ": " + reason_; }

 private:
  std::string reason_;
};

// The archive engine ran out of disk space. The default constructor gives the standard message.
class EvcDiskFull : public EVtrlCompress {
 public:
  static constexpr const char* kMessage = "The disk is full";
  EvcDiskFull() : EVtrlCompress(kMessage) {}
  using EVtrlCompress::EVtrlCompress;
};

// The user set the archive engine's Abort flag. The default constructor gives the standard
// message.
class EvcAborted : public EVtrlCompress {
 public:
  static constexpr const char* kMessage = "Operation aborted by user";
  EvcAborted() : EVtrlCompress(kMessage) {}
  using EVtrlCompress::EVtrlCompress;
};

// An operating-system query (Windows version, temporary file, system or Windows directory)
// failed.
class EAPIRoutines : public EVantrellAbnormal {
 public:
  using EVantrellAbnormal::EVantrellAbnormal;
};

// Base of EProgramLauncherFailed.
class EProgramLauncher : public EVantrellAbnormal {
 public:
  using EVantrellAbnormal::EVantrellAbnormal;
};

// A program could not be started. The message is the text for the launch error code; ErrorCode
// is the code the program-start service returned. The raiser creates the object with the
// message, stores the code, then raises it.
class EProgramLauncherFailed : public EProgramLauncher {
 public:
  explicit EProgramLauncherFailed(std::string message, int32_t error_code = 0)
      : EProgramLauncher(std::move(message)), error_code_(error_code) {}
  EProgramLauncherFailed(std::string_view format, FormatArgs args)
      : EProgramLauncher(format, args) {}

  int32_t ErrorCode() const noexcept { return error_code_; }
  void SetErrorCode(int32_t value) noexcept { error_code_ = value; }

 private:
  int32_t error_code_ = 0;
};

}  // namespace vantrell
