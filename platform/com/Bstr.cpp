/*
 * Builds length-prefixed UTF-16 buffers and shares them between holders by a reference count. The
 * free functions work on the raw buffer and its prefix; a holder points to a heap block with the
 * buffer and an atomic count, so copying it only raises the count. A holder is null either without
 * a block or with a block whose buffer is null, and GetBSTR and View make both look alike. The
 * last holder to call Reset frees buffer and block.
 */
#include "platform/com/Bstr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/os/TextCodec.h"

// Layout: a 32-bit byte count, then the characters, then a NUL character.
// The BSTR points at the first character.

namespace {
constexpr size_t kPrefix = sizeof(uint32_t);
// Counted in two-byte characters: 0x3FFFFFF8 of them take 0x7FFFFFF0 bytes, which fits the 32-bit
// prefix and leaves room for prefix and NUL below 2^31.
constexpr uint32_t kMaxLength = 0x7FFFFFF0u / 2;

char* BaseOf(BSTR text) { return reinterpret_cast<char*>(text) - kPrefix; }
}  // namespace

BSTR SysAllocStringLen(const char16_t* text, uint32_t length) {
  if (length > kMaxLength) return nullptr;
  size_t bytes = size_t{length} * sizeof(char16_t);
  // For "ab" this is 4 + 4 + 2 = 10 bytes; the prefix stores 4, which SysStringLen halves to 2, so
  // the closing NUL is not counted.
  char* base = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(char16_t)));
  if (!base) return nullptr;
  uint32_t byteCount = static_cast<uint32_t>(bytes);
  std::memcpy(base, &byteCount, kPrefix);
  BSTR s = reinterpret_cast<BSTR>(base + kPrefix);
  if (text)
    std::memcpy(s, text, bytes);
  else
    std::memset(s, 0, bytes);
  s[length] = u'\0';
  return s;
}

BSTR SysAllocString(const char16_t* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) {
  if (text) std::free(BaseOf(text));
}

uint32_t SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t byteCount;
  std::memcpy(&byteCount, BaseOf(text), kPrefix);
  return byteCount / sizeof(char16_t);
}

bool SysReAllocString(BSTR* target, const char16_t* text) {
  if (!target) return false;
  // Copied before the old buffer is freed, so text may point into *target and a failed allocation
  // leaves *target as it was. A null text is no failure: it stores null.
  BSTR copy = SysAllocString(text);
  if (text && !copy) return false;
  SysFreeString(*target);
  *target = copy;
  return true;
}

// ---------------------------------------------------------------- Bstr

struct Bstr::Data {
  BSTR text = nullptr;
  std::atomic<long> refs{1};
};

Bstr::Data* Bstr::NewData(BSTR owned) {
  Data* d = new Data;
  d->text = owned;
  return d;
}

namespace {
BSTR AllocOrThrow(const char16_t* text, size_t length) {
  if (length > kMaxLength) throw std::bad_alloc();
  BSTR s = SysAllocStringLen(text, static_cast<uint32_t>(length));
  if (!s) throw std::bad_alloc();
  return s;
}
}  // namespace

Bstr::Bstr(const char* utf8) {
  if (utf8) {
    std::u16string w = zavek::os::Utf8ToUtf16(utf8);
    d_ = NewData(AllocOrThrow(w.data(), w.size()));
  }
}

Bstr::Bstr(const std::string& utf8) {
  std::u16string w = zavek::os::Utf8ToUtf16(utf8);
  d_ = NewData(AllocOrThrow(w.data(), w.size()));
}

Bstr::Bstr(const char16_t* text) {
  if (text) d_ = NewData(AllocOrThrow(text, std::char_traits<char16_t>::length(text)));
}

Bstr::Bstr(const std::u16string& text) : d_(NewData(AllocOrThrow(text.data(), text.size()))) {}

Bstr::Bstr(std::u16string_view text) : d_(NewData(AllocOrThrow(text.data(), text.size()))) {}

Bstr::Bstr(BSTR text, bool copy) {
  if (!text) return;
  if (copy) {
    d_ = NewData(AllocOrThrow(text, SysStringLen(text)));
  } else {
    try {
      d_ = NewData(text);
    } catch (...) {
      // The buffer belongs to the holder even when its block cannot be allocated, so the caller
      // must not free it after an exception.
      SysFreeString(text);
      throw;
    }
  }
}

Bstr::Bstr(const Bstr& other) noexcept : d_(other.d_) {
  if (d_) ++d_->refs;
}

Bstr::Bstr(Bstr&& other) noexcept : d_(other.d_) { other.d_ = nullptr; }

Bstr& Bstr::operator=(const Bstr& other) noexcept {
  if (other.d_) ++other.d_->refs;
  Reset();
  d_ = other.d_;
  return *this;
}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
  if (this != &other) {
    Reset();
    d_ = other.d_;
    other.d_ = nullptr;
  }
  return *this;
}

Bstr::~Bstr() { Reset(); }

void Bstr::Reset() noexcept {
  Data* d = d_;
  d_ = nullptr;
  if (d && --d->refs == 0) {
    SysFreeString(d->text);
    delete d;
  }
}

void Bstr::Attach(BSTR text) { *this = Bstr(text, false); }

BSTR Bstr::Detach() {
  if (!d_) return nullptr;
  BSTR result;
  if (d_->refs == 1) {
    result = d_->text;
    // With the buffer taken out, the Reset below deletes the block and has only null to free.
    d_->text = nullptr;
  } else {
    result = AllocOrThrow(d_->text, SysStringLen(d_->text));
  }
  Reset();
  return result;
}

BSTR Bstr::Copy() const {
  if (!d_ || !d_->text) return nullptr;
  return AllocOrThrow(d_->text, SysStringLen(d_->text));
}

BSTR* Bstr::GetAddress() {
  Reset();
  // A fresh block keeps what the callee stores away from holders that shared the old one. The
  // address is valid only while this holder keeps the block.
  d_ = NewData(nullptr);
  return &d_->text;
}

BSTR Bstr::GetBSTR() const noexcept { return d_ ? d_->text : nullptr; }

std::u16string_view Bstr::View() const noexcept {
  BSTR s = GetBSTR();
  return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view();
}

std::string Bstr::Utf8() const { return zavek::os::Utf16ToUtf8(View()); }

std::u16string Bstr::Utf16() const { return std::u16string(View()); }

const char16_t* Bstr::c_str() const noexcept {
  BSTR s = GetBSTR();
  return s ? s : u"";
}

uint32_t Bstr::length() const noexcept { return SysStringLen(GetBSTR()); }

bool Bstr::IsNull() const noexcept { return GetBSTR() == nullptr; }

Bstr& Bstr::operator+=(const Bstr& other) {
  if (other.IsNull() && IsNull()) return *this;
  // Joined in a separate string first, so a holder can be appended to itself and other sharers
  // keep the old text.
  std::u16string joined = Utf16();
  joined += other.View();
  *this = Bstr(joined);
  return *this;
}

int Bstr::Compare(const Bstr& other) const noexcept { return View().compare(other.View()); }

long Bstr::ShareCount() const noexcept { return d_ ? d_->refs.load() : 0; }
