#pragma once
// The program's own exception: one wide text of at most 1023 characters,
// thrown by value and caught by reference where the text is shown.
#include <string>
#include <string_view>

class Exception {
public:
    static constexpr int kCapacity = 1024; // characters, terminator included

    // From a UTF-8 text (the program's own texts are UTF-8 in the source).
    explicit Exception(std::string_view utf8);
    explicit Exception(const char* utf8) : Exception(std::string_view(utf8 ? utf8 : "")) {}
    // From a wide text.
    explicit Exception(std::u16string_view text);
    explicit Exception(const char16_t* text) : Exception(std::u16string_view(text ? text : u"")) {}
    // From an 8-bit text in code page 1251.
    static Exception FromCp1251(std::string_view cp1251);

    // The text, NUL-terminated; longer texts were cut to 1023 characters
    // (never inside a surrogate pair).
    const char16_t* Text() const { return m_text; }
    std::u16string TextString() const { return m_text; }
    std::string Utf8() const;

private:
    char16_t m_text[kCapacity];
};
