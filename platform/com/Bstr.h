#pragma once
// BSTR: a length-prefixed, NUL-terminated UTF-16 string. The null BSTR is a
// valid value of its own (distinct from the empty text, though it reads as
// empty), and `Bstr` is the reference-counted holder the add-in passes
// around.
#include <cstdint>
#include <string>
#include <string_view>

typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;

// A new BSTR with the text up to the NUL of `text` (null text: null BSTR).
BSTR SysAllocString(const char16_t* text);
// A new BSTR of `length` characters copied from `text` (which may hold NULs);
// with a null `text` the characters are zero. Null when memory runs out.
BSTR SysAllocStringLen(const char16_t* text, uint32_t length);
// Frees a BSTR; null is allowed.
void SysFreeString(BSTR text);
// Characters in the BSTR (0 for null).
uint32_t SysStringLen(BSTR text);
// Replaces *target with a copy of text; false when memory runs out.
bool SysReAllocString(BSTR* target, const char16_t* text);

// Reference-counted holder of one BSTR. Copies share the same buffer, so a
// copy is cheap; changing operators (+=) give the holder its own buffer
// first. A default-constructed holder is null, which is not the same as
// empty (IsNull), though the two compare equal as texts.
class Bstr {
 public:
  Bstr() noexcept = default;
  Bstr(std::nullptr_t) noexcept {}
  // From UTF-8 text; a null pointer gives a null holder.
  Bstr(const char* utf8);
  Bstr(const std::string& utf8);
  // From UTF-16 text; a null pointer gives a null holder.
  Bstr(const char16_t* text);
  Bstr(const std::u16string& text);
  Bstr(std::u16string_view text);
  // From a raw BSTR: copy = true copies it (with its length, embedded NULs
  // included); copy = false takes it over (the holder frees it).
  Bstr(BSTR text, bool copy);

  Bstr(const Bstr& other) noexcept;
  Bstr(Bstr&& other) noexcept;
  Bstr& operator=(const Bstr& other) noexcept;
  Bstr& operator=(Bstr&& other) noexcept;
  Bstr& operator=(const char* utf8) { return *this = Bstr(utf8); }
  Bstr& operator=(const char16_t* text) { return *this = Bstr(text); }
  Bstr& operator=(const std::string& utf8) { return *this = Bstr(utf8); }
  Bstr& operator=(const std::u16string& text) { return *this = Bstr(text); }
  ~Bstr();

  // Takes over a raw BSTR (freed by this holder from now on).
  void Attach(BSTR text);
  // A raw BSTR the caller owns: the buffer itself when this holder was its
  // only user, otherwise a copy; the holder becomes null.
  BSTR Detach();
  // A new BSTR with the same text that the caller frees (null for null).
  BSTR Copy() const;
  // For out-parameters: makes the holder null and unshared and returns the
  // address of its raw BSTR, for a callee to store a new BSTR there.
  BSTR* GetAddress();
  // The raw BSTR, still owned by the holder (null for a null holder).
  BSTR GetBSTR() const noexcept;

  std::string Utf8() const;
  std::u16string Utf16() const;
  std::u16string_view View() const noexcept;
  // Never null: "" for a null holder.
  const char16_t* c_str() const noexcept;
  uint32_t length() const noexcept;
  bool empty() const noexcept { return length() == 0; }
  bool IsNull() const noexcept;
  void Reset() noexcept;

  Bstr& operator+=(const Bstr& other);
  Bstr& operator+=(const char* utf8) { return *this += Bstr(utf8); }
  Bstr& operator+=(const char16_t* text) { return *this += Bstr(text); }

  // Text comparisons, code unit by code unit; null compares as "".
  int Compare(const Bstr& other) const noexcept;
  friend bool operator==(const Bstr& a, const Bstr& b) { return a.Compare(b) == 0; }
  friend bool operator!=(const Bstr& a, const Bstr& b) { return a.Compare(b) != 0; }
  friend bool operator<(const Bstr& a, const Bstr& b) { return a.Compare(b) < 0; }
  friend bool operator>(const Bstr& a, const Bstr& b) { return a.Compare(b) > 0; }
  friend bool operator<=(const Bstr& a, const Bstr& b) { return a.Compare(b) <= 0; }
  friend bool operator>=(const Bstr& a, const Bstr& b) { return a.Compare(b) >= 0; }
  friend bool operator==(const Bstr& a, const char* utf8) { return a == Bstr(utf8); }
  friend bool operator!=(const Bstr& a, const char* utf8) { return !(a == Bstr(utf8)); }
  friend bool operator==(const Bstr& a, const char16_t* text) { return a.View() == std::u16string_view(text ? text : u""); }
  friend bool operator!=(const Bstr& a, const char16_t* text) { return !(a == text); }
  friend Bstr operator+(const Bstr& a, const Bstr& b) { Bstr r(a); r += b; return r; }

  // How many holders share the buffer (0 for null); for tests and asserts.
  long ShareCount() const noexcept;

 private:
  struct Data;
  explicit Bstr(Data* d) noexcept : d_(d) {}
  static Data* NewData(BSTR owned);
  Data* d_ = nullptr;
};
