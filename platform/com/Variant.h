#pragma once
// VARIANT: the tagged value of OLE Automation, its functions, and the RAII
// class `Variant`.
#include <cstdint>
#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/ComBase.h"

typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_SAFEARRAY = 27,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

// Flags of VariantChangeType.
constexpr uint16_t VARIANT_NOVALUEPROP = 0x01;
// VT_BOOL to text gives "True"/"False" (otherwise "-1"/"0").
constexpr uint16_t VARIANT_ALPHABOOL = 0x02;

struct SAFEARRAY;

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int32_t lVal;        // VT_I4
    int32_t intVal;      // VT_INT
    uint32_t ulVal;      // VT_UI4
    uint32_t uintVal;    // VT_UINT
    int16_t iVal;        // VT_I2
    uint16_t uiVal;      // VT_UI2
    int8_t cVal;         // VT_I1
    uint8_t bVal;        // VT_UI1
    int64_t llVal;       // VT_I8
    uint64_t ullVal;     // VT_UI8
    float fltVal;        // VT_R4
    double dblVal;       // VT_R8
    double date;         // VT_DATE
    VARIANT_BOOL boolVal;  // VT_BOOL
    HRESULT scode;       // VT_ERROR
    BSTR bstrVal;        // VT_BSTR (owned)
    IDispatch* pdispVal;  // VT_DISPATCH (one reference owned)
    IUnknown* punkVal;   // VT_UNKNOWN (one reference owned)
    SAFEARRAY* parray;   // VT_ARRAY | element type (owned)
    VARIANT* pvarVal;    // VT_BYREF | VT_VARIANT (not owned)
    void* byref;         // VT_BYREF | any (not owned)
  };
};
typedef VARIANT VARIANTARG;

// Sets vt to VT_EMPTY.
void VariantInit(VARIANT* v);
// Frees what the value owns (BSTR, reference, array) and sets VT_EMPTY.
// DISP_E_ARRAYISLOCKED (value unchanged) when its array is locked,
// DISP_E_BADVARTYPE for an unknown type.
HRESULT VariantClear(VARIANT* v);
// Clears dst, then makes it a copy of src: texts copied, references added,
// arrays copied deeply. dst == src is allowed (no change).
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// Converts src to type vt into dst (dst may be src). Locale-free: numbers
// are written and read with '.'. Converts among VT_EMPTY (as 0 or ""),
// VT_I2, VT_I4, VT_INT, VT_UI1, VT_UI2, VT_UI4, VT_UINT, VT_I8, VT_R4, VT_R8,
// VT_BOOL and VT_BSTR, and between VT_DISPATCH and VT_UNKNOWN.
//  - doubles become integers rounded half to even;
//  - a value outside the target's range gives DISP_E_OVERFLOW;
//  - text that is not a number (or "True"/"False") gives DISP_E_TYPEMISMATCH;
//  - true is VARIANT_TRUE (-1); any non-zero number is true;
//  - numbers become the shortest text that reads back as the same value.
// On failure dst is left unchanged.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t flags, VARTYPE vt);

// A VARIANT that frees what it holds. It is a VARIANT (public base), so a
// Variant* can be passed where a VARIANT* is expected.
class Variant : public VARIANT {
 public:
  Variant() noexcept { VariantInit(this); }
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  // Copies the value (VariantCopy); throws ComError on failure.
  explicit Variant(const VARIANT& other);
  Variant(int value);           // VT_I4
  // VT_I4; throws ComError(DISP_E_OVERFLOW) outside the 32-bit range.
  Variant(long value);
  Variant(unsigned value);      // VT_UI4
  // VT_UI4; throws ComError(DISP_E_OVERFLOW) outside the 32-bit range.
  Variant(unsigned long value);
  Variant(bool value);          // VT_BOOL
  Variant(double value);        // VT_R8
  Variant(const Bstr& value);   // VT_BSTR (a copy; null stays null)
  Variant(const char* utf8);    // VT_BSTR
  Variant(const std::string& utf8);
  Variant(const char16_t* text);
  Variant(const std::u16string& text);
  Variant(IDispatch* object);   // VT_DISPATCH, adds a reference
  Variant(IUnknown* object);    // VT_UNKNOWN, adds a reference
  ~Variant();

  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;

  VARTYPE Type() const noexcept { return vt; }
  bool IsEmpty() const noexcept { return vt == VT_EMPTY; }
  void Clear() noexcept;
  // Takes over the value of v (v becomes VT_EMPTY).
  void Attach(VARIANT& v) noexcept;
  // Gives the value away (this becomes VT_EMPTY); the caller clears it.
  VARIANT Detach() noexcept;
  // For out-parameters: clears and returns this as a VARIANT*.
  VARIANT* GetAddress() noexcept;
  // Takes over an array (owned from now on) as VT_ARRAY | its element type.
  void AttachArray(SAFEARRAY* array);

  // Converts in place; the result of VariantChangeType.
  HRESULT ChangeType(VARTYPE type, uint16_t flags = 0);

  // Converted copies of the value; each throws ComError when the value
  // does not convert.
  int32_t ToInt() const;
  uint32_t ToUInt() const;
  bool ToBool() const;
  double ToDouble() const;
  Bstr ToBstr() const;
  std::string ToUtf8() const;
  // The object of VT_DISPATCH/VT_UNKNOWN (null for VT_EMPTY); throws
  // ComError(DISP_E_TYPEMISMATCH) for other types.
  ComPtr<IDispatch> ToDispatch() const;
  ComPtr<IUnknown> ToUnknown() const;
};
