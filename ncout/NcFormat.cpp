/*
 * Turns letters, values and template specifiers into pieces of NC text. Template numbers, whether
 * given as terminated strings, counted views or a frame number, meet in FormatNumberField, which
 * asks the alphabet for the address word, may drop that word as unchanged or zero, and only then
 * decodes the width and prints. Address values, integers and text fields take shorter paths of
 * their own. These routines build their results in g_TextBuffer, while the transliteration pair
 * fills the caller's buffer. Some calls also change state outside the text, such as the frame
 * counter, the output failure or a word's current value, so repeating one is not neutral.
 */
#include "ncout/NcFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ncout/ModalState.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "postproc/Alphabet.h"
#include "postproc/PostProcessor.h"

namespace {

char g_TextBuffer[kNcTextBufferSize];
constexpr size_t kMaxText = kNcTextBufferSize - 1;

// Copies at most 511 bytes of the pieces into the shared buffer.
class BufferWriter {
 public:
  explicit BufferWriter(char* target) : out_(target) { out_[0] = 0; }
  void Add(const char* text, size_t length) {
    // used_ stays at or below kMaxText, so this unsigned subtraction cannot wrap, and the byte at
    // index 511 remains free for the terminator. Text beyond the room is dropped without notice.
    const size_t room = kMaxText - used_;
    if (length > room) length = room;
    std::memmove(out_ + used_, text, length);
    used_ += length;
    out_[used_] = 0;
  }
  void Add(const char* text) { Add(text, std::strlen(text)); }
  void Add(const std::string& text) { Add(text.data(), text.size()); }
  void AddChar(char c, size_t count = 1) {
    while (count-- > 0 && used_ < kMaxText) out_[used_++] = c;
    out_[used_] = 0;
  }
  const char* Text() const { return out_; }

 private:
  char* out_;
  size_t used_ = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// printf("%1.<decimals>f") of the value into `out` with '.' as the decimal
// point whatever the locale; the length of the text.
template <size_t N>
size_t FixedText(double value, int decimals, char (&out)[N]) {
  return zavek::os::FormatFixedTo(out, N, value, decimals);
}

// True when the text is made of '0' and '.' only (an empty text too).
bool PrintsZero(const char* text, size_t length) {
  for (size_t k = 0; k < length; ++k)
    if (text[k] != '0' && text[k] != '.') return false;
  return true;
}

// FormatTemplateNumber on counted texts.
const char* FormatNumberField(const char* prefix, size_t prefixLength, const char* specifier, size_t specLength,
                              double value) {
  // A bare "%f" passes this test but is refused further down, because its width part is empty.
  if (specLength < 2 || specifier[0] != '%') return nullptr;
  const char letter = specifier[specLength - 1];
  if (letter != 'm' && letter != 'n' && letter != 'f') return nullptr;

  // The address word the prefix ends with, its last value and the scaled value.
  int start = -1;
  double last = value;
  double scaled = value;
  const char* word = g_Alphabet.FindWord(std::string_view(prefix, prefixLength), start, last, letter, scaled);
  // Without an address word the caller's value is printed as it came, whatever the search left in
  // scaled.
  if (!word) scaled = value;
  if (word && letter != 'f') {
    // 'm' drops a word that repeats its last value: with last 10.0, a scaled value of 10.0004 is
    // not written. 'n' drops a word whose value is zero within the same tolerance. An 'f' field is
    // scaled too but never dropped.
    const bool suppressed = (letter == 'm' && std::fabs(last - scaled) < 0.001) ||
                            (letter == 'n' && std::fabs(scaled) < 0.001);
    if (suppressed) {
      // The controller stays where the word was last written: the word keeps
      // that value, so that a run of steps each too small to show adds up
      // until the word is written again (a wall pass of many short elements
      // would otherwise drift off its path unseen).
      if (letter == 'm')
        if (ADDRESS_WORD* current = g_Alphabet.FindCurrentWord(word)) current->value = last;
      BufferWriter out(g_TextBuffer);
      // Only the part of the prefix before the address word is kept, so literals ahead of a
      // dropped word still reach the line.
      out.Add(prefix, start > 0 ? static_cast<size_t>(start) : 0);
      return out.Text();
    }
  }

  // Width characters: the specifier without '%' and its letter.
  const char* width = specifier + 1;
  size_t widthLength = specLength - 2;
  bool keepPoint = false;
  // A point that ends the width asks for the decimal point to stay: in "%5.3.f" the width "5.3."
  // becomes "5.3", and 12 prints as "12." instead of "12".
  if (widthLength > 1 && width[widthLength - 1] == '.') {
    --widthLength;
    keepPoint = true;
  }
  bool leadingZeros = false;
  // A leading '0' is a padding flag only when a full width follows it: "03" becomes "3" with
  // padding, and "03.2" becomes "3.2" with padding. "0.3" keeps its zero as the count of integer
  // digits, so it means three decimals and no padding.
  if (widthLength > 0 && width[0] == '0') {
    if (widthLength == 2 || (widthLength == 3 && width[1] != '.') ||
        (widthLength == 4 && IsDigit(width[1]) && width[2] == '.' && IsDigit(width[3]))) {
      ++width;
      --widthLength;
      leadingZeros = true;
    }
  }
  // intDigits matters only for zero padding; without the flag it neither pads nor limits the
  // number. Each count is a single digit, so decimals is at most 9.
  int intDigits = 0;
  int decimals = 0;
  if (widthLength == 1) {
    if (!IsDigit(width[0]) || width[0] == '0') return nullptr;
    intDigits = width[0] - '0';
  } else if (widthLength == 2) {
    // Two digits without a point are integer digits and decimals: "53" reads the same as "5.3".
    if (!IsDigit(width[0])) return nullptr;
    intDigits = width[0] - '0';
    decimals = IsDigit(width[1]) ? width[1] - '0' : 0;
  } else if (widthLength == 3 && width[1] == '.') {
    if (!IsDigit(width[0]) || !IsDigit(width[2])) return nullptr;
    intDigits = width[0] - '0';
    decimals = width[2] - '0';
  } else {
    return nullptr;
  }

  // The number without sign, trailing decimal zeros and (unless kept) a bare point.
  char digits[400];
  const char* number = digits;
  size_t length = FixedText(scaled, decimals, digits);
  bool negative = false;
  if (length > 0 && number[0] == '-') {
    negative = true;
    ++number;
    --length;
  }
  const char* point = static_cast<const char*>(std::memchr(number, '.', length));
  if (point) {
    // With three decimals, "12.500" is cut to "12.5" and "12.000" to "12." or "12". The loop stops
    // at the point, so zeros of the integer part, as in "100", are not touched.
    const size_t pointAt = static_cast<size_t>(point - number);
    while (length > pointAt + 1 && number[length - 1] == '0') --length;
    if (length == pointAt + 1 && !keepPoint) length = pointAt;
  }
  int zeros = 0;
  if (leadingZeros) {
    // Only digits before the point count towards the padding: for width "03.1", 7.5 has one of
    // three, so two zeros are added and the text is "007.5".
    const int have = static_cast<int>(point ? static_cast<size_t>(point - number) : length);
    const int missing = intDigits - have;
    if (missing >= 1 && missing <= 9) zeros = missing;
  }
  // A number that prints as zero is never signed.
  const bool printsZero = PrintsZero(number, length);

  BufferWriter out(g_TextBuffer);
  out.Add(prefix, prefixLength);
  // The sign was split off earlier so that it can go before the padding zeros: -7 with "%03f"
  // gives "-007", not "00-7".
  if (negative && std::fabs(scaled) > 0.0001 && !printsZero) out.AddChar('-');
  out.AddChar('0', static_cast<size_t>(zeros));
  out.Add(number, length);
  return out.Text();
}

// The Latin text of a code page 1251 letter, or null for any other byte.
const char* LatinOf(unsigned char c) {
  // Both tables follow the code page order of the 32 letters, so an entry must not be moved. The
  // empty strings at the hard and soft signs differ from a null result: they remove the letter,
  // whereas null lets the byte through unchanged.
  static const char* const kLower[32] = {"a", "b", "v", "g", "d",  "e",  "zh", "z",    "i", "j", "k",
                                         "l", "m", "n", "o", "p",  "r",  "s",  "t",    "u", "f", "h",
                                         "c", "ch", "sh", "shch", "", "y", "",  "e", "ju", "ja"};
  static const char* const kUpper[32] = {"A", "B", "V", "G", "D",  "E",  "Zh", "Z",    "I", "J", "K",
                                         "L", "M", "N", "O", "P",  "R",  "S",  "T",    "U", "F", "H",
                                         "C", "Ch", "Sh", "Shch", "", "Y", "",  "E", "Ju", "Ja"};
  if (c >= 0xC0 && c <= 0xDF) return kUpper[c - 0xC0];
  if (c >= 0xE0) return kLower[c - 0xE0];
  // These two letters lie outside the contiguous range that the tables cover.
  if (c == 0xA8) return "E";  // Ё
  if (c == 0xB8) return "e";  // ё
  return nullptr;
}

const char* Transliterate(const char* text, char* buffer, bool upper) {
  size_t used = 0;
  // Bytes are read as unsigned because letters from 0xC0 up would be negative in a signed char and
  // miss the range tests of LatinOf. The text must not lie in the output buffer: one letter can
  // give four bytes, which would overwrite input not yet read.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const char* latin = LatinOf(*p);
    char single[2] = {static_cast<char>(*p), 0};
    if (!latin) latin = single;
    const size_t n = std::strlen(latin);
    if (used + n > kMaxText) break;
    for (size_t k = 0; k < n; ++k) {
      char c = latin[k];
      // Works on the expansion as well as on plain Latin bytes, so "Zh" becomes "ZH".
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      buffer[used++] = c;
    }
  }
  buffer[used] = 0;
  return buffer;
}

} // namespace

char* NcTextBuffer() { return g_TextBuffer; }

void ReplaceLineBreaks(std::string& text) {
  // The cast keeps Cyrillic text intact: where char is signed, those bytes are negative and would
  // count as below 0x20.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = ' ';
}

std::string WordRangeFaultText(std::string_view letter, double value) {
  // The literals are converted from UTF-8, but the letter is inserted as it is and so must already
  // be in code page 1251.
  return zavek::os::Utf8ToCp1251("Значение слова ") + std::string(letter) + " (" + zavek::os::FormatG(value) +
         zavek::os::Utf8ToCp1251(") вне допустимого диапазона.\nПрограмма не сформирована.");
}

const char* FormatAddressValue(const char* letter, double value, bool keepZero) {
  BufferWriter out(g_TextBuffer);
  if (!letter) letter = "";
  const double a = std::fabs(value);
  // Written as a negated comparison so that NaN, for which every ordered comparison is false, also
  // fails the output. The caller then gets an empty text.
  if (!(a <= kMaxNcValue)) {
    // No number, or more digits than an address word holds: the program
    // is not written with it.
    ModalState.FailOutput(WordRangeFaultText(letter, value));
    return out.Text();
  }
  if (a < 0.001) {
    // The match is exact: a longer or lower-case letter text is not a coordinate, and its zero is
    // written only with keepZero.
    const bool coordinate = std::strcmp(letter, "X") == 0 || std::strcmp(letter, "Y") == 0 ||
                            std::strcmp(letter, "Z") == 0;
    if (!keepZero && !coordinate) return out.Text();
    out.Add(letter);
    out.Add("0 ", 2);
    return out.Text();
  }
  int decimals = 3;
  // The small addition before floor catches values just below a whole number: 99.9995 gives
  // floor(100.0005) = 100, a difference of 0.0005, and is printed as "100".
  if (std::fabs(a - std::floor(a + 0.001)) < 0.001) {
    decimals = 0;
  } else {
    // The same test on ten and a hundred times the value finds one or two decimals: 12.5 gives 125
    // and stops at one, 12.25 gives 122.5 and then 1225 for two, and 12.345 fails both and keeps
    // three.
    const double b = std::fabs(10.0 * value);
    if (std::fabs(b - std::floor(b + 0.0001)) < 0.001) {
      decimals = 1;
    } else {
      const double c = std::fabs(100.0 * value);
      if (std::fabs(c - std::floor(c + 0.0001)) < 0.001) decimals = 2;
    }
  }
  char digits[400];
  const char* number = digits;
  size_t length = FixedText(value, decimals, digits);
  // A value that rounds to zero is written without a sign.
  if (length > 0 && number[0] == '-' && PrintsZero(number + 1, length - 1)) {
    ++number;
    --length;
  }
  out.Add(letter);
  out.Add(number, length);
  out.AddChar(' ');
  return out.Text();
}

const char* FormatTemplateNumber(const char* prefix, const char* specifier, double value) {
  if (!prefix || !specifier) return nullptr;
  return FormatNumberField(prefix, std::strlen(prefix), specifier, std::strlen(specifier), value);
}

const char* FormatTemplateNumber(std::string_view prefix, std::string_view specifier, double value) {
  return FormatNumberField(prefix.data(), prefix.size(), specifier.data(), specifier.size(), value);
}

const char* FormatTemplateText(const char* prefix, const char* specifier, const char* text) {
  if (!prefix || !specifier || !text) return nullptr;
  const size_t specLength = std::strlen(specifier);
  if (specLength < 2 || specifier[0] != '%') return nullptr;
  const char* digits = specifier + 1;
  // Everything between '%' and the last character must be digits. The last character itself may be
  // any letter, and "%s" leaves no digits and a width of zero.
  const size_t digitCount = specLength - 2;
  for (size_t k = 0; k < digitCount; ++k)
    if (!IsDigit(digits[k])) return nullptr;
  if (digitCount > 4 || (digitCount > 0 && digits[0] == '0')) return nullptr;
  size_t width = 0;
  for (size_t k = 0; k < digitCount; ++k) width = width * 10 + static_cast<size_t>(digits[k] - '0');

  BufferWriter out(g_TextBuffer);
  out.Add(prefix);
  const size_t textLength = std::strlen(text);
  out.Add(text, textLength);
  // The width covers the text without the prefix: "%10s" with "ABC" adds seven blanks. A longer
  // text is not shortened to the width.
  if (width > textLength) out.AddChar(' ', width - textLength);
  return out.Text();
}

const char* TransliterateText(const char* text, char* buffer) {
  if (!text || !*text || !buffer) return nullptr;
  return Transliterate(text, buffer, false);
}

const char* UpperCaseText(const char* text, char* buffer) {
  if (!buffer) return nullptr;
  return Transliterate(text ? text : "", buffer, true);
}

const char* FormatIntWord(const char* prefix, int value, const char* format) {
  // The format reaches snprintf as a variable, so it must take exactly the one int passed; another
  // conversion would read an argument that does not exist.
  const char* used = (format && IsSingleIntFormat(format)) ? format : "%d";
  char number[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(number, sizeof(number), used, value);
#pragma GCC diagnostic pop
  BufferWriter out(g_TextBuffer);
  out.Add(prefix ? prefix : "");
  out.Add(number);
  out.AddChar(' ');
  return out.Text();
}

const char* FormatFrameNumber(const char* numberFormat, int number) {
  const char* percent = numberFormat ? std::strchr(numberFormat, '%') : nullptr;
  if (!percent) {
    g_TextBuffer[0] = 0;
    return g_TextBuffer;
  }
  // The specifier ends at the first of the three letters, and what follows is ignored. If none is
  // found, it runs to the end of the text and FormatNumberField refuses it with null.
  const char* end = percent + 1;
  while (*end && *end != 'm' && *end != 'n' && *end != 'f') ++end;
  const size_t prefixLength = static_cast<size_t>(percent - numberFormat);
  const size_t specLength = static_cast<size_t>(*end ? end + 1 - percent : end - percent);
  // Counts the frame before formatting, so the counter advances even when the specifier is
  // refused, but not when the format has no '%'.
  ModalState.dFrameCounter += 1.0;
  return FormatNumberField(numberFormat, prefixLength, percent, specLength, number);
}
