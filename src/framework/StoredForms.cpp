// The text form reader and writer.
//
// Reader states: the text is tokenised on demand (TFormLexer keeps the line of the current
// token). ReadRoot parses the whole tree first, collecting reference fixups; only when the text
// is complete are the fixups applied, then the Loaded hooks run. Invariants: every component the
// reader creates is in `loaded_` from its creation on, and carries csLoading until Finish; the
// set of the root's components from before the read is kept in `before_`, so that a failure can
// destroy exactly what the read added.
#include "framework/StoredForms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>

#include "framework/Forms.h"
#include "framework/Strings.h"
#include "platform/Resources.h"

namespace vantrell {

namespace {

// ---- lexer ----------------------------------------------------------------------------------

enum class TokenKind { End, Ident, Integer, Float, String, Symbol };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;  // identifier, symbol, or the string's bytes
  int64_t integer = 0;
  bool hex = false;  // an integer written as $digits without sign
  double number = 0;
  int32_t line = 1;
};

class TFormLexer {
 public:
  explicit TFormLexer(std::string text) : text_(std::move(text)) { Next(); }

  const Token& Current() const { return token_; }
  int32_t Line() const { return token_.line; }

  [[noreturn]] void Fail(const std::string& message) const {
    throw EParserError(Format("%s on line %d", {message, token_.line}), token_.line);
  }

  void Next() {
    const int32_t previousLine = token_.line;
    SkipBlanks();
    token_ = Token();
    token_.line = line_;
    // The end of a truncated text is reported on its last line with text, not on the empty line
    // after a final line break.
    if (pos_ >= text_.size()) {
      token_.line = previousLine;
      return;
    }
    const char c = text_[pos_];
    if (IsIdentStart(c)) {
      size_t start = pos_;
      while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
      token_.kind = TokenKind::Ident;
      token_.text = text_.substr(start, pos_ - start);
      return;
    }
    if (c == '\'' || c == '#') {
      ReadString();
      return;
    }
    if (IsDigit(c) || c == '$' ||
        ((c == '-' || c == '+') && pos_ + 1 < text_.size() &&
         (IsDigit(text_[pos_ + 1]) || text_[pos_ + 1] == '$'))) {
      ReadNumber();
      return;
    }
    token_.kind = TokenKind::Symbol;
    token_.text = std::string(1, c);
    ++pos_;
  }

  // Binary data after "{": hexadecimal digit pairs up to "}", blanks and line breaks ignored.
  std::string ReadBinary() {
    std::string bytes;
    int high = -1;
    for (;;) {
      if (pos_ >= text_.size()) {
        token_.line = line_;
        Fail("Unexpected end of form in binary data");
      }
      if (IsLineBreakAt(pos_)) ++line_;
      const char c = text_[pos_++];
      if (c == '}') break;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
      const int v = HexValue(c);
      if (v < 0) {
        token_.line = line_;
        Fail("Invalid binary value");
      }
      if (high < 0) {
        high = v;
      } else {
        bytes += static_cast<char>(high * 16 + v);
        high = -1;
      }
    }
    if (high >= 0) {
      token_.line = line_;
      Fail("Odd number of hexadecimal digits in binary data");
    }
    Next();
    return bytes;
  }

  bool IsSymbol(char c) const { return token_.kind == TokenKind::Symbol && token_.text[0] == c; }
  bool IsIdent(std::string_view word) const {
    return token_.kind == TokenKind::Ident && SameText(token_.text, word);
  }
  void Expect(char c) {
    if (!IsSymbol(c))
      Fail(token_.kind == TokenKind::End ? "Unexpected end of form"
                                         : Format("'%s' expected", {std::string(1, c)}));
    Next();
  }
  std::string ExpectIdent() {
    if (token_.kind != TokenKind::Ident)
      Fail(token_.kind == TokenKind::End ? "Unexpected end of form" : "Identifier expected");
    std::string s = token_.text;
    Next();
    return s;
  }

 private:
  static bool IsIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }
  static int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A line break is LF, CR LF or a lone CR.
  bool IsLineBreakAt(size_t at) const {
    return text_[at] == '\n' ||
           (text_[at] == '\r' && (at + 1 >= text_.size() || text_[at + 1] != '\n'));
  }

  void SkipBlanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n' || c == '\r') {
        if (IsLineBreakAt(pos_)) ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t') {
        ++pos_;
      } else {
        break;
      }
    }
  }

  // 'text' pieces and #nnn characters, adjacent or joined by "+" (also across lines).
  void ReadString() {
    token_.kind = TokenKind::String;
    for (;;) {
      if (pos_ < text_.size() && text_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          if (pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r') {
            token_.line = line_;
            Fail("Unterminated string");
          }
          const char c = text_[pos_++];
          if (c == '\'') {
            if (pos_ < text_.size() && text_[pos_] == '\'') {
              token_.text += '\'';
              ++pos_;
              continue;
            }
            break;
          }
          token_.text += c;
        }
      } else if (pos_ < text_.size() && text_[pos_] == '#') {
        ++pos_;
        int value = 0;
        size_t digits = 0;
        // Every digit belongs to the code (#0065 and #00065 are both "A"); past 255 it is wrong
        // whatever follows, which also bounds the value.
        while (pos_ < text_.size() && IsDigit(text_[pos_]) && value <= 255) {
          value = value * 10 + (text_[pos_++] - '0');
          ++digits;
        }
        if (digits == 0 || value > 255) {
          token_.line = line_;
          Fail("Invalid character code in string");
        }
        token_.text += static_cast<char>(value);
      } else {
        break;
      }
      // A "+" continues the string with the next piece, wherever it stands.
      const size_t save = pos_;
      const int32_t saveLine = line_;
      SkipBlanks();
      if (pos_ < text_.size() && text_[pos_] == '+') {
        ++pos_;
        SkipBlanks();
        if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '#')) {
          token_.line = line_;
          Fail("String expected after '+'");
        }
      } else {
        pos_ = save;
        line_ = saveLine;
      }
    }
  }

  void ReadNumber() {
    const size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-' || text_[pos_] == '+') negative = text_[pos_++] == '-';
    if (pos_ < text_.size() && text_[pos_] == '$') {
      ++pos_;
      uint64_t value = 0;
      size_t digits = 0;
      while (pos_ < text_.size() && HexValue(text_[pos_]) >= 0) {
        if (value > (UINT64_MAX >> 4)) Fail("Number too large");
        value = value * 16 + static_cast<uint64_t>(HexValue(text_[pos_++]));
        ++digits;
      }
      if (digits == 0) Fail("Invalid number");
      token_.kind = TokenKind::Integer;
      // Up to 64 bits, taken as a signed value (-$8000000000000000 too); the property's range
      // check then applies as to a decimal value, except for the 32-bit patterns (below).
      token_.integer = static_cast<int64_t>(negative ? 0 - value : value);
      token_.hex = !negative;
      return;
    }
    bool isFloat = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (IsDigit(c)) {
        ++pos_;
      } else if (c == '.' && !isFloat && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1])) {
        isFloat = true;
        ++pos_;
      } else if ((c == 'e' || c == 'E') && pos_ + 1 < text_.size() &&
                 (IsDigit(text_[pos_ + 1]) ||
                  ((text_[pos_ + 1] == '-' || text_[pos_ + 1] == '+') && pos_ + 2 < text_.size() &&
                   IsDigit(text_[pos_ + 2])))) {
        isFloat = true;
        pos_ += 2;
      } else {
        break;
      }
    }
    if (pos_ < text_.size() && IsIdentStart(text_[pos_])) Fail("Invalid number");
    const std::string literal = text_.substr(start, pos_ - start);
    const char* first = literal.data() + (literal[0] == '+' ? 1 : 0);
    const char* last = literal.data() + literal.size();
    if (isFloat) {
      token_.kind = TokenKind::Float;
      auto [end, ec] = std::from_chars(first, last, token_.number);
      if (ec != std::errc() || end != last) Fail("Invalid number");
    } else {
      token_.kind = TokenKind::Integer;
      auto [end, ec] = std::from_chars(first, last, token_.integer);
      if (ec != std::errc() || end != last) Fail("Number too large");
    }
  }

  std::string text_;
  size_t pos_ = 0;
  int32_t line_ = 1;
  Token token_;
};

}  // namespace

// ---- reader ---------------------------------------------------------------------------------

class TReader {
 public:
  TReader(std::string text, TComponent* root) : lex_(std::move(text)), root_(root) {}

  void Read() {
    for (int32_t i = 0; i < root_->ComponentCount(); ++i) before_.insert(root_->Components(i));
    try {
      ReadRoot();
      Finish();
    } catch (...) {
      Abandon();
      throw;
    }
  }

 private:
  struct Fixup {
    TComponent* component;  // whose property it is (the property may be a nested object's)
    TPropertyInfo property;
    std::string name;
    int32_t line;
  };

  [[noreturn]] void Fail(const std::string& message, int32_t line) const {
    throw EReadError(Format("%s on line %d", {message, line}), line);
  }

  void StartLoading(TComponent* c) {
    // Read again: what it waited for before is read again too.
    ForgetHolder(c);
    c->state_.Include(csLoading);
    c->state_.Include(csReading);
    if (std::find(loaded_.begin(), loaded_.end(), c) == loaded_.end()) loaded_.push_back(c);
  }

  void ReadRoot() {
    if (!lex_.IsIdent("object") && !lex_.IsIdent("inherited"))
      lex_.Fail(lex_.Current().kind == TokenKind::End ? "Unexpected end of form"
                                                      : "'object' expected");
    const int32_t line = lex_.Line();
    lex_.Next();
    auto [name, className] = ReadHeader();
    bool fits = false;
    for (TClass c = root_->ClassType(); c != nullptr; c = c->parent)
      if (c->ClassNameIs(className)) fits = true;
    if (!fits)
      Fail(Format("The form holds a %s, which cannot be read into a %s",
                  {className, root_->ClassName()}),
           line);
    StartLoading(root_);
    try {
      if (!name.empty()) root_->SetName(name);
    } catch (const EComponentError& e) {
      // Taken among the root's owner's components: the text's fault, so it names the line.
      Fail(e.Message(), line);
    }
    ReadBody(root_);
    if (lex_.Current().kind != TokenKind::End) lex_.Fail("Text after the end of the form");
  }

  std::pair<std::string, std::string> ReadHeader() {
    std::string first = lex_.ExpectIdent();
    if (lex_.IsSymbol(':')) {
      lex_.Next();
      return {first, lex_.ExpectIdent()};
    }
    return {std::string(), first};
  }

  void ReadBody(TComponent* component) {
    // Declared once for the whole body: a project holds thousands of components, each with a
    // few dozen properties, and declaring them all again for every line read was most of the
    // time it took to read.
    std::optional<TPropertyList> props;
    for (;;) {
      const Token& t = lex_.Current();
      if (t.kind == TokenKind::End) lex_.Fail("Unexpected end of form");
      if (lex_.IsIdent("end")) {
        lex_.Next();
        return;
      }
      if (lex_.IsIdent("object") || lex_.IsIdent("inherited")) {
        // The writer nests one level; a deep nest is hostile text and must not exhaust the stack.
        if (depth_ >= kMaxDepth) lex_.Fail("Objects nested too deeply");
        lex_.Next();
        ++depth_;
        ReadChild();
        --depth_;
        continue;
      }
      current_ = component;
      if (!props) props.emplace(component->Properties());
      ReadProperty(*props);
    }
  }

  void ReadChild() {
    const int32_t line = lex_.Line();
    auto [name, className] = ReadHeader();
    TClass cls = GetClass(className);
    if (cls == nullptr)
      throw EClassNotFound(Format("Class %s not found on line %d", {className, line}), line);
    if (!cls->IsComponentClass() || cls->createComponent == nullptr)
      Fail(Format("Class %s cannot be created from a form", {className}), line);
    TComponent* child = root_->FindComponent(name);
    // A component that the text itself made already is a duplicate; one made otherwise (by the
    // root's constructor, or by another component while it was read) is read into when it has the
    // class the text names.
    const bool readAlready = std::find(loaded_.begin(), loaded_.end(), child) != loaded_.end();
    if (child != nullptr && (child->ClassType() != cls || readAlready))
      Fail(Format("A component named %s already exists", {name}), line);
    if (child == nullptr) {
      child = cls->Create(root_);
      StartLoading(child);
      try {
        child->SetName(name);
      } catch (const EComponentError& e) {
        Fail(e.Message(), line);
      }
    } else {
      StartLoading(child);
    }
    ReadBody(child);
  }

  // One property line of an object whose properties are `props`.
  void ReadProperty(const TPropertyList& props) {
    const int32_t line = lex_.Line();
    std::string path = lex_.ExpectIdent();
    const TPropertyInfo* info = props.Find(path);
    // Parent.Child.Name: walk down through nested persistent objects.
    std::vector<TPropertyList> nested;
    while (lex_.IsSymbol('.')) {
      if (info == nullptr) Fail(Format("Property %s does not exist", {path}), line);
      if (info->kind != TPropertyKind::pkObject)
        Fail(Format("Property %s has no parts", {path}), line);
      auto* object = std::get<TPersistent*>(info->get());
      if (object == nullptr) Fail(Format("Property %s is not set", {path}), line);
      lex_.Next();
      const std::string part = lex_.ExpectIdent();
      path += "." + part;
      nested.push_back(object->Properties());
      info = nested.back().Find(part);
    }
    if (info == nullptr) Fail(Format("Property %s does not exist", {path}), line);
    lex_.Expect('=');
    ReadValue(*info, path, line);
  }

  [[noreturn]] void BadValue(const std::string& path, int32_t line) const {
    Fail(Format("Invalid value for property %s", {path}), line);
  }

  void ReadValue(const TPropertyInfo& info, const std::string& path, int32_t line) {
    const Token t = lex_.Current();
    switch (info.kind) {
      case TPropertyKind::pkInteger: {
        if (t.kind != TokenKind::Integer) BadValue(path, line);
        int64_t v = t.integer;
        // A 32-bit signed property given $80000000..$FFFFFFFF takes the bit pattern, as colours
        // such as $8000000F (a system colour) are written by hand.
        if (t.hex && info.minValue == INT32_MIN && info.maxValue == INT32_MAX && v > INT32_MAX &&
            v <= static_cast<int64_t>(UINT32_MAX))
          v -= int64_t{1} << 32;
        if (v < info.minValue || v > info.maxValue)
          Fail(Format("Value of property %s out of range", {path}), line);
        lex_.Next();
        info.set(TPropertyValue(v));
        return;
      }
      case TPropertyKind::pkFloat:
        if (t.kind == TokenKind::Float)
          info.set(TPropertyValue(t.number));
        else if (t.kind == TokenKind::Integer)
          info.set(TPropertyValue(static_cast<double>(t.integer)));
        else
          BadValue(path, line);
        lex_.Next();
        return;
      case TPropertyKind::pkString:
        if (t.kind != TokenKind::String) BadValue(path, line);
        lex_.Next();
        info.set(TPropertyValue(t.text));
        return;
      case TPropertyKind::pkBinary: {
        if (!lex_.IsSymbol('{')) BadValue(path, line);
        std::string bytes = lex_.ReadBinary();
        info.set(TPropertyValue(std::move(bytes)));
        return;
      }
      case TPropertyKind::pkBoolean: {
        if (t.kind != TokenKind::Ident) BadValue(path, line);
        int64_t v;
        if (SameText(t.text, "True"))
          v = 1;
        else if (SameText(t.text, "False"))
          v = 0;
        else
          BadValue(path, line);
        lex_.Next();
        info.set(TPropertyValue(v));
        return;
      }
      case TPropertyKind::pkEnum: {
        if (t.kind != TokenKind::Ident) BadValue(path, line);
        const int64_t ordinal = info.OrdinalOf(t.text);
        if (ordinal < 0) BadValue(path, line);
        lex_.Next();
        info.set(TPropertyValue(ordinal));
        return;
      }
      case TPropertyKind::pkSet: {
        if (!lex_.IsSymbol('[')) BadValue(path, line);
        lex_.Next();
        uint64_t bits = 0;
        if (!lex_.IsSymbol(']')) {
          for (;;) {
            if (lex_.Current().kind != TokenKind::Ident) {
              if (lex_.Current().kind == TokenKind::End) lex_.Fail("Unexpected end of form");
              BadValue(path, line);
            }
            const int64_t ordinal = info.OrdinalOf(lex_.Current().text);
            if (ordinal < 0 || ordinal > 63 || ordinal > info.maxValue) BadValue(path, line);
            bits |= uint64_t{1} << ordinal;
            lex_.Next();
            if (lex_.IsSymbol(']')) break;
            lex_.Expect(',');
          }
        }
        lex_.Next();
        info.set(TPropertyValue(static_cast<int64_t>(bits)));
        return;
      }
      case TPropertyKind::pkStrings: {
        if (!lex_.IsSymbol('(')) BadValue(path, line);
        lex_.Next();
        TStringList lines;
        while (!lex_.IsSymbol(')')) {
          if (lex_.Current().kind == TokenKind::End) lex_.Fail("Unexpected end of form");
          if (lex_.Current().kind != TokenKind::String) BadValue(path, line);
          lines.Add(lex_.Current().text);
          lex_.Next();
        }
        lex_.Next();
        if (info.set) {
          info.set(TPropertyValue(static_cast<TPersistent*>(&lines)));
        } else {
          auto* list = std::get<TPersistent*>(info.get());
          if (list == nullptr) Fail(Format("Property %s is not set", {path}), line);
          list->Assign(&lines);
        }
        return;
      }
      case TPropertyKind::pkComponent: {
        if (t.kind != TokenKind::Ident) BadValue(path, line);
        std::string name = lex_.ExpectIdent();
        while (lex_.IsSymbol('.')) {
          lex_.Next();
          name += "." + lex_.ExpectIdent();
        }
        if (SameText(name, "nil")) {
          info.set(TPropertyValue(static_cast<TComponent*>(nullptr)));
          return;
        }
        fixups_.push_back(Fixup{current_, info, std::move(name), line});
        return;
      }
      case TPropertyKind::pkObject:
        BadValue(path, line);
    }
  }

  static std::vector<std::string> SplitName(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      const size_t dot = name.find('.', start);
      parts.push_back(
          name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return parts;
  }

  // Walks down from `c` through owned components by the parts from `first` on.
  static TComponent* Walk(TComponent* c, const std::vector<std::string>& parts, size_t first) {
    for (size_t i = first; i < parts.size() && c != nullptr; ++i) c = c->FindComponent(parts[i]);
    return c;
  }

  // A component of this form by name, or null.
  TComponent* ResolveLocal(const std::vector<std::string>& parts) const {
    size_t i = 0;
    if (!root_->Name().empty() && SameText(parts[0], root_->Name())) {
      // "Form1" is the root itself, unless the root also owns a component of that name.
      if (parts.size() == 1 && root_->FindComponent(parts[0]) == nullptr) return root_;
      if (parts.size() > 1) i = 1;
    }
    return Walk(root_, parts, i);
  }

  // Another form or data module that `Root.Component` names: found there, not there (the root is
  // alive and complete, so the name is wrong), or waiting for a root of that name to be read.
  enum class Lookup { Found, Missing, Pending };
  Lookup ResolveGlobal(const std::vector<std::string>& parts, TComponent*& target) const {
    target = nullptr;
    if (parts.size() < 2) return Lookup::Missing;
    // The form's own name never waits for another form.
    if (SameText(parts[0], root_->Name())) return Lookup::Missing;
    TComponent* other = FindGlobalComponent(parts[0]);
    if (other == nullptr) return Lookup::Pending;
    if (other == root_ || other->IsLoading()) return Lookup::Missing;
    target = Walk(other, parts, 1);
    return target != nullptr ? Lookup::Found : Lookup::Missing;
  }

  void Apply(const Fixup& f, TComponent* target) const {
    if (f.property.accepts && !f.property.accepts(target))
      Fail(Format("%s is not a component that property %s can refer to",
                  {f.name, f.property.name}),
           f.line);
    f.property.set(TPropertyValue(target));
    // Across forms nothing else tells the holder that the target went: ask for it, so that the
    // holder's Notification can drop the reference.
    if (target->Owner() != f.component->Owner()) f.component->FreeNotification(target);
  }

  void Finish() {
    std::vector<Fixup> waiting;
    for (const Fixup& f : fixups_) {
      // A component that another one's constructor or setter freed meanwhile has no property left.
      if (!StillThere(f.component)) continue;
      const std::vector<std::string> parts = SplitName(f.name);
      TComponent* target = ResolveLocal(parts);
      if (target == nullptr) {
        switch (ResolveGlobal(parts, target)) {
          case Lookup::Found:
            break;
          case Lookup::Pending:
            waiting.push_back(f);
            continue;
          case Lookup::Missing:
            Fail(Format("Unresolved reference to %s", {f.name}), f.line);
        }
      }
      Apply(f, target);
    }
    // References of forms read earlier into this one, by this root's name: checked now, so that a
    // name this form does not hold fails its read; set once the form is loaded.
    std::vector<Fixup> incoming;
    for (const PendingReference& p : PendingReferences()) {
      const std::vector<std::string> parts = SplitName(p.fixup.name);
      if (root_->Name().empty() || !SameText(parts[0], root_->Name())) continue;
      TComponent* target = Walk(root_, parts, 1);
      if (target == nullptr)
        throw EReadError(Format("Unresolved reference to %s on line %d of %s",
                                {p.fixup.name, p.fixup.line, p.formName}),
                         p.fixup.line);
      incoming.push_back(p.fixup);
    }
    for (TComponent* c : loaded_) c->state_.Exclude(csReading);
    // A Loaded hook may free components of the form: run only those still there.
    const std::vector<TComponent*> order = loaded_;
    for (TComponent* c : order)
      if (StillThere(c)) c->Loaded();
    for (TComponent* c : order)
      if (StillThere(c)) c->state_.Exclude(csLoading);
    SetIncoming(incoming);
    for (const Fixup& f : waiting) AddPending(f, root_->Name());
  }

 public:
  // A reference of a form already read to a form or data module not read yet.
  struct PendingReference {
    Fixup fixup;
    std::string formName;  // the form that holds the reference, for messages
  };

  static std::vector<PendingReference>& PendingReferences() {
    static std::vector<PendingReference> list;
    return list;
  }

  // Drops the references that a component held, once it is destroyed.
  static void ForgetHolder(TComponent* holder) {
    auto& list = PendingReferences();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const PendingReference& p) { return p.fixup.component == holder; }),
               list.end());
  }

  static void CheckPending() {
    const auto& list = PendingReferences();
    if (list.empty()) return;
    const PendingReference& p = list.front();
    throw EReadError(Format("Unresolved reference to %s on line %d of %s",
                            {p.fixup.name, p.fixup.line, p.formName}),
                     p.fixup.line);
  }

 private:
  static void AddPending(const Fixup& f, const std::string& formName);

  // Sets the waiting references into this form, as the reader sets any reference: with the holder
  // flagged loading, so its setter only stores.
  void SetIncoming(const std::vector<Fixup>& incoming) {
    auto& list = PendingReferences();
    for (const Fixup& f : incoming) {
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const PendingReference& p) {
                                  return p.fixup.component == f.component &&
                                         p.fixup.line == f.line && p.fixup.name == f.name &&
                                         p.fixup.property.name == f.property.name;
                                }),
                 list.end());
      // A Loaded hook of this form may have freed the target.
      TComponent* target = Walk(root_, SplitName(f.name), 1);
      if (target == nullptr) continue;
      const bool wasLoading = f.component->IsLoading();
      f.component->state_.Include(csLoading);
      try {
        Apply(f, target);
      } catch (...) {
        if (!wasLoading) f.component->state_.Exclude(csLoading);
        throw;
      }
      if (!wasLoading) f.component->state_.Exclude(csLoading);
    }
  }

  bool StillThere(TComponent* c) const {
    if (c == root_) return true;
    for (int32_t i = 0; i < root_->ComponentCount(); ++i)
      if (root_->Components(i) == c) return true;
    return false;
  }

  void Abandon() noexcept {
    // Last added first, as an owner frees what it owns.
    for (int32_t i = root_->ComponentCount() - 1; i >= 0; --i) {
      if (i >= root_->ComponentCount()) continue;
      TComponent* c = root_->Components(i);
      if (before_.count(c) == 0) {
        try {
          c->Free();
        } catch (...) {
          // A destructor that raises cannot stop the clean-up of the others.
        }
      }
    }
    for (TComponent* c : loaded_) {
      if (!StillThere(c)) continue;
      c->state_.Exclude(csLoading);
      c->state_.Exclude(csReading);
    }
  }

  static constexpr int kMaxDepth = 64;

  TFormLexer lex_;
  int depth_ = 0;
  TComponent* root_;
  TComponent* current_ = nullptr;
  std::set<TComponent*> before_;
  std::vector<TComponent*> loaded_;
  std::vector<Fixup> fixups_;
};

namespace {

// Hears of the destruction of components that hold references still waiting for their form.
class TPendingReferenceWatcher : public TComponent {
  VANTRELL_CLASS(TPendingReferenceWatcher, TComponent)
 public:
  TPendingReferenceWatcher() : TComponent(nullptr) {}

 protected:
  void Notification(TComponent* component, TOperation operation) override {
    inherited::Notification(component, operation);
    if (operation == opRemove && component->IsDestroying()) TReader::ForgetHolder(component);
  }
};

TPendingReferenceWatcher& Watcher() {
  static TPendingReferenceWatcher watcher;
  return watcher;
}

}  // namespace

void TReader::AddPending(const Fixup& f, const std::string& formName) {
  Watcher().FreeNotification(f.component);
  PendingReferences().push_back(PendingReference{f, formName});
}

void CheckUnresolvedReferences() { TReader::CheckPending(); }

// ---- writer ---------------------------------------------------------------------------------

namespace {

std::string QuoteString(const std::string& s) {
  if (s.empty()) return "''";
  std::string out;
  bool open = false;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) {
      if (open) {
        out += '\'';
        open = false;
      }
      out += '#';
      out += std::to_string(c);
    } else {
      if (!open) {
        out += '\'';
        open = true;
      }
      if (ch == '\'') out += '\'';
      out += ch;
    }
  }
  if (open) out += '\'';
  return out;
}

std::string FloatText(double v, const std::string& name) {
  if (!std::isfinite(v))
    throw EWriteError(Format("Property %s holds a value a form cannot store", {name}));
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  // Keep a float a float when read back: "2" would be read as an integer (and is accepted), but a
  // decimal point makes the text say what it is.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

class TWriter {
 public:
  explicit TWriter(TComponent* root) : root_(root) {}

  std::string Write() {
    WriteObject(root_, 0, true);
    return out_;
  }

 private:
  void Line(int indent, const std::string& text) {
    out_.append(static_cast<size_t>(indent) * 2, ' ');
    out_ += text;
    out_ += "\r\n";
  }

  void WriteObject(TComponent* c, int indent, bool isRoot) {
    Line(indent, c->Name().empty() ? "object " + c->ClassName()
                                   : "object " + c->Name() + ": " + c->ClassName());
    WriteProperties(c, "", indent + 1);
    if (isRoot)
      for (int32_t i = 0; i < c->ComponentCount(); ++i)
        WriteObject(c->Components(i), indent + 1, false);
    Line(indent, "end");
  }

  void WriteProperties(TPersistent* object, const std::string& prefix, int indent) {
    TPropertyList props = object->Properties();
    for (int pass = 0; pass < 2; ++pass)
      for (const TPropertyInfo& p : props.Items())
        if (p.defined == (pass == 1)) WriteProperty(p, prefix, indent);
  }

  std::string ReferenceName(TComponent* target, const std::string& property) const {
    if (target == root_) return root_->Name();
    std::string path;
    for (TComponent* c = target; c != nullptr; c = c->Owner()) {
      if (c == root_) return path;
      if (c->Name().empty()) break;
      // On another form or data module, which a reader finds by its name: Root.Component.
      if (c != target && IsFormOrDataModule(c) && FindGlobalComponent(c->Name()) == c)
        return c->Name() + "." + path;
      path = path.empty() ? c->Name() : c->Name() + "." + path;
    }
    throw EWriteError(
        Format("Property %s refers to a component that is not on the form", {property}));
  }

  void WriteProperty(const TPropertyInfo& p, const std::string& prefix, int indent) {
    const std::string name = prefix + p.name;
    if (p.kind == TPropertyKind::pkObject) {
      auto* nested = std::get<TPersistent*>(p.get());
      if (nested != nullptr && (!p.stored || p.stored()))
        WriteProperties(nested, name + ".", indent);
      return;
    }
    if (p.kind == TPropertyKind::pkStrings) {
      auto* list = dynamic_cast<TStrings*>(std::get<TPersistent*>(p.get()));
      if (list == nullptr || list->Count() == 0 || (p.stored && !p.stored())) return;
      Line(indent, name + " = (");
      for (int32_t i = 0; i < list->Count(); ++i)
        Line(indent + 1, QuoteString(list->Get(i)) + (i + 1 == list->Count() ? ")" : ""));
      return;
    }
    if (!p.IsStored()) return;
    const TPropertyValue v = p.get();
    switch (p.kind) {
      case TPropertyKind::pkInteger:
        Line(indent, name + " = " + std::to_string(std::get<int64_t>(v)));
        return;
      case TPropertyKind::pkFloat:
        Line(indent, name + " = " + FloatText(std::get<double>(v), name));
        return;
      case TPropertyKind::pkString:
        Line(indent, name + " = " + QuoteString(std::get<std::string>(v)));
        return;
      case TPropertyKind::pkBoolean:
        Line(indent, name + (std::get<int64_t>(v) != 0 ? " = True" : " = False"));
        return;
      case TPropertyKind::pkEnum:
        Line(indent, name + " = " + p.IdentOf(std::get<int64_t>(v)));
        return;
      case TPropertyKind::pkSet: {
        const auto bits = static_cast<uint64_t>(std::get<int64_t>(v));
        std::string text;
        for (unsigned i = 0; i < 64; ++i) {
          if ((bits & (uint64_t{1} << i)) == 0) continue;
          if (!text.empty()) text += ", ";
          text += p.IdentOf(i);
        }
        Line(indent, name + " = [" + text + "]");
        return;
      }
      case TPropertyKind::pkBinary: {
        const std::string& bytes = std::get<std::string>(v);
        static const char* hex = "0123456789ABCDEF";
        if (bytes.empty()) {
          // An always-written property with no bytes: still a complete value.
          Line(indent, name + " = {}");
          return;
        }
        Line(indent, name + " = {");
        for (size_t i = 0; i < bytes.size(); i += 32) {
          std::string row;
          for (size_t j = i; j < std::min(bytes.size(), i + 32); ++j) {
            const auto b = static_cast<unsigned char>(bytes[j]);
            row += hex[b >> 4];
            row += hex[b & 15];
          }
          if (i + 32 >= bytes.size()) row += "}";
          Line(indent + 1, row);
        }
        return;
      }
      case TPropertyKind::pkComponent: {
        TComponent* target = std::get<TComponent*>(v);
        if (target == nullptr) {
          Line(indent, name + " = nil");
          return;
        }
        Line(indent, name + " = " + ReferenceName(target, name));
        return;
      }
      case TPropertyKind::pkStrings:
      case TPropertyKind::pkObject:
        return;
    }
  }

  TComponent* root_;
  std::string out_;
};

}  // namespace

namespace {

void CollectMismatches(TPersistent* object, const std::string& prefix,
                       std::vector<std::string>& out, int depth) {
  if (object == nullptr || depth > 16) return;
  TPropertyList props = object->Properties();
  for (const TPropertyInfo& p : props.Items()) {
    if (p.kind == TPropertyKind::pkObject) {
      CollectMismatches(std::get<TPersistent*>(p.get()), prefix + p.name + ".", out, depth + 1);
      continue;
    }
    if (p.kind == TPropertyKind::pkStrings || !p.defaultValue) continue;
    if (p.get() != *p.defaultValue) out.push_back(prefix + p.name);
  }
}

}  // namespace

std::vector<std::string> DefaultMismatches(TPersistent* fresh) {
  std::vector<std::string> out;
  CollectMismatches(fresh, "", out, 0);
  return out;
}

void LoadAsIfStored(TComponent* component, const std::function<void()>& read) {
  if (component == nullptr) return;
  component->state_.Include(csLoading);
  try {
    if (read) read();
    component->Loaded();
  } catch (...) {
    component->state_.Exclude(csLoading);
    throw;
  }
  component->state_.Exclude(csLoading);
}

void WriteComponent(TStream& stream, TComponent* root) {
  stream.WriteString(ComponentToString(root));
}

std::string ComponentToString(TComponent* root) {
  if (root == nullptr) throw EWriteError("No component to write");
  return TWriter(root).Write();
}

void WriteComponentFile(const std::string& fileName, TComponent* root) {
  const std::string text = ComponentToString(root);
  TFileStream file(fileName, fmCreate);
  file.WriteString(text);
}

void ReadComponent(TStream& stream, TComponent* root) {
  StringToComponent(stream.ReadRest(), root);
}

void StringToComponent(const std::string& text, TComponent* root) {
  if (root == nullptr) throw EReadError("No component to read into");
  TReader(text, root).Read();
}

bool ReadComponentRes(const std::string& resourceName, TComponent* root) {
  std::string text;
  if (!platform::LoadModuleResource(platform::ResourceType::Data, resourceName, text)) return false;
  StringToComponent(text, root);
  return true;
}

void ReadComponentFile(const std::string& fileName, TComponent* root) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  ReadComponent(file, root);
}

TComponent* CreateComponentFromString(const std::string& text, TComponent* owner) {
  // Only the header is needed to know the class; the reader parses it again with the rest.
  TFormLexer lex(text);
  if (!lex.IsIdent("object") && !lex.IsIdent("inherited")) lex.Fail("'object' expected");
  lex.Next();
  const int32_t line = lex.Line();
  std::string className = lex.ExpectIdent();
  if (lex.IsSymbol(':')) {
    lex.Next();
    className = lex.ExpectIdent();
  }
  TClass cls = GetClass(className);
  if (cls == nullptr)
    throw EClassNotFound(Format("Class %s not found on line %d", {className, line}), line);
  if (!cls->IsComponentClass() || cls->createComponent == nullptr)
    throw EReadError(Format("Class %s cannot be created from a form on line %d", {className, line}),
                     line);
  TComponent* root = cls->Create(owner);
  try {
    StringToComponent(text, root);
  } catch (...) {
    // As any component is destroyed: destroying state and free notifications first.
    root->Free();
    throw;
  }
  return root;
}

}  // namespace vantrell
