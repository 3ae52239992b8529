/*
 * Manages the lifetime of VARIANT values and converts them between types, with the Variant class
 * as an owning wrapper on top. A conversion runs from VariantChangeType into Convert, which
 * settles references, nulls, arrays and objects, then hands the rest to MakeText or MakeNumber;
 * ReadNumber brings the source into a common Number first. Copies and conversions are built in a
 * separate VARIANT, and the destination is cleared only once that has succeeded, so a failure
 * leaves the old value in place. Much of the code relies on VariantInit zeroing the whole
 * structure.
 */
#include "platform/com/Variant.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/ComError.h"
#include "platform/com/SafeArray.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

namespace {

// The plain types that VariantClear, VariantCopy and Convert accept; a type with the VT_ARRAY or
// VT_BYREF flag is not among them. VT_CY, VT_DATE and VT_ERROR can be copied and cleared, but
// ReadNumber and MakeNumber do not handle them.
bool IsScalarType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- numbers

// A number read from a VARIANT: exact integer or double.
struct Number {
  // Test isUnsigned first: for such a value isInteger is still true, but i is 0 and the number is
  // in u. Otherwise isInteger chooses between i and d.
  bool isInteger = true;
  int64_t i = 0;
  uint64_t u = 0;  // used when isUnsigned (values above INT64_MAX)
  bool isUnsigned = false;
  double d = 0;
};

Number FromInt(int64_t v) {
  Number n;
  n.i = v;
  return n;
}

Number FromDouble(double v) {
  Number n;
  n.isInteger = false;
  n.d = v;
  return n;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Folds only the ASCII letters, which is enough for the two words compared with it.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Text to number with '.' as the decimal point; the whole text (blanks
// around it aside) must be the number. "True"/"False" only when allowBool.
HRESULT ParseNumber(BSTR text, bool allowBool, Number& n) {
  std::string utf8 = zavek::os::Utf16ToUtf8(std::u16string_view(text ? text : u"", SysStringLen(text)));
  std::string_view s = Trim(utf8);
  if (s.empty()) return DISP_E_TYPEMISMATCH;
  if (allowBool) {
    // True is -1, the same number ReadNumber gives for a VT_BOOL. MakeNumber allows the words only
    // when the target is VT_BOOL.
    if (EqualsNoCase(s, "true")) { n = FromInt(-1); return S_OK; }
    if (EqualsNoCase(s, "false")) { n = FromInt(0); return S_OK; }
  }
  long long iv;
  size_t used = 0;
  // Integers are tried first to keep them exact: 9007199254740993 has no double of its own. A
  // reading that stops before the end of the text does not count, and the text is tried as a
  // double instead.
  if (zavek::os::ParseInt(s, iv, &used) && used == s.size()) {
    n = FromInt(iv);
    return S_OK;
  }
  double dv;
  used = 0;
  if (zavek::os::ParseDouble(s, dv, &used) && used == s.size()) {
    // Only plain decimal numbers: no "inf", "nan" or hex floats.
    for (char c : s) {
      bool ok = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
      if (!ok) return DISP_E_TYPEMISMATCH;
    }
    // Reached only by text made of number characters, so an infinite result means the value was
    // too large, not that the text said so.
    if (!std::isfinite(dv)) return DISP_E_OVERFLOW;
    n = FromDouble(dv);
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ReadNumber(const VARIANT& v, bool allowBoolText, Number& n) {
  switch (v.vt) {
    case VT_EMPTY: n = FromInt(0); return S_OK;
    case VT_I1: n = FromInt(v.cVal); return S_OK;
    case VT_I2: n = FromInt(v.iVal); return S_OK;
    case VT_I4: n = FromInt(v.lVal); return S_OK;
    case VT_INT: n = FromInt(v.intVal); return S_OK;
    case VT_UI1: n = FromInt(v.bVal); return S_OK;
    case VT_UI2: n = FromInt(v.uiVal); return S_OK;
    case VT_UI4: n = FromInt(v.ulVal); return S_OK;
    case VT_UINT: n = FromInt(v.uintVal); return S_OK;
    case VT_I8: n = FromInt(v.llVal); return S_OK;
    case VT_UI8:
      // Values up to INT64_MAX take the ordinary signed form, so isUnsigned always means a value
      // above that.
      if (v.ullVal <= static_cast<uint64_t>(INT64_MAX)) {
        n = FromInt(static_cast<int64_t>(v.ullVal));
      } else {
        n = Number();
        n.isUnsigned = true;
        n.u = v.ullVal;
      }
      return S_OK;
    case VT_BOOL: n = FromInt(v.boolVal ? -1 : 0); return S_OK;
    case VT_R4: n = FromDouble(v.fltVal); return S_OK;
    case VT_R8: n = FromDouble(v.dblVal); return S_OK;
    case VT_BSTR: return ParseNumber(v.bstrVal, allowBoolText, n);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// Rounds half to even, the rule of OLE Automation's conversions.
double RoundHalfEven(double x) {
  // floor makes the rule work for negatives too: 2.5 has floor 2, which is even, and stays 2; 3.5
  // becomes 4; -2.5 has floor -3, which is odd, and becomes -2.
  double f = std::floor(x);
  double diff = x - f;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0)) f += 1.0;
  return f;
}

// The number as an integer in [lo, hi].
HRESULT ToInteger(const Number& n, int64_t lo, uint64_t hi, int64_t& out, uint64_t& uout) {
  // On success the result is in out for signed targets and in uout for unsigned ones. lo needs no
  // check here, since an unsigned Number lies above INT64_MAX.
  if (n.isUnsigned) {
    if (n.u > hi) return DISP_E_OVERFLOW;
    uout = n.u;
    out = 0;
    return S_OK;
  }
  int64_t v;
  if (n.isInteger) {
    v = n.i;
  } else {
    if (!std::isfinite(n.d)) return DISP_E_OVERFLOW;
    // Rounding comes before the range check. For a limit of 255, 254.5 becomes 254 and fits, while
    // 255.5 becomes 256 and overflows.
    double r = RoundHalfEven(n.d);
    // 2^63 is the first double above the int64 range.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) {
      // Doubles from 2^63 up to, but not including, 2^64 fit only VT_UI8, the one target whose hi
      // exceeds INT64_MAX.
      if (r >= 0 && r < 18446744073709551616.0 && hi > static_cast<uint64_t>(INT64_MAX)) {
        uout = static_cast<uint64_t>(r);
        out = 0;
        return uout <= hi ? S_OK : DISP_E_OVERFLOW;
      }
      return DISP_E_OVERFLOW;
    }
    v = static_cast<int64_t>(r);
  }
  if (v < lo) return DISP_E_OVERFLOW;
  // The sign is tested first because a negative v cast to unsigned would look like a huge value.
  if (v >= 0 && static_cast<uint64_t>(v) > hi) return DISP_E_OVERFLOW;
  out = v;
  uout = static_cast<uint64_t>(v);
  return S_OK;
}

double ToDouble(const Number& n) {
  if (n.isUnsigned) return static_cast<double>(n.u);
  return n.isInteger ? static_cast<double>(n.i) : n.d;
}

// The shortest "%g" text that reads back as the same double.
std::string DoubleText(double v, bool isFloat) {
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
  int digits = 17;
  for (int precision = 1; precision <= 17; ++precision) {
    std::string s = zavek::os::FormatC("%.*g", precision, v);
    double back = 0;
    if (!zavek::os::ParseDouble(s, back)) continue;
    // A float is compared as a float, so 0.1f gives "0.1"; compared as a double it would need the
    // extra digits that widening brings in.
    if (isFloat ? static_cast<float>(back) == static_cast<float>(v) : back == v) {
      digits = precision;
      break;
    }
  }
  // Whole numbers up to 17 digits are written out ("100", not "1e+02").
  std::string e = zavek::os::FormatC("%.*e", digits - 1, v);
  size_t at = e.find('e');
  if (at != std::string::npos) {
    int exponent = std::atoi(e.c_str() + at + 1);
    // "%g" switches to an exponent when the exponent is not below the precision. 100 is found with
    // 1 digit and has exponent 2, so digits becomes 3 and the text is "100". 1e17 has exponent 17
    // and stays "1e+17".
    if (exponent >= digits && exponent < 17) digits = exponent + 1;
  }
  return zavek::os::FormatC("%.*g", digits, v);
}

HRESULT MakeText(const VARIANT& src, uint16_t flags, VARIANT& out) {
  std::string text;
  switch (src.vt) {
    case VT_EMPTY: break;
    case VT_BOOL:
      if (flags & VARIANT_ALPHABOOL)
        text = src.boolVal ? "True" : "False";
      else
        text = src.boolVal ? "-1" : "0";
      break;
    case VT_R4: text = DoubleText(src.fltVal, true); break;
    case VT_R8: text = DoubleText(src.dblVal, false); break;
    // Printed directly, because ReadNumber puts large values in u and the default case prints only
    // i.
    case VT_UI8: text = zavek::os::FormatC("%llu", static_cast<unsigned long long>(src.ullVal)); break;
    default: {
      Number n;
      HRESULT hr = ReadNumber(src, false, n);
      if (FAILED(hr)) return hr;
      text = zavek::os::FormatInt(n.i);
      break;
    }
  }
  std::u16string w = zavek::os::Utf8ToUtf16(text);
  BSTR s = SysAllocStringLen(w.data(), static_cast<uint32_t>(w.size()));
  if (!s) return E_OUTOFMEMORY;
  // The type is set only once the string exists, so after a failure out is still empty.
  out.vt = VT_BSTR;
  out.bstrVal = s;
  return S_OK;
}

// Reads the source into a Number, then stores it in the member for vt. out.vt is set last, so a
// failed conversion leaves out as VT_EMPTY with nothing to release.
HRESULT MakeNumber(const VARIANT& src, VARTYPE vt, VARIANT& out) {
  Number n;
  HRESULT hr = ReadNumber(src, vt == VT_BOOL, n);
  if (FAILED(hr)) return hr;
  int64_t i = 0;
  uint64_t u = 0;
  switch (vt) {
    case VT_BOOL: {
      // No rounding here: 0.5 is true, although it would become 0 as an integer.
      bool truth = n.isUnsigned ? n.u != 0 : (n.isInteger ? n.i != 0 : n.d != 0.0);
      out.boolVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_R8:
      out.dblVal = ToDouble(n);
      break;
    case VT_R4: {
      double d = ToDouble(n);
      // Only finite values can overflow; an infinite double becomes an infinite float.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(d);
      break;
    }
    case VT_I1:
      if (FAILED(hr = ToInteger(n, INT8_MIN, INT8_MAX, i, u))) return hr;
      out.cVal = static_cast<int8_t>(i);
      break;
    case VT_I2:
      if (FAILED(hr = ToInteger(n, INT16_MIN, INT16_MAX, i, u))) return hr;
      out.iVal = static_cast<int16_t>(i);
      break;
    case VT_I4:
    // VT_INT is stored through lVal, which shares its storage with intVal in the VARIANT union.
    // VT_UINT uses ulVal in the same way.
    case VT_INT:
      if (FAILED(hr = ToInteger(n, INT32_MIN, INT32_MAX, i, u))) return hr;
      out.lVal = static_cast<int32_t>(i);
      break;
    case VT_I8:
      if (FAILED(hr = ToInteger(n, INT64_MIN, INT64_MAX, i, u))) return hr;
      out.llVal = i;
      break;
    case VT_UI1:
      if (FAILED(hr = ToInteger(n, 0, UINT8_MAX, i, u))) return hr;
      out.bVal = static_cast<uint8_t>(u);
      break;
    case VT_UI2:
      if (FAILED(hr = ToInteger(n, 0, UINT16_MAX, i, u))) return hr;
      out.uiVal = static_cast<uint16_t>(u);
      break;
    case VT_UI4:
    case VT_UINT:
      if (FAILED(hr = ToInteger(n, 0, UINT32_MAX, i, u))) return hr;
      out.ulVal = static_cast<uint32_t>(u);
      break;
    case VT_UI8:
      if (FAILED(hr = ToInteger(n, 0, UINT64_MAX, i, u))) return hr;
      out.ullVal = u;
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  out.vt = vt;
  return S_OK;
}

bool IsNumberType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_INT: case VT_I8: case VT_UI1: case VT_UI2:
    case VT_UI4: case VT_UINT: case VT_UI8: case VT_R4: case VT_R8: case VT_BOOL:
      return true;
    default:
      return false;
  }
}

// The conversion into a fresh VARIANT.
HRESULT Convert(const VARIANT& src, uint16_t flags, VARTYPE vt, VARIANT& out) {
  if (src.vt == (VT_BYREF | VT_VARIANT)) {
    if (!src.pvarVal) return E_INVALIDARG;
    return Convert(*src.pvarVal, flags, vt, out);
  }
  // The same type is a deep copy, which is also how arrays, VT_CY and VT_DATE get through. Text to
  // text therefore never reaches MakeText.
  if (src.vt == vt) return VariantCopy(&out, &src);
  if (!IsScalarType(src.vt) && !(src.vt & VT_ARRAY)) return DISP_E_BADVARTYPE;
  // out is already empty, so converting to VT_EMPTY succeeds for any source that got this far,
  // including VT_NULL and arrays.
  if (vt == VT_EMPTY) return S_OK;
  if (vt == VT_NULL) {
    out.vt = VT_NULL;
    return S_OK;
  }
  if (src.vt == VT_NULL || (src.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    if (src.vt == VT_EMPTY) {
      out.vt = vt;
      out.punkVal = nullptr;
      return S_OK;
    }
    if (src.vt != VT_DISPATCH && src.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    out.vt = vt;
    if (!src.punkVal) {
      out.punkVal = nullptr;
      return S_OK;
    }
    void* p = nullptr;
    HRESULT hr = src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
    if (FAILED(hr) || !p) {
      out.vt = VT_EMPTY;
      return DISP_E_TYPEMISMATCH;
    }
    // The reference gained from QueryInterface now belongs to out; the source keeps its own.
    out.punkVal = static_cast<IUnknown*>(p);
    return S_OK;
  }
  if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  if (vt == VT_BSTR) return MakeText(src, flags, out);
  if (IsNumberType(vt)) return MakeNumber(src, vt, out);
  // A known type without a conversion is a mismatch; a type this code does not know at all is a
  // bad type.
  if (IsScalarType(vt) || (vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
  return DISP_E_BADVARTYPE;
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (!v) return;
  // Zeroes the whole union, so whichever pointer member is read later is null.
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // A reference owns nothing, so it is only forgotten. This test must come before the array one,
  // or a VT_BYREF | VT_ARRAY value would have its pointer passed to SafeArrayDestroy.
  if (v->vt & VT_BYREF) {
    VariantInit(v);
    return S_OK;
  }
  if (v->vt & VT_ARRAY) {
    HRESULT hr = SafeArrayDestroy(v->parray);
    // A locked array cannot be freed; v then stays as it was, still holding the array.
    if (FAILED(hr)) return hr;
  } else {
    switch (v->vt) {
      case VT_BSTR:
        SysFreeString(v->bstrVal);
        break;
      case VT_DISPATCH:
      case VT_UNKNOWN:
        if (v->punkVal) v->punkVal->Release();
        break;
      default:
        if (!IsScalarType(v->vt)) return DISP_E_BADVARTYPE;
        break;
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
  if (!dst || !src) return E_INVALIDARG;
  if (dst == src) return S_OK;
  // Built apart from dst, because clearing dst first could free what src is part of, such as an
  // element of an array that dst holds.
  VARIANT copy;
  VariantInit(&copy);
  if (src->vt & VT_BYREF) {
    // A reference is copied as it stands, so both VARIANTs refer to the same outside value.
    copy = *src;
  } else if (src->vt & VT_ARRAY) {
    HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
    if (FAILED(hr)) return hr;
    copy.vt = src->vt;
  } else if (!IsScalarType(src->vt)) {
    return DISP_E_BADVARTYPE;
  } else {
    copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
      copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  // This fails when dst holds a locked array, for example. The finished copy is then released and
  // dst keeps its value.
  HRESULT hr = VariantClear(dst);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dst = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t flags, VARTYPE vt) {
  if (!dst || !src) return E_INVALIDARG;
  // dst and src may be the same VARIANT, as in Variant::ChangeType, so the source must stay intact
  // until the result is complete.
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = Convert(*src, flags, vt, result);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  hr = VariantClear(dst);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dst = result;
  return S_OK;
}

// ---------------------------------------------------------------- Variant

Variant::Variant(const Variant& other) : Variant(static_cast<const VARIANT&>(other)) {}

// Takes over the bytes without copying strings or adding references. The source must then become
// empty, or both destructors would free the same contents.
Variant::Variant(Variant&& other) noexcept {
  std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&other), sizeof(VARIANT));
  VariantInit(&other);
}

Variant::Variant(const VARIANT& other) {
  VariantInit(this);
  CheckHr(VariantCopy(this, &other));
}

Variant::Variant(int value) {
  VariantInit(this);
  vt = VT_I4;
  lVal = value;
}

Variant::Variant(long value) {
  // long has 64 bits on some platforms while VT_I4 holds 32; there 3000000000 is refused rather
  // than cut down.
  if (value < INT32_MIN || value > INT32_MAX) throw ComError(DISP_E_OVERFLOW);
  VariantInit(this);
  vt = VT_I4;
  lVal = static_cast<int32_t>(value);
}

Variant::Variant(unsigned value) {
  VariantInit(this);
  vt = VT_UI4;
  ulVal = value;
}

Variant::Variant(unsigned long value) {
  if (value > UINT32_MAX) throw ComError(DISP_E_OVERFLOW);
  VariantInit(this);
  vt = VT_UI4;
  ulVal = static_cast<uint32_t>(value);
}

Variant::Variant(bool value) {
  VariantInit(this);
  vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so the bool cannot simply be assigned.
  boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

Variant::Variant(double value) {
  VariantInit(this);
  vt = VT_R8;
  dblVal = value;
}

Variant::Variant(const Bstr& value) {
  VariantInit(this);
  // The Variant owns this separate string and frees it in Clear. The constructors below depend on
  // that, since they pass a temporary Bstr.
  BSTR copy = value.Copy();
  vt = VT_BSTR;
  bstrVal = copy;
}

Variant::Variant(const char* utf8) : Variant(Bstr(utf8)) {}
Variant::Variant(const std::string& utf8) : Variant(Bstr(utf8)) {}
Variant::Variant(const char16_t* text) : Variant(Bstr(text)) {}
Variant::Variant(const std::u16string& text) : Variant(Bstr(text)) {}

Variant::Variant(IDispatch* object) {
  VariantInit(this);
  vt = VT_DISPATCH;
  pdispVal = object;
  // Balanced by the Release in VariantClear. A null object is allowed and still gives a
  // VT_DISPATCH value.
  if (object) object->AddRef();
}

Variant::Variant(IUnknown* object) {
  VariantInit(this);
  vt = VT_UNKNOWN;
  punkVal = object;
  if (object) object->AddRef();
}

Variant::~Variant() { Clear(); }

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The copy is made first, so if it throws, this object keeps its old value.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    Clear();
    std::memcpy(static_cast<VARIANT*>(this), static_cast<VARIANT*>(&other), sizeof(VARIANT));
    VariantInit(&other);
  }
  return *this;
}

void Variant::Clear() noexcept { VariantClear(this); }

void Variant::Attach(VARIANT& v) noexcept {
  // Without this test, Clear would free the value that is about to be taken over.
  if (&v == static_cast<VARIANT*>(this)) return;
  Clear();
  std::memcpy(static_cast<VARIANT*>(this), &v, sizeof(VARIANT));
  VariantInit(&v);
}

// Ownership passes to the caller, who has to release the result with VariantClear or hand it on,
// as ToBstr does.
VARIANT Variant::Detach() noexcept {
  VARIANT v;
  std::memcpy(&v, static_cast<VARIANT*>(this), sizeof(VARIANT));
  VariantInit(this);
  return v;
}

VARIANT* Variant::GetAddress() noexcept {
  // Meant for functions that write a result through the pointer: a value still held here would be
  // lost when they overwrite it.
  Clear();
  return this;
}

// Takes ownership of the array itself, without copying it, so the caller must not destroy it
// afterwards. Null leaves the Variant empty.
void Variant::AttachArray(SAFEARRAY* array) {
  Clear();
  if (!array) return;
  VARTYPE et = VT_EMPTY;
  CheckHr(SafeArrayGetVartype(array, &et));
  vt = static_cast<VARTYPE>(VT_ARRAY | et);
  parray = array;
}

// Converts in place; if the conversion fails, the old value and type remain.
HRESULT Variant::ChangeType(VARTYPE type, uint16_t flags) { return VariantChangeType(this, this, flags, type); }

namespace {
// Works on a temporary, so the To... methods leave the Variant itself unchanged. The flags are 0,
// so a true VT_BOOL read as text gives "-1", not "True".
Variant Converted(const Variant& v, VARTYPE type) {
  Variant r;
  CheckHr(VariantChangeType(&r, &v, 0, type));
  return r;
}
}  // namespace

int32_t Variant::ToInt() const { return Converted(*this, VT_I4).lVal; }
uint32_t Variant::ToUInt() const { return Converted(*this, VT_UI4).ulVal; }
bool Variant::ToBool() const { return Converted(*this, VT_BOOL).boolVal != VARIANT_FALSE; }
double Variant::ToDouble() const { return Converted(*this, VT_R8).dblVal; }

Bstr Variant::ToBstr() const {
  Variant r = Converted(*this, VT_BSTR);
  // Detached so that the destructor of r does not free the string the returned Bstr now holds.
  return Bstr(r.Detach().bstrVal, false);
}

std::string Variant::ToUtf8() const { return ToBstr().Utf8(); }

ComPtr<IDispatch> Variant::ToDispatch() const {
  if (vt == VT_DISPATCH) return ComPtr<IDispatch>(pdispVal);
  if (vt == VT_EMPTY) return nullptr;
  Variant r = Converted(*this, VT_DISPATCH);
  ComPtr<IDispatch> p;
  // The converted value already carries a reference of its own. Detach keeps r from releasing it
  // and Attach hands it to p, so no further AddRef is needed.
  p.Attach(r.Detach().pdispVal);
  return p;
}

ComPtr<IUnknown> Variant::ToUnknown() const {
  // An IDispatch is also an IUnknown and shares the same union slot, so both types are read
  // through punkVal. Unlike ToDispatch, no conversion is tried for other types: apart from
  // VT_EMPTY, which gives null, they throw.
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) return ComPtr<IUnknown>(punkVal);
  if (vt == VT_EMPTY) return nullptr;
  throw ComError(DISP_E_TYPEMISMATCH);
}
