// TFont: the font description that components hold and store with their form. Nothing here draws;
// a font is a set of stored settings that a user-interface back end may honour.
#pragma once

#include <cstdint>
#include <string>

#include "framework/Persistent.h"
#include "framework/Sets.h"

namespace vantrell {

// DeclareProperties lists the names of these styles in this same order, so a style added or moved
// here needs the same change there.
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

class TFont : public TPersistent {
  VANTRELL_CLASS(TFont, TPersistent)
 public:
  static constexpr int32_t kDefaultCharset = 1;  // DEFAULT_CHARSET
  // The literal is above INT32_MAX, so the cast keeps its bits and turns it into -2147483640.
  static constexpr int32_t kWindowText = static_cast<int32_t>(0x80000008);  // clWindowText

  TFont() = default;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  int32_t Size() const { return size_; }
  void SetSize(int32_t size) { size_ = size; }
  int32_t Charset() const { return charset_; }
  void SetCharset(int32_t charset) { charset_ = charset; }
  int32_t Color() const { return color_; }
  void SetColor(int32_t color) { color_ = color; }
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style) { style_ = style; }

  // Copies the five fields when the source is a TFont or derives from it. The cast gives null for
  // a null source or another class, and those go to the inherited Assign.
  void Assign(const TPersistent* source) override {
    if (const auto* font = dynamic_cast<const TFont*>(source)) {
      name_ = font->name_;
      size_ = font->size_;
      charset_ = font->charset_;
      color_ = font->color_;
      style_ = font->style_;
      return;
    }
    TPersistent::Assign(source);
  }

  // The last argument of each entry equals the initial value of its field below, so a new font
  // matches what is declared here; change the two together.
  void DeclareProperties(TPropertyList& list) override {
    TPersistent::DeclareProperties(list);
    static const TIdentList kStyleNames = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
    auto p = Publish(this, list);
    p.Integer("Charset", &TFont::Charset, &TFont::SetCharset, kDefaultCharset);
    p.Integer("Color", &TFont::Color, &TFont::SetColor, kWindowText);
    p.String("Name", &TFont::Name, &TFont::SetName, "MS Sans Serif");
    p.Integer("Size", &TFont::Size, &TFont::SetSize, 8);
    p.Set("Style", &TFont::Style, &TFont::SetStyle, kStyleNames, TFontStyles{});
  }

 private:
  std::string name_ = "MS Sans Serif";
  int32_t size_ = 8;
  int32_t charset_ = kDefaultCharset;
  int32_t color_ = kWindowText;
  TFontStyles style_;
};

}  // namespace vantrell
