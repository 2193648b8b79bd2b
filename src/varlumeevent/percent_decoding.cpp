/*
 * Walks the text once, turning each "%" followed by two hex digits into one byte and copying every
 * other byte unchanged.
 */
#include "varlumeevent/percent_decoding.h"

#include "foundation/strings.h"

std::string percentDecoded(const std::string& text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound keeps both digits inside the text: a trailing "%4" stays as it is, while "%41"
    // becomes "A".
    const int high = i + 2 < text.size() && text[i] == '%' ? hexDigitValue(text[i + 1]) : -1;
    const int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
    if (low >= 0) {
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}
