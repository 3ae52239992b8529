/*
 * Brings UTF-8 and code page 1251 texts to UTF-16 and copies them into the object's fixed buffer,
 * cutting what does not fit.
 */
#include "core/Exception.h"

#include "platform/os/TextCodec.h"

Exception::Exception(std::u16string_view text)
{
    size_t n = text.size();
    if (n > size_t(kCapacity - 1)) {
        n = kCapacity - 1;
        // Never keep half of a surrogate pair.
        if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
            --n;
    }
    text.copy(m_text, n);
    // At most 1023 characters were copied, so at least one zero follows and ends the text.
    for (size_t i = n; i < size_t(kCapacity); ++i)
        m_text[i] = 0;
}

Exception::Exception(std::string_view utf8) : Exception(std::u16string_view(zavek::os::Utf8ToUtf16(utf8)))
{
}

Exception Exception::FromCp1251(std::string_view cp1251)
{
    return Exception(std::u16string_view(zavek::os::Cp1251ToUtf16(cp1251)));
}

std::string Exception::Utf8() const
{
    return zavek::os::Utf16ToUtf8(m_text);
}
