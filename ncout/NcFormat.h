#pragma once
// Address words and template fields of the NC text. Every routine works on
// 8-bit texts in code page 1251, prints numbers with '.' as the decimal
// point, and returns its text in one shared 512-byte buffer that the next
// formatting call overwrites: callers copy the result at once.
#include <string>
#include <string_view>

constexpr int kNcTextBufferSize = 512;  // results hold at most 511 bytes

// The shared result buffer.
char* NcTextBuffer();

// Letter and value with the fewest decimals (none to three) that show the
// value within 0.001, then one blank: "X12.5 ", "F1000 ". A value below 0.001
// gives an empty text unless keepZero is set or the letter is "X", "Y" or
// "Z", which give "X0 ".
const char* FormatAddressValue(const char* letter, double value, bool keepZero);

// The fault of an address word whose value is no number or has more digits
// than a word holds (8-bit text): the program is not written with it.
std::string WordRangeFaultText(std::string_view letter, double value);

// A number field of a template line: the prefix (the literal before the
// specifier) followed by the value formatted by the specifier ("%5.3m",
// "%03f", "%5.3.f"); for an 'm' or 'n' field of an address word that needs no
// writing, the prefix without the word. Null for a bad specifier.
const char* FormatTemplateNumber(const char* prefix, const char* specifier, double value);
// The same for counted texts (neither needs a terminating zero).
const char* FormatTemplateNumber(std::string_view prefix, std::string_view specifier, double value);

// A text field: prefix and text, left-justified to the width of the
// specifier ("%s", "%20t", at most 9999). Null for a null argument or a bad
// specifier. The result is cut at 511 bytes.
const char* FormatTemplateText(const char* prefix, const char* specifier, const char* text);

// Latin transliteration of a Cyrillic text into `buffer` (512 bytes); null
// for a null or empty text. Multi-letter expansions are never cut in half:
// the output stops before the expansion that would not fit in 511 bytes.
const char* TransliterateText(const char* text, char* buffer);
// The same in capitals, every Latin letter upper-cased; an empty text gives
// an empty result.
const char* UpperCaseText(const char* text, char* buffer);

// prefix, the integer printed with the format (a printf format with one
// integer conversion; any other format is replaced by "%d"), one blank.
const char* FormatIntWord(const char* prefix, int value, const char* format);

// The frame number of a template line: the number format's specifier (from
// the first '%' to the first of 'm', 'n', 'f') with its prefix, through
// FormatTemplateNumber; an empty text when the format has no '%'. Advances
// the frame counter of the output state.
const char* FormatFrameNumber(const char* numberFormat, int number);

// Replaces carriage returns, line feeds and the other control characters
// below 0x20 (tab excepted) by blanks, so that a text never starts a new NC
// line.
void ReplaceLineBreaks(std::string& text);
