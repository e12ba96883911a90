// Fuzz target for the text form reader: any bytes read into a form must load or fail with the
// framework's Exception, leaving the form as it was (no component added, none loading). What
// loads must write back to a text that reads into the same text again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/StoredForms.h"
#include "framework/Strings.h"

namespace vantrell {

// Round-trips text through the component reader and writer. An input is read into a fresh form; if
// that works, the form is written out, the result is read into a second form, and the two written
// texts are compared. The parts publish properties of many kinds, so one text can reach integer,
// set, list, link, nested object and binary handling. A broken expectation aborts the process,
// while a refused input returns normally.
enum TFuzzKind { fkOne, fkTwo, fkThree };
using TFuzzKinds = TSet<TFuzzKind>;
// Names stand in the order of the enum values, so fkThree, value 2, is the third. Kind and Kinds
// share this list; a new value needs its name at the same position.
const TIdentList kFuzzKindNames = {"fkOne", "fkTwo", "fkThree"};

class TFuzzFont : public TPersistent {
  VANTRELL_CLASS(TFuzzFont, TPersistent)
 public:
  int32_t Size() const { return size_; }
  void SetSize(int32_t v) { size_ = v; }
  void DeclareProperties(TPropertyList& list) override {
    inherited::DeclareProperties(list);
    // The default 8 has to match the initial size_, since a font whose Size is absent from the
    // text keeps that initial value.
    Publish(this, list).Integer("Size", &TFuzzFont::Size, &TFuzzFont::SetSize, 8);
  }

 private:
  int32_t size_ = 8;
};

class TFuzzPart : public TComponent {
  VANTRELL_CLASS(TFuzzPart, TComponent)
 public:
  explicit TFuzzPart(TComponent* owner) : TComponent(owner) {}
  int32_t Count() const { return count_; }
  void SetCount(int32_t v) { count_ = v; }
  const std::string& Text() const { return text_; }
  void SetText(const std::string& s) { text_ = s; }
  bool On() const { return on_; }
  void SetOn(bool v) { on_ = v; }
  double Ratio() const { return ratio_; }
  void SetRatio(double v) { ratio_ = v; }
  TFuzzKind Kind() const { return kind_; }
  void SetKind(TFuzzKind k) { kind_ = k; }
  TFuzzKinds Kinds() const { return kinds_; }
  void SetKinds(TFuzzKinds k) { kinds_ = k; }
  TStringList* Lines() { return &lines_; }
  TFuzzPart* Link() const { return link_; }
  // Stores the pointer without taking ownership. The target may stand later in the text, as in the
  // first seed, where A links to B before B is declared.
  void SetLink(TFuzzPart* p) { link_ = p; }
  TFuzzFont* Font() { return &font_; }
  const std::string& Data() const { return data_; }
  void SetData(const std::string& s) { data_ = s; }
  int32_t Id() const { return id_; }
  void SetId(int32_t v) { id_ = v; }
  const std::string& Blob() const { return blob_; }
  void SetBlob(const std::string& s) { blob_ = s; }

  void DeclareProperties(TPropertyList& list) override {
    inherited::DeclareProperties(list);
    auto p = Publish(this, list);
    p.Integer("Count", &TFuzzPart::Count, &TFuzzPart::SetCount, 0);
    p.String("Text", &TFuzzPart::Text, &TFuzzPart::SetText);
    p.Boolean("On", &TFuzzPart::On, &TFuzzPart::SetOn, false);
    p.Float("Ratio", &TFuzzPart::Ratio, &TFuzzPart::SetRatio, 0.0);
    p.Enum("Kind", &TFuzzPart::Kind, &TFuzzPart::SetKind, kFuzzKindNames, fkOne);
    p.Set("Kinds", &TFuzzPart::Kinds, &TFuzzPart::SetKinds, kFuzzKindNames, TFuzzKinds{});
    p.Strings("Lines", &TFuzzPart::Lines);
    p.Component("Link", &TFuzzPart::Link, &TFuzzPart::SetLink);
    p.Object("Font", &TFuzzPart::Font);
    // Bytes are kept in a std::string, so zeros count: {00FF10} is three bytes, the first of them
    // zero.
    p.Binary("Data", &TFuzzPart::Data, &TFuzzPart::SetData);
    p.DefineInteger("Id", &TFuzzPart::Id, &TFuzzPart::SetId);
    p.DefineBinary("Blob", &TFuzzPart::Blob, &TFuzzPart::SetBlob);  // written even when empty
  }

 private:
  int32_t count_ = 0;
  std::string text_;
  bool on_ = false;
  double ratio_ = 0;
  TFuzzKind kind_ = fkOne;
  TFuzzKinds kinds_;
  TStringList lines_;
  TFuzzPart* link_ = nullptr;
  TFuzzFont font_;
  std::string data_;
  int32_t id_ = 0;
  std::string blob_;
};

class TFuzzForm : public TComponent {
  VANTRELL_CLASS(TFuzzForm, TComponent)
 public:
  explicit TFuzzForm(TComponent* owner) : TComponent(owner) {}
};

// The text names its classes, so the reader needs this registration to create a part from "object
// A: TFuzzPart".
VANTRELL_REGISTER_CLASS(TFuzzPart);
VANTRELL_REGISTER_CLASS(TFuzzForm);

}  // namespace vantrell

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vantrell;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TFuzzForm form(nullptr);
  try {
    StringToComponent(text, &form);
  } catch (const Exception&) {
    // Parts created before the error must be gone too, for instance a complete A followed by a
    // malformed B.
    if (form.ComponentCount() != 0 || form.IsLoading()) std::abort();
    return 0;
  }
  for (int32_t i = 0; i < form.ComponentCount(); ++i)
    if (form.Components(i)->IsLoading()) std::abort();
  std::string written;
  try {
    written = ComponentToString(&form);
  } catch (const EWriteError&) {
    return 0;  // e.g. an unnamed component that another refers to cannot be written
  }
  TFuzzForm again(nullptr);
  // Stands outside any try on purpose: an exception here escapes the target and ends the run as a
  // failure.
  StringToComponent(written, &again);  // what we wrote must read
  // Compares with the first written text, not the input, which may spell the same value
  // differently, such as $7FFFFFFF for 2147483647.
  if (ComponentToString(&again) != written) std::abort();
  return 0;
}

void VantrellFuzzSeeds(std::vector<std::string>& seeds) {
  // Text spells a'b, a line break, then cd, joined across two lines by the plus sign. B reaches A
  // through the form's name, F.A.
  seeds.push_back(
      "object F: TFuzzForm\r\n"
      "  Tag = 1\r\n"
      "  object A: TFuzzPart\r\n"
      "    Count = -5\r\n"
      "    Text = 'a''b'#13#10'c' +\r\n"
      "      'd'\r\n"
      "    On = True\r\n"
      "    Ratio = 1.25e3\r\n"
      "    Kind = fkThree\r\n"
      "    Kinds = [fkOne, fkThree]\r\n"
      "    Lines = (\r\n"
      "      'x'\r\n"
      "      '')\r\n"
      "    Link = B\r\n"
      "    Font.Size = 12\r\n"
      "    Data = {\r\n"
      "      00FF10}\r\n"
      "    Id = 7\r\n"
      "  end\r\n"
      "  object B: TFuzzPart\r\n"
      "    Link = F.A\r\n"
      "  end\r\n"
      "end\r\n");
  seeds.push_back("object F: TFuzzForm\n object TFuzzPart\n Count = $7FFFFFFF\n end\nend\n");
  seeds.push_back("object F: TFuzzForm\n  object A: TFuzzPart\n    Link = nil\n  end\nend");
  // Lines end in a bare carriage return, Count is the lowest int32_t, -2147483648, and Text spells
  // 'x'y' with its quotes written both as #39 and doubled.
  seeds.push_back(
      "object F: TFuzzForm\r  object A: TFuzzPart\r    Count = -$80000000\r    Ratio = -0.0\r"
      "    Text = #39'x'#39 + 'y'''\r    Blob = {}\r  end\rend\r");
}
