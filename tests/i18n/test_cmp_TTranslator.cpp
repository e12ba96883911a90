/*
 * Exercises the translator component from its table of languages to the lines each language is
 * parsed from. A text is looked up, ignoring case, among the string entries of the source
 * language, and its GLID then selects the entry of the target language; if either step fails, the
 * text stays as it was. The first translator alive becomes the global one that translatable
 * exceptions use, so each test has to leave none behind. The later tests work on a single language
 * and show which changes to its line list parse again and which do not.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/Forms.h"
#include "framework/FrameworkErrors.h"
#include "framework/StoredForms.h"
#include "framework/Streams.h"
#include "i18n/cmp_TTranslator.h"
#include "platform/Machine.h"

namespace vantrell {
namespace {

namespace fs = std::filesystem;

// A translatable class as the path specifiers declare theirs.
class IETestPathSpecifier : public IException {
 public:
  using IException::IException;
};

// Each test runs on its own machine directory, so that the account language can be set.
class TranslatorTest : public ::testing::Test {
 protected:
  // Process id and test name make the directory unique, so parallel runs do not disturb each
  // other. The platform state is reset once the variable names the new directory, and a translator
  // left by an earlier test would take the global place, hence the last check.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vantrell-i18n-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("VANTRELL_MACHINE", dir_.c_str(), 1);
    platform::ResetPlatformState();
    ASSERT_EQ(GlobalTranslator, nullptr);
  }
  // Translators are locals of the test body or owned by a form there, so they are already
  // destroyed when this runs and the global pointer has to be null.
  void TearDown() override {
    platform::ResetPlatformState();
    fs::remove_all(dir_);
    EXPECT_EQ(GlobalTranslator, nullptr) << "a test leaked its translator";
  }

  // Reads the settings, changes only the language id and writes them back, so the other machine
  // settings keep their values.
  static void SetAccountLanguage(uint16_t id) {
    platform::MachineSettings settings = platform::CurrentMachine().Settings();
    settings.userLanguageId = id;
    platform::CurrentMachine().SetSettings(settings);
  }

  // Goes through SetStrings, which replaces the whole list and parses it. A second Fill of the
  // same language therefore discards the earlier entries. The list is a local, so the language
  // must not hold on to its pointer.
  static void Fill(TLanguage* language, const std::vector<std::string>& lines) {
    TStringList list;
    for (const std::string& line : lines) list.Add(line);
    language->SetStrings(&list);
  }

  // Root of the test's machine; its subfolder drives/c is what paths starting with "C:\" refer to.
  fs::path dir_;
};

TEST_F(TranslatorTest, LanguagesInTableOrderWithTheirNames) {
  TTranslator translator(nullptr);
  ASSERT_EQ(translator.Languages().size(), 21u);
  // The position in Languages() is part of what is checked: a language added to the table needs
  // its place here and a new count both above and in the loop.
  const TVtrlLanguage order[] = {
      vlChineseSimplified, vlChineseTraditional, vlCzech,    vlDanish,          vlDutch,
      vlEnglish,           vlFrench,             vlGerman,   vlGreek,           vlHebrew,
      vlItalian,           vlJapanese,           vlKorean,   vlNorwegianBokmal, vlNorwegianNynorsk,
      vlPolish,            vlPortugese,          vlRussian,  vlSpanish,         vlSwedish,
      vlVietnamese};
  for (size_t i = 0; i < 21; ++i) {
    EXPECT_EQ(translator.Languages()[i]->LanguageIdent(), order[i]) << i;
    EXPECT_EQ(translator.Languages()[i]->Translator(), &translator);
  }
  EXPECT_EQ(translator.lgEnglish()->LanguageFileName(), "vtriEnglish.txt");
  EXPECT_EQ(translator.lgEnglish()->ResourceName(), "BM_LANG_ENGLISH");
  // Resource names do not follow one pattern, as the two Chinese entries show, so they cannot be
  // built from the language name.
  EXPECT_EQ(translator.lgChineseSimplified()->ResourceName(), "BM_LANG_SIMPCHINESE");
  EXPECT_EQ(translator.lgChineseTraditional()->ResourceName(), "BM_LANG_CHINESE_TRADITIONAL");
  EXPECT_EQ(translator.lgPortugese()->LanguageFileName(), "vtriPortugese.txt");
  EXPECT_EQ(translator.lgVietnamese()->LanguageIdent(), vlVietnamese);
  EXPECT_EQ(translator.lgVietnamese()->ResourceName(), "BM_LANG_VIETNAMESE");
  EXPECT_EQ(translator.LanguageByIdent(vlGerman), translator.lgGerman());
  // vlUser stands for the account's language rather than for a language object, so the lookup
  // gives null. It is also the target a new translator starts with.
  EXPECT_EQ(translator.LanguageByIdent(vlUser), nullptr);
  EXPECT_EQ(translator.TranslateIntoLanguage(), vlUser);
  EXPECT_FALSE(translator.lgEnglish()->FontOverride());
  EXPECT_TRUE(translator.lgEnglish()->AutoParse());
}

TEST_F(TranslatorTest, AccountLanguageTranslatesEnglishMessages) {
  // The target stays vlUser here, so the account id 0x0407 alone selects German.
  SetAccountLanguage(0x0407);  // German (Germany)
  TTranslator translator(nullptr);
  Fill(translator.lgEnglish(), {"1;Could not find a net install location for %s"});
  Fill(translator.lgGerman(), {"1;Kein Netzwerk-Installationsort f\xFCr %s"});

  std::string result = "untouched";
  // The different case still finds the English entry, whose GLID 1 then picks the German text with
  // its placeholder intact.
  translator.TranslateString(vlEnglish, "could NOT find a net install location for %s", result);
  EXPECT_EQ(result, "Kein Netzwerk-Installationsort f\xFCr %s");
  EXPECT_EQ(TranslateText("Could not find a net install location for %s"),
            "Kein Netzwerk-Installationsort f\xFCr %s");
  EXPECT_EQ(TranslateText("Not in any file"), "Not in any file");
}

TEST_F(TranslatorTest, UnknownAccountLanguageFallsBackToEnglishEntry) {
  SetAccountLanguage(0x040B);  // Finnish: no language object of its own
  TTranslator translator(nullptr);
  Fill(translator.lgEnglish(), {"1;Circular Reference"});
  // Source and target are both English: the entry's own spelling comes back.
  EXPECT_EQ(TranslateText("circular reference"), "Circular Reference");
  EXPECT_EQ(translator.UserLanguage(), translator.lgEnglish());
}

TEST_F(TranslatorTest, NoTranslationLeavesTheTextAlone) {
  TTranslator translator(nullptr);
  Fill(translator.lgEnglish(), {"1;Hello", "#2", "Memo text", "#"});
  Fill(translator.lgGerman(), {"1;Hallo", "2;Memo-Text"});

  // The English entry is found, but French has no GLID 1, so the original text comes back.
  translator.SetTranslateIntoLanguage(vlFrench);  // empty language
  EXPECT_EQ(TranslateText("Hello"), "Hello");
  translator.SetTranslateIntoLanguage(vlGerman);
  EXPECT_EQ(TranslateText("Hello"), "Hallo");
  // English has GLID 2 only as a memo, so the search by text finds nothing, although German holds
  // a string with that number.
  EXPECT_EQ(TranslateText("Memo text"), "Memo text");  // memos take no part
  std::string result = "old";
  // Here vlUser names the source: it resolves to English, where "Hello" is found, while the target
  // is still German.
  translator.TranslateString(vlUser, "Hello", result);  // account language English (default)
  EXPECT_EQ(result, "Hallo");
  // Entries hold 255 characters at most, so a longer text never matches.
  const std::string longText(300, 'x');
  Fill(translator.lgEnglish(), {"1;" + longText});
  // The 300 characters are cut to 255 when stored. Searching for all 300 therefore fails, while
  // the first 255 match GLID 1 and give the German text filled in above.
  EXPECT_EQ(translator.lgEnglish()->StringEntries(0)->Text(), longText.substr(0, 255));
  EXPECT_EQ(TranslateText(longText), longText);
  EXPECT_EQ(TranslateText(longText.substr(0, 255)), "Hallo");

}

TEST_F(TranslatorTest, LanguageChangeFiresOnEveryAssignment) {
  TTranslator translator(nullptr);
  std::vector<TObject*> senders;
  translator.OnLanguageChange = [&](TObject* sender) { senders.push_back(sender); };
  translator.SetTranslateIntoLanguage(vlGerman);
  // Assigning the value it already has notifies again, so a handler cannot take the event as proof
  // that the language differs.
  translator.SetTranslateIntoLanguage(vlGerman);
  EXPECT_EQ(senders, (std::vector<TObject*>{&translator, &translator}));
  EXPECT_EQ(translator.TranslateIntoLanguage(), vlGerman);
}

TEST_F(TranslatorTest, OnlyTheFirstTranslatorIsGlobal) {
  // Held by pointer so that it can be destroyed while the second translator is still alive.
  auto first = std::make_unique<TTranslator>(nullptr);
  Fill(first->lgEnglish(), {"1;Could not find the path specifier"});
  Fill(first->lgGerman(), {"1;Pfadangabe nicht gefunden"});
  first->SetTranslateIntoLanguage(vlGerman);
  TTranslator second(nullptr);
  Fill(second.lgEnglish(), {"1;Could not find the path specifier"});
  Fill(second.lgGerman(), {"1;Pfadangabe nicht gefunden"});
  second.SetTranslateIntoLanguage(vlGerman);

  EXPECT_EQ(GlobalTranslator, first.get());
  EXPECT_EQ(IETestPathSpecifier("Could not find the path specifier").Message(),
            "Pfadangabe nicht gefunden");
  first.reset();
  // The global place is not handed on: the second translator has the same entries and target, yet
  // messages stay English once the first is gone.
  EXPECT_EQ(GlobalTranslator, nullptr);
  EXPECT_EQ(IETestPathSpecifier("Could not find the path specifier").Message(),
            "Could not find the path specifier");
}

TEST_F(TranslatorTest, TranslatableErrorsTranslateThenFormat) {
  TTranslator translator(nullptr);
  // The entry holds the format with its placeholders, because the lookup happens before the
  // arguments are filled in; a finished message would match no entry.
  Fill(translator.lgEnglish(), {"7;%s must be a %s to use the %s path specifier"});
  Fill(translator.lgGerman(), {"7;%s muss ein %s sein, um die Pfadangabe %s zu verwenden"});
  translator.SetTranslateIntoLanguage(vlGerman);
  // The arguments are filled in after the translation and are never translated themselves.
  const IETestPathSpecifier e("%s must be a %s to use the %s path specifier",
                              {"Icon1", "TInstallObject", "psContainerDestDir"});
  EXPECT_EQ(e.Message(),
            "Icon1 muss ein TInstallObject sein, um die Pfadangabe psContainerDestDir zu verwenden");
  EXPECT_EQ(EAIUserAbort().Message(), "Installation aborted by the user");

  // A damaged translation whose placeholders do not fit the arguments must not turn the error
  // into a conversion error: the English text is filled instead and the class is kept.
  Fill(translator.lgEnglish(), {"8;Could not find a net install location for %s",
                                "9;Please insert disk #%d", "10;Installation aborted by the user"});
  // Entry 8 asks for two arguments where one is given, and entry 9 has %s where the argument is a
  // number. Both fail to format, which leads to the English text.
  Fill(translator.lgGerman(), {"8;Kein Installationsort (%d) f\xFCr %s", "9;Diskette %s",
                               "10;Installation vom Benutzer abgebrochen"});
  // The user-abort message stays English even when the translator could translate it.
  EXPECT_EQ(EAIUserAbort().Message(), "Installation aborted by the user");
  const IETestPathSpecifier wrongKind("Could not find a net install location for %s", {"Net1"});
  EXPECT_EQ(wrongKind.Message(), "Could not find a net install location for Net1");
  EXPECT_EQ(IETestPathSpecifier("Please insert disk #%d", {3}).Message(), "Please insert disk #3");
  // The English text itself not fitting the arguments is the caller's fault and still raises.
  EXPECT_THROW(IETestPathSpecifier("Could not find a net install location for %s", {}),
               EConvertError);
}

TEST_F(TranslatorTest, DesignTimeTranslatorIsReplaced) {
  // Creating a translator does not register it for design time; the test does that itself. The
  // next constructor deletes whatever is registered, so this one needs no delete here.
  DesignTimeTranslator = new TTranslator(nullptr);
  TTranslator* first = DesignTimeTranslator;
  EXPECT_EQ(GlobalTranslator, first);
  TTranslator fresh(nullptr);
  // Cleared by the replacement; the new translator does not put itself there.
  EXPECT_EQ(DesignTimeTranslator, nullptr);
  // The destroyed one was global; the new one came after it was gone and took over.
  EXPECT_EQ(GlobalTranslator, &fresh);

  auto own = std::make_unique<TTranslator>(nullptr);
  DesignTimeTranslator = own.get();
  // Destroying the registered translator directly also clears the pointer, so a later constructor
  // cannot delete it a second time.
  own.reset();
  EXPECT_EQ(DesignTimeTranslator, nullptr);
}

TEST_F(TranslatorTest, ShippedLanguagesFromTheModuleTranslateRealMessages) {
  TTranslator translator(nullptr);
  // The result counts the languages that were loaded, here English, German and French.
  EXPECT_EQ(LoadLanguagesFromResources(translator), 3);
  // A lower limit rather than an exact count, so new messages can be added without changing the
  // test.
  EXPECT_GE(translator.lgEnglish()->StringEntryCount(), 70);
  EXPECT_EQ(translator.lgSwedish()->StringEntryCount(), 0);  // not shipped: stays empty

  translator.SetTranslateIntoLanguage(vlGerman);
  EXPECT_EQ(IETestPathSpecifier("%s must be a %s to use the %s path specifier",
                                {"Icon1", "TInstallObject", "psContainerDestDir"})
                .Message(),
            "Icon1 muss ein TInstallObject sein, um die Pfadangabe psContainerDestDir zu verwenden");
  translator.SetTranslateIntoLanguage(vlFrench);
  EXPECT_EQ(IEInstall("The loader program %s was not found", {"C:\\VTR\\VantrellLoadProgram.exe"})
                .Message(),
            "Le programme de chargement C:\\VTR\\VantrellLoadProgram.exe est introuvable");
  // The two prompts that translate themselves.
  EXPECT_EQ(Format(TranslateText("Please insert disk #%d"), {2}), "Veuillez ins\xE9rer la disquette #2");
  translator.SetTranslateIntoLanguage(vlEnglish);
  EXPECT_EQ(TranslateText("Could not reboot windows. Please manually reboot windows."),
            "Could not reboot windows. Please manually reboot windows.");
}

TEST_F(TranslatorTest, LanguagesFromAFolder) {
  // This is the folder C:\Lang as the machine sees it.
  const fs::path lang = dir_ / "drives" / "c" / "Lang";
  fs::create_directories(lang);
  fs::copy_file(fs::path(VANTRELL_SOURCE_DIR) / "src/i18n/lang/vtriGerman.txt", lang / "vtriGerman.txt");
  {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read. The bytes 0x01 and 0x02 count as blanks and are trimmed, which is why the
    // message expected below quotes the line from 0xFF on.
    std::ofstream(lang / "vtriDanish.txt", std::ios::binary) << "1;en\r\n\x01\x02\xFF;junk\r\n";
  }
  TTranslator translator(nullptr);
  // The folder is given with a closing backslash here and without one further down; both forms
  // have to work.
  LoadLanguageFromFolder(*translator.lgGerman(), "C:\\Lang\\");
  EXPECT_GE(translator.lgGerman()->StringEntryCount(), 70);
  EXPECT_TRUE(translator.lgGerman()->AutoParse());

  // A missing file leaves the language as it was; a damaged one raises the parser's error.
  Fill(translator.lgFrench(), {"1;un"});
  // Asking for one language whose file is missing raises, and the entry from the earlier Fill
  // survives.
  EXPECT_THROW(LoadLanguageFromFolder(*translator.lgFrench(), "C:\\Lang"), EFOpenError);
  EXPECT_EQ(translator.lgFrench()->StringEntryCount(), 1);
  try {
    LoadLanguagesFromFolder(translator, "C:\\Lang");
    FAIL() << "no error for the damaged file";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The 1'th string (\xFF;junk) does not have the proper format of "
                           "GLID;Text or .GLID;");
  }
  // Loading comes before parsing: both lines are in the list, but the error on the second also
  // cost the valid first line its entry.
  EXPECT_EQ(translator.lgDanish()->StringEntryCount(), 0);
  EXPECT_EQ(translator.lgDanish()->Strings()->Count(), 2);
  fs::remove(lang / "vtriDanish.txt");
  // With the damaged file gone only German counts. Languages without a file are skipped here,
  // unlike in the load of a single language.
  EXPECT_EQ(LoadLanguagesFromFolder(translator, "C:\\Lang"), 1);
}

TEST_F(TranslatorTest, StoredWithTheFormAndReadBack) {
  TForm form(nullptr);
  form.SetName("MainForm");
  // The form owns the translator, which is what makes it part of the form's stored text.
  auto* translator = new TTranslator(&form);
  translator->SetName("Translator1");
  // Five lines make one string entry and one memo, since the comment and the two memo marks also
  // count as lines. The same numbers are expected after reading back.
  Fill(translator->lgGerman(), {"* Deutsch", "1;Hallo", "#2", "Zeile", "#"});
  translator->lgGerman()->SetFontOverride(true);
  translator->lgGerman()->Font()->SetName("Arial");
  translator->SetTranslateIntoLanguage(vlGerman);
  const std::string text = ComponentToString(&form);
  EXPECT_NE(text.find("lgGerman.Strings"), std::string::npos) << text;
  EXPECT_EQ(text.find("lgFrench"), std::string::npos) << "defaults are not written:\n" << text;
  // Has to go before the copy is read: while it lives it holds the global place, and the last
  // check expects the translator that was read to have it.
  delete translator;

  TForm copy(nullptr);
  StringToComponent(text, &copy);
  auto* read = dynamic_cast<TTranslator*>(copy.FindComponent("Translator1"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->TranslateIntoLanguage(), vlGerman);
  EXPECT_TRUE(read->lgGerman()->FontOverride());
  EXPECT_EQ(read->lgGerman()->Font()->Name(), "Arial");
  // The line list is what was stored; the entries counted next come from parsing it again on
  // reading.
  EXPECT_EQ(read->lgGerman()->Strings()->Count(), 5);
  EXPECT_EQ(read->lgGerman()->StringEntryCount(), 1);
  EXPECT_EQ(read->lgGerman()->MemoEntryCount(), 1);
  EXPECT_EQ(GlobalTranslator, read);
}

TEST_F(TranslatorTest, ReplacingTheDesignTimeTranslatorTellsTheDesigner) {
  // Counts the notices. It is declared before the form, so it outlives the form that points to it.
  struct Designer : TDesigner {
    int modified = 0;
    void Modified() override { ++modified; }
  } designer;
  TForm form(nullptr);
  form.SetDesigner(&designer);
  form.SetDesigning(true);
  DesignTimeTranslator = new TTranslator(&form);
  EXPECT_EQ(form.ComponentCount(), 1);
  // The constructor deletes the registered translator, which also takes it off the form, so the
  // count stays at 1, and it tells the designer once.
  auto* fresh = new TTranslator(&form);
  EXPECT_EQ(designer.modified, 1);
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(form.Components(0), fresh);
  new TTranslator(&form);  // nothing to replace: no notice
  EXPECT_EQ(designer.modified, 1);
}

TEST(MapLanguageId, Table) {
  struct Case {
    uint16_t id;
    TVtrlLanguage language;
  };
  // The low ten bits of an id are the primary language and the bits above them the sublanguage, so
  // 0x0407 and 0x0C07 are both German. Only Chinese and Norwegian need the sublanguage: 0x0814 is
  // Nynorsk, while 0x0014 and 0x0C14 fall back to Bokmal. Ids without a language of their own, 0
  // and 0xFFFF included, give English.
  const Case cases[] = {
      {0x0404, vlChineseTraditional}, {0x0804, vlChineseSimplified}, {0x1004, vlChineseSimplified},
      {0x0405, vlCzech},              {0x0406, vlDanish},            {0x0407, vlGerman},
      {0x0C07, vlGerman},             {0x0408, vlGreek},             {0x0409, vlEnglish},
      {0x0809, vlEnglish},            {0x040A, vlSpanish},           {0x0C0A, vlSpanish},
      {0x040C, vlFrench},             {0x040D, vlHebrew},            {0x0410, vlItalian},
      {0x0411, vlJapanese},           {0x0412, vlKorean},            {0x0413, vlDutch},
      {0x0414, vlNorwegianBokmal},    {0x0814, vlNorwegianNynorsk},  {0x0014, vlNorwegianBokmal},
      {0x0C14, vlNorwegianBokmal},    {0x0415, vlPolish},            {0x0416, vlPortugese},
      {0x0816, vlPortugese},          {0x0419, vlRussian},           {0x041D, vlSwedish},
      {0x042A, vlVietnamese},         {0x040B, vlEnglish},           {0x0000, vlEnglish},
      {0xFFFF, vlEnglish},            {0x0427, vlEnglish},
  };
  for (const Case& c : cases) EXPECT_EQ(MapLanguageId(c.id), c.language) << std::hex << c.id;
}

// ---- The language's line list ----------------------------------------------------------------

class LanguageTest : public ::testing::Test {
 protected:
  // Stands alone without a translator, which shows that parsing and searching need none. It starts
  // with AutoParse on.
  TLanguage language{nullptr, vlEnglish, "vtriEnglish.txt", "BM_LANG_ENGLISH"};
  // This is the language's own list rather than a copy, so edits through it reach the parser.
  TLangFormatStrings* lines() { return language.Strings(); }
};

TEST_F(LanguageTest, EverySingleLineChangeReparses) {
  lines()->Add("12;Hello");
  lines()->Add("13; world");
  ASSERT_EQ(language.StringEntryCount(), 2);
  EXPECT_EQ(language.FindByGLID(13)->Text(), " world");
  EXPECT_EQ(language.FindByText("HELLO")->GLID(), 12);
  EXPECT_EQ(language.FindByText("Hello")->Language(), &language);

  lines()->Insert(0, "11;First");
  // Inserting before the line parses again, so the entry of GLID 12 moves from index 0 to 1.
  EXPECT_EQ(language.FindByGLID(12)->LineIndex(), 1);
  // Moves the first line to the end: the order becomes 12, 13, 11.
  lines()->Move(0, 2);
  EXPECT_EQ(language.FindByGLID(11)->LineIndex(), 2);
  lines()->AddObject("14;obj", nullptr);
  EXPECT_EQ(language.StringEntryCount(), 4);
  TStringList more;
  more.Add("#20");
  more.Add("memo");
  more.Add("#");
  lines()->AddStrings(&more);
  EXPECT_EQ(language.MemoEntryCount(), 1);
  EXPECT_EQ(language.MemoEntries(0)->Lines()->Strings(0), "memo");

  // Replacing a line does not re-parse.
  lines()->Put(0, "99;Changed");
  EXPECT_EQ(language.FindByGLID(99), nullptr);
  lines()->Clear();
  EXPECT_EQ(language.StringEntryCount(), 0);
  EXPECT_EQ(language.MemoEntryCount(), 0);
}

TEST_F(LanguageTest, DuplicateGlidsFindTheFirst) {
  lines()->SetText("5;first\r\n5;second\r\n");
  // Both entries are kept; a repeated GLID is no error, and the search simply stops at the first.
  ASSERT_EQ(language.StringEntryCount(), 2);
  EXPECT_EQ(language.FindByGLID(5)->Text(), "first");
  EXPECT_EQ(language.FindByGLID(6), nullptr);
  EXPECT_EQ(language.FindByText("nothing"), nullptr);
  // Valid indexes run from 0 to the count minus 1, so 2 is just past the end of two entries.
  EXPECT_THROW(language.StringEntries(2), EListError);
  EXPECT_THROW(language.MemoEntries(-1), EListError);
}

TEST_F(LanguageTest, DeleteShiftsLineIndexesWithoutParsing) {
  lines()->SetText("0;a\n1;b\n2;c\n3;d\n#40\nx\n#\n7;h\n");
  ASSERT_EQ(language.FindByGLID(7)->LineIndex(), 7);
  // Deleting only lowers the index of string entries behind the deleted line: GLID 7 goes from 7
  // to 6, while GLID 2 before it and GLID 3 on the line itself keep theirs.
  lines()->Delete(3);
  EXPECT_EQ(language.StringEntryCount(), 5);  // the entry of the deleted line stays
  EXPECT_EQ(language.FindByGLID(3)->LineIndex(), 3);
  EXPECT_EQ(language.FindByGLID(2)->LineIndex(), 2);
  EXPECT_EQ(language.FindByGLID(7)->LineIndex(), 6);
  EXPECT_EQ(language.MemoEntries(0)->LineIndex(), 4);  // memos do not move
}

TEST_F(LanguageTest, ParseErrorClearsEntriesAndKeepsLines) {
  lines()->Add("1;good");
  try {
    lines()->Add("abc;Hello");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.Message()),
              "The 1'th string (abc;Hello) does not have the proper format of GLID;Text or .GLID;");
    // A parse error is a plain Exception, so handlers for the component errors do not catch it.
    EXPECT_EQ(dynamic_cast<const ECustomVantrellAbnormal*>(&e), nullptr);
  }
  // Entries are all or nothing: the valid line "1;good" loses its entry too, while the text lines
  // stay so that they can be corrected.
  EXPECT_EQ(language.StringEntryCount(), 0);
  EXPECT_EQ(lines()->Count(), 2);
  lines()->Delete(1);  // no parse: still nothing
  EXPECT_EQ(language.StringEntryCount(), 0);
  // Since deleting does not parse, removing the bad line is not enough; this call brings the valid
  // entry back.
  language.Parse();
  EXPECT_EQ(language.StringEntryCount(), 1);
}

TEST_F(LanguageTest, AutoParseOffDefersParsing) {
  language.SetAutoParse(false);
  lines()->Add("1;one");
  // With AutoParse on, this line would raise at once.
  lines()->Add("broken");
  language.Parse();  // does nothing while off
  EXPECT_EQ(language.StringEntryCount(), 0);
  // The broken line has to go before the parse below, which would otherwise raise.
  lines()->Delete(1);
  language.SetAutoParse(true);
  language.Parse();
  EXPECT_EQ(language.StringEntryCount(), 1);
}

// The bulk operations: entries of the whole list afterwards, AutoParse on again also after a
// failure.
TEST_F(LanguageTest, BulkOperationsParseOnceAndRestoreAutoParse) {
  TStringList source;
  // A memo spread over several lines comes out whole after one assignment.
  for (const char* line : {"#3", "text", "#", "1;one"}) source.Add(line);
  // Were the lines parsed one by one while being copied, the memo would be seen unfinished; the
  // parse comes once, after the last line.
  language.SetStrings(&source);
  EXPECT_EQ(language.StringEntryCount(), 1);
  EXPECT_EQ(language.MemoEntryCount(), 1);
  EXPECT_TRUE(language.AutoParse());

  // A failing load leaves AutoParse on and the entries as they were.
  EXPECT_THROW(lines()->LoadFromFile("C:\\no\\such\\vtriEnglish.txt"), Exception);
  EXPECT_TRUE(language.AutoParse());
  EXPECT_EQ(language.StringEntryCount(), 1);

  // A bulk load that parses badly raises after loading; AutoParse is on again.
  TStringList bad;
  // A lone "#" ends a memo that was never opened, which is a parse error.
  bad.Add("#");
  EXPECT_THROW(lines()->Assign(&bad), Exception);
  EXPECT_TRUE(language.AutoParse());
  // Unlike the failed file load above, this one got as far as the parse, so the old entries are
  // gone and the new line is in the list.
  EXPECT_EQ(language.StringEntryCount(), 0);
  EXPECT_EQ(lines()->Count(), 1);

  TStringStream stream("2;two\r\n3;three\r\n");
  // Loading replaces the list; if the "#" were still there, this parse would raise as well.
  lines()->LoadFromStream(stream);
  EXPECT_EQ(language.StringEntryCount(), 2);
}

TEST_F(LanguageTest, ShippedFilesParseAndTranslate) {
  for (const char* name : {"vtriEnglish.txt", "vtriGerman.txt", "vtriFrench.txt"}) {
    // The language and file name given here do not affect the parse, so vlEnglish serves for all
    // three files.
    TLanguage shipped(nullptr, vlEnglish, name, "");
    // Binary mode keeps line ends and single-byte letters as they are on disk. A file that cannot
    // be opened gives an empty text and fails the count below.
    std::ifstream in(fs::path(VANTRELL_SOURCE_DIR) / "src/i18n/lang" / name, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    shipped.Strings()->SetText(text);
    EXPECT_GE(shipped.StringEntryCount(), 70) << name;
  }
}

}  // namespace
}  // namespace vantrell
