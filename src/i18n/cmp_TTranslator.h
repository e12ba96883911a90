// The translatable error family and the translation step its constructors apply.
//
// IException and every IE class derived from it translate their English message text (or
// format string) before the arguments are filled in:
//   IEFoo(text)              the message is TranslateText(text)
//   IEFoo(format, {args})    the message is Format(TranslateText(format), args)
// So the lookup key of a message is always its English text with the placeholders still in it,
// arguments (names, numbers) are never translated, and a translation must keep the placeholders
// of the English text in the same order and of the same kinds. Format raises EConvertError when
// a directive has no matching argument.
//
// Derived classes take both constructors unchanged (`using IException::IException;`). The
// framework's static Exception::CreateFmt is hidden here on purpose: it would build a plain,
// untranslated Exception and slice the class away.
#pragma once

#include <string>
#include <string_view>

#include "framework/Format.h"
#include "i18n/exceptions_Vantrell.h"

namespace vantrell {

class TTranslator;

// The process-wide translator that TranslateText uses, or none. Set by the first translator
// created and cleared when that translator is destroyed.
extern TTranslator* GlobalTranslator;

// Returns the translation of an English text into GlobalTranslator's target language, or the
// text itself when there is no translator, no English entry for the text, no target language or
// no entry with the same key there. Letter case is ignored in the English lookup; texts longer
// than 255 characters are never translated. Never raises.
std::string TranslateText(std::string_view text);

// Base of every translatable error. Raised as itself only for an argument of the installation
// executable's command line that is not a switch.
class IException : public ECustomVantrellAbnormal {
 public:
  explicit IException(std::string_view text) : ECustomVantrellAbnormal(TranslateText(text)) {}
  IException(std::string_view format, FormatArgs args)
      : ECustomVantrellAbnormal(Format(TranslateText(format), args)) {}

  static Exception CreateFmt(std::string_view format, FormatArgs args) = delete;
};

// The IE classes below are raised by rooms that sit under the install model and engine (the
// loader's self-extract writers, the file-attribute routines), so they are declared here where
// every room can reach them. The rest of the family is declared with the units that raise it.

// Install engine failures: build directory, setup files, loader and self-extract trailer,
// unfinished installs, reboot registration.
class IEInstall : public IException {
 public:
  using IException::IException;
};

// File container failures: bad status event parameter, archive not downloaded, archive cannot
// be deleted, contradictory compress options.
class IEFileContainer : public IException {
 public:
  using IException::IException;
};

// "Cannot set file attributes. Error : %s", %s the system's text for the last error.
class IEfcSetAttributes : public IEFileContainer {
 public:
  using IEFileContainer::IEFileContainer;
};

}  // namespace vantrell
