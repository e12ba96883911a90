/*
 * Pins down the exception classes: which handlers catch which errors, what the messages say and
 * how arguments are filled in. Errors are thrown from small callables, and a helper reports
 * whether a handler for a given type takes them. Handlers elsewhere depend on these branches, so
 * moving a class to another base changes who sees its errors. The message tests run without a
 * translator, so the expected texts are the English ones.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "i18n/cmp_TTranslator.h"
#include "i18n/exceptions_Vantrell.h"

namespace vantrell {
namespace {

// A translatable class as the units above this room declare theirs.
class IETestSpecifier : public IException {
 public:
  using IException::IException;
};

// Exception::CreateFmt called through a library class would make a plain Exception.
template <class E>
concept HasCreateFmt = requires(std::string_view format) { E::CreateFmt(format, FormatArgs{}); };
static_assert(HasCreateFmt<Exception>);
// Checked while compiling: only the root may offer the factory, because through a derived class it
// would make an object that the handlers for that class miss.
static_assert(!HasCreateFmt<EvcDiskFull> && !HasCreateFmt<EAIUserAbort> &&
              !HasCreateFmt<EUserAbortInstall> && !HasCreateFmt<EIRCannotWriteValue> &&
              !HasCreateFmt<IETestSpecifier> && !HasCreateFmt<EProgramLauncherFailed>);

// True only if a handler for the given type takes the error. Throwing nothing and throwing
// something unrelated both give false, so an expected false does not prove that anything was
// thrown.
template <class Caught>
bool CaughtAs(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const Caught&) {
    return true;
  } catch (...) {
    return false;
  }
  return false;
}

TEST(Exceptions, AbnormalRootCatchesEveryComponentFailure) {
  // A new class of the component tree belongs in this list. The last argument of the launcher
  // error is its error code.
  const std::vector<std::function<void()>> raisers = {
      [] { throw IException("x"); },
      [] { throw IEInstall("x"); },
      [] { throw IEFileContainer("x"); },
      [] { throw IEfcSetAttributes("Cannot set file attributes. Error : %s", {"denied"}); },
      [] { throw IETestSpecifier("x"); },
      [] { throw EVantrellAbnormal("x"); },
      [] { throw EVtrlCompress("x"); },
      [] { throw EvcDiskFull(); },
      [] { throw EvcAborted(); },
      [] { throw EAPIRoutines("x"); },
      [] { throw EProgramLauncherFailed("x", 2); },
  };
  for (size_t i = 0; i < raisers.size(); ++i) {
    EXPECT_TRUE(CaughtAs<ECustomVantrellAbnormal>(raisers[i])) << "raiser " << i;
    // The common root has to catch them too, for handlers that only need the message.
    EXPECT_TRUE(CaughtAs<Exception>(raisers[i])) << "raiser " << i;
  }
}

TEST(Exceptions, BranchesStayApart) {
  EXPECT_TRUE(CaughtAs<EVtrlCompress>([] { throw EvcDiskFull(); }));
  EXPECT_TRUE(CaughtAs<EVtrlCompress>([] { throw EvcAborted(); }));
  EXPECT_TRUE(CaughtAs<IEFileContainer>([] { throw IEfcSetAttributes("x"); }));
  EXPECT_TRUE(CaughtAs<EProgramLauncher>([] { throw EProgramLauncherFailed("x"); }));
  EXPECT_TRUE(CaughtAs<EAI>([] { throw EAIUserAbort(); }));

  // Classes outside the component tree must not be swallowed by its handlers.
  EXPECT_FALSE(CaughtAs<ECustomVantrellAbnormal>([] { throw EAIUserAbort(); }));
  // The two user aborts and the registry error must pass through handlers for component failures,
  // which would otherwise treat a cancelled run as a fault.
  EXPECT_FALSE(CaughtAs<ECustomVantrellAbnormal>([] { throw EUserAbortInstall(); }));
  EXPECT_FALSE(CaughtAs<ECustomVantrellAbnormal>([] { throw EIRCannotWriteValue("k"); }));
  EXPECT_FALSE(CaughtAs<IException>([] { throw EVtrlCompress("x"); }));
  EXPECT_FALSE(CaughtAs<EVtrlCompress>([] { throw EAPIRoutines("x"); }));
  // Disk full and aborted share a base but neither catches the other, so a caller can tell them
  // apart.
  EXPECT_FALSE(CaughtAs<EvcAborted>([] { throw EvcDiskFull(); }));
}

TEST(Exceptions, FixedAndFormattedMessages) {
  EXPECT_EQ(EAIUserAbort().Message(), "Installation aborted by the user");
  EXPECT_EQ(EUserAbortInstall().Message(), "Creating Install Aborted!");
  EXPECT_EQ(EvcDiskFull().Message(), "The disk is full");
  EXPECT_EQ(EvcAborted().Message(), "Operation aborted by user");

  EXPECT_EQ(EVtrlCompress("%d is an invalid TFileHeader index in TFileHeaders.GetFileHeaders", {7})
                .Message(),
            "7 is an invalid TFileHeader index in TFileHeaders.GetFileHeaders");
  EXPECT_EQ(EIRCannotWriteValue("Cannot install into registry. Key: %s Ident: %s Value %s",
                                {"K", "I", "V"})
                .Message(),
            "Cannot install into registry. Key: K Ident: I Value V");
  // what() has to give the same text as Message(), for code that knows only the standard exception
  // interface.
  EXPECT_STREQ(EvcDiskFull().what(), "The disk is full");
}

TEST(Exceptions, LauncherFailureKeepsItsCode) {
  EProgramLauncherFailed e("The system cannot find the file specified.", 2);
  EXPECT_EQ(e.ErrorCode(), 2);
  e.SetErrorCode(-5);
  EXPECT_EQ(e.ErrorCode(), -5);
  try {
    // Throwing copies the object. The code -5 must survive that copy and still be reachable after
    // a catch by the base class.
    throw e;
  } catch (const EProgramLauncher& caught) {
    EXPECT_EQ(dynamic_cast<const EProgramLauncherFailed&>(caught).ErrorCode(), -5);
  }
}

TEST(Exceptions, WithoutTranslatorTranslatableTextsStayEnglish) {
  // A translator left alive by another test would change the texts below, so the test stops here
  // if there is one.
  ASSERT_EQ(GlobalTranslator, nullptr);
  EXPECT_EQ(IETestSpecifier("Could not find the path specifier").Message(),
            "Could not find the path specifier");
  EXPECT_EQ(IEInstall("Cannot add the self-extract info header to %s", {"C:\\setup.exe"}).Message(),
            "Cannot add the self-extract info header to C:\\setup.exe");
  // Arguments are filled in after translation and are never parsed as directives themselves.
  EXPECT_EQ(IException("Invalid parameter <%s>.", {"%d"}).Message(), "Invalid parameter <%d>.");
  // No translator is involved, so a missing argument is an error in the call itself and raises the
  // conversion error instead of building the exception.
  EXPECT_THROW(IException("Index: %d", {}), EConvertError);
}

}  // namespace
}  // namespace vantrell
