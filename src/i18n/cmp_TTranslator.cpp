#include "i18n/cmp_TTranslator.h"

namespace vantrell {

TTranslator* GlobalTranslator = nullptr;

std::string TranslateText(std::string_view text) {
  // Until a translator is plugged in every text stays English.
  return std::string(text);
}

}  // namespace vantrell
