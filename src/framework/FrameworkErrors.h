// The component framework's error classes.
//
//   Exception
//   ├── EComponentError     a refused component name or an ownership misuse
//   ├── EInvalidOperation   an operation the object's class or state does not allow
//   ├── EListError          an index outside a list
//   │   └── EStringListError  string list misuse (index, duplicates in a sorted list)
//   ├── EParserError        a stored form whose text is malformed or truncated
//   ├── EResNotFound        a resource the program does not carry
//   └── EStreamError        stream failures
//       ├── EFCreateError   a file stream could not create its file
//       ├── EFOpenError     a file stream could not open its file
//       └── EFilerError     a stored form could not be read or written
//           ├── EReadError      unknown property, wrong value, dangling reference, short read
//           ├── EWriteError     a stream write that came out short
//           └── EClassNotFound  a class name that is not registered
//
// EParserError and EFilerError carry the line of the stored form they refer to (0 when none).
#pragma once

#include <cstdint>
#include <string>

#include "framework/Exception.h"

namespace vantrell {

class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

class EListError : public Exception {
 public:
  using Exception::Exception;
};

class EStringListError : public EListError {
 public:
  using EListError::EListError;
};

class EParserError : public Exception {
 public:
  explicit EParserError(std::string message, int32_t line = 0)
      : Exception(std::move(message)), line_(line) {}
  int32_t Line() const { return line_; }

 private:
  int32_t line_;
};

class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EFilerError : public EStreamError {
 public:
  explicit EFilerError(std::string message, int32_t line = 0)
      : EStreamError(std::move(message)), line_(line) {}
  int32_t Line() const { return line_; }

 private:
  int32_t line_;
};

class EReadError : public EFilerError {
 public:
  using EFilerError::EFilerError;
};

class EWriteError : public EFilerError {
 public:
  using EFilerError::EFilerError;
};

class EClassNotFound : public EFilerError {
 public:
  using EFilerError::EFilerError;
};

}  // namespace vantrell
