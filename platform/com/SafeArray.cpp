/*
 * Creates, indexes, copies and frees arrays whose elements lie in one block of memory. Creation
 * goes through CreateArray, which checks type and size; access by index goes through LinearIndex
 * to a position and ElementAt to an address. CopyElement and FreeElement hold the ownership rules
 * for strings, interface pointers and VARIANTs, while numbers are plain bytes. The lock count
 * stops an array from being destroyed or set over other memory, but not its elements from being
 * read or written. VARIANT elements go through VariantCopy and VariantClear, which call back here
 * for nested arrays.
 */
#include "platform/com/SafeArray.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Bytes of one element; 0 for a type arrays do not hold.
uint32_t ElementSize(VARTYPE vt) {
  // This switch also decides which types CreateArray accepts. A new type that owns something needs
  // cases in CopyElement and FreeElement and in the checks for owning types too, or it is handled
  // as plain bytes.
  switch (vt) {
    case VT_UI1: return 1;
    case VT_I2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_INT:
    case VT_UI4:
    case VT_UINT:
    case VT_R4: return 4;
    case VT_R8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_DISPATCH: return sizeof(IDispatch*);
    case VT_UNKNOWN: return sizeof(IUnknown*);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// linear counts elements, not bytes: with 8-byte elements, position 4 lies 32 bytes in. Bounds are
// not checked here, so the position must come from LinearIndex or stay below
// SafeArrayElementCount.
char* ElementAt(SAFEARRAY* a, uint64_t linear) {
  return static_cast<char*>(a->pvData) + linear * a->cbElements;
}

// Frees what one element owns and zeroes it.
void FreeElement(SAFEARRAY* a, char* e) {
  switch (a->vt) {
    case VT_BSTR: {
      BSTR s;
      std::memcpy(&s, e, sizeof s);
      SysFreeString(s);
      break;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* p;
      std::memcpy(&p, e, sizeof p);
      if (p) p->Release();
      break;
    }
    case VT_VARIANT:
      VariantClear(reinterpret_cast<VARIANT*>(e));
      break;
    default:
      break;
  }
  // A zeroed slot reads as a null pointer or VT_EMPTY, so freeing it again releases nothing.
  std::memset(e, 0, a->cbElements);
}

// Releases nothing the elements own; SafeArrayDestroy does that first. It also serves arrays that
// are only partly built, whose pvData is still null.
void FreeArray(SAFEARRAY* a) {
  if (!(a->fFeatures & FADF_STATIC)) std::free(a->pvData);
  delete[] a->rgsabound;
  delete a;
}

// Linear position of the element at indices; false when out of bounds.
bool LinearIndex(SAFEARRAY* a, const int32_t* indices, uint64_t& linear) {
  // The stride is the product of the sizes of the earlier dimensions. With bounds of 3 elements
  // from 1 and 2 elements from 0, indices (2, 1) give 1 * 1 + 1 * 3 = 4.
  uint64_t stride = 1;
  linear = 0;
  for (uint32_t d = 0; d < a->cDims; ++d) {
    const SAFEARRAYBOUND& b = a->rgsabound[d];
    // Subtracted in 64 bits, because an index of 2147483647 with a lower bound of -1 would
    // overflow 32.
    int64_t offset = int64_t{indices[d]} - b.lLbound;
    if (offset < 0 || offset >= int64_t{b.cElements}) return false;
    linear += static_cast<uint64_t>(offset) * stride;
    stride *= b.cElements;
  }
  return true;
}

// Copies one element from a source slot into a zeroed destination slot.
HRESULT CopyElement(VARTYPE vt, uint32_t size, const char* from, char* to) {
  switch (vt) {
    case VT_BSTR: {
      BSTR s;
      std::memcpy(&s, from, sizeof s);
      BSTR copy = nullptr;
      // Copied by stored length, so zero characters inside the text survive. A null string stays
      // null and is not an error.
      if (s && !(copy = SysAllocStringLen(s, SysStringLen(s)))) return E_OUTOFMEMORY;
      std::memcpy(to, &copy, sizeof copy);
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      IUnknown* p;
      std::memcpy(&p, from, sizeof p);
      if (p) p->AddRef();
      std::memcpy(to, &p, sizeof p);
      return S_OK;
    }
    case VT_VARIANT: {
      VARIANT* dst = reinterpret_cast<VARIANT*>(to);
      // VariantCopy clears its destination before writing, so the slot must already be a valid
      // VARIANT; the target given to SafeArrayGetElement may be uninitialised memory.
      VariantInit(dst);
      return VariantCopy(dst, reinterpret_cast<const VARIANT*>(from));
    }
    default:
      std::memcpy(to, from, size);
      return S_OK;
  }
}

}  // namespace

namespace {

SAFEARRAY* CreateArray(VARTYPE vt, uint32_t cDims, const SAFEARRAYBOUND* bounds, bool zeroed) {
  uint32_t size = ElementSize(vt);
  // The dimension count is stored in 16 bits, hence the upper limit.
  if (size == 0 || cDims == 0 || cDims > 0xFFFF || !bounds) return nullptr;
  uint64_t count = 1;
  for (uint32_t d = 0; d < cDims; ++d) {
    // The check in each round keeps count at 2^31 or less, so multiplying by another 32-bit bound
    // cannot overflow 64 bits. For VT_R8 the limit is 2^31 / 8 = 268435456 elements.
    count *= bounds[d].cElements;
    if (count > (uint64_t{1} << 31) / size) return nullptr;  // keeps under 2 GB
  }
  SAFEARRAY* a = new (std::nothrow) SAFEARRAY{};
  if (!a) return nullptr;
  a->rgsabound = new (std::nothrow) SAFEARRAYBOUND[cDims];
  if (!a->rgsabound) {
    delete a;
    return nullptr;
  }
  std::memcpy(a->rgsabound, bounds, sizeof(SAFEARRAYBOUND) * cDims);
  a->cDims = static_cast<uint16_t>(cDims);
  a->cbElements = size;
  a->vt = vt;
  // An array without elements is valid and keeps pvData null.
  if (count > 0) {
    a->pvData = zeroed ? std::calloc(count, size) : std::malloc(count * size);
    if (!a->pvData) {
      FreeArray(a);
      return nullptr;
    }
  }
  return a;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t cDims, const SAFEARRAYBOUND* bounds) {
  return CreateArray(vt, cDims, bounds, true);
}

SAFEARRAY* SafeArrayCreateVectorUnset(VARTYPE vt, int32_t lLbound, uint32_t cElements) {
  // Texts, objects and VARIANTs own what their elements hold: never unset.
  if (vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_VARIANT) return nullptr;
  SAFEARRAYBOUND b{cElements, lLbound};
  return CreateArray(vt, 1, &b, false);
}

SAFEARRAY* SafeArrayCreateVectorOver(VARTYPE vt, int32_t lLbound, uint32_t cElements, void* data) {
  if (vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_VARIANT) return nullptr;
  if (!data && cElements > 0) return nullptr;
  SAFEARRAYBOUND b{0, lLbound};
  // Made with 0 elements so that no block is allocated, while CreateArray still checks the type
  // and sets cbElements. The real count and memory are filled in below.
  SAFEARRAY* a = CreateArray(vt, 1, &b, false);
  if (!a) return nullptr;
  if (cElements > (uint64_t{1} << 31) / a->cbElements) {  // under 2 GB, as the arrays that own theirs
    FreeArray(a);
    return nullptr;
  }
  a->rgsabound[0].cElements = cElements;
  a->pvData = data;
  // From here on FreeArray leaves the block to the caller.
  a->fFeatures |= FADF_STATIC;
  return a;
}

HRESULT SafeArraySetVectorOver(SAFEARRAY* a, uint32_t cElements, void* data) {
  if (!a || !(a->fFeatures & FADF_STATIC) || a->cDims != 1 || (!data && cElements > 0)) return E_INVALIDARG;
  if (cElements > (uint64_t{1} << 31) / a->cbElements) return E_INVALIDARG;
  // While a lock is held, someone may be using the pointer from SafeArrayAccessData, which would
  // still lead to the old memory.
  if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  a->rgsabound[0].cElements = cElements;
  a->pvData = data;
  return S_OK;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lLbound, uint32_t cElements) {
  SAFEARRAYBOUND b{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &b);
}

uint64_t SafeArrayElementCount(SAFEARRAY* a) {
  if (!a) return 0;
  uint64_t count = 1;
  for (uint32_t d = 0; d < a->cDims; ++d) count *= a->rgsabound[d].cElements;
  return count;
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  // Only texts, objects and VARIANTs own what their elements point to.
  const bool owning = a->vt == VT_BSTR || a->vt == VT_DISPATCH || a->vt == VT_UNKNOWN || a->vt == VT_VARIANT;
  // Numbers skip the walk over the elements. Arrays over the caller's memory skip it too, since
  // their creator refuses the owning types.
  if (a->pvData && owning) {
    uint64_t count = SafeArrayElementCount(a);
    for (uint64_t i = 0; i < count; ++i) FreeElement(a, ElementAt(a, i));
  }
  FreeArray(a);
  return S_OK;
}

uint32_t SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }

uint32_t SafeArrayGetElemsize(SAFEARRAY* a) { return a ? a->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* a, uint32_t nDim, int32_t* lbound) {
  if (!a || !lbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > a->cDims) return DISP_E_BADINDEX;
  *lbound = a->rgsabound[nDim - 1].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, uint32_t nDim, int32_t* ubound) {
  if (!a || !ubound) return E_INVALIDARG;
  if (nDim < 1 || nDim > a->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = a->rgsabound[nDim - 1];
  // 3 elements from 5 give 7. 2 elements from 2147483647 give 2147483648, which does not fit the
  // result and is reported as overflow.
  int64_t u = int64_t{b.lLbound} + b.cElements - 1;
  if (u > INT32_MAX) return DISP_E_OVERFLOW;
  *ubound = static_cast<int32_t>(u);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
  if (!a || !vt) return E_INVALIDARG;
  *vt = a->vt;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, const int32_t* indices, void* pv) {
  if (!a || !indices || !pv) return E_INVALIDARG;
  uint64_t linear;
  if (!LinearIndex(a, indices, linear)) return DISP_E_BADINDEX;
  return CopyElement(a->vt, a->cbElements, ElementAt(a, linear), static_cast<char*>(pv));
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, const int32_t* indices, void* pv) {
  if (!a || !indices) return E_INVALIDARG;
  bool pointerType = a->vt == VT_BSTR || a->vt == VT_DISPATCH || a->vt == VT_UNKNOWN;
  // For the pointer types pv is the value itself, so null stores a null element; for the others it
  // is an address that gets read.
  if (!pv && !pointerType) return E_INVALIDARG;
  uint64_t linear;
  if (!LinearIndex(a, indices, linear)) return DISP_E_BADINDEX;
  // Build the new element beside the old one, then swap it in.
  alignas(VARIANT) char fresh[sizeof(VARIANT)] = {};
  HRESULT hr;
  if (pointerType)
    hr = CopyElement(a->vt, a->cbElements, reinterpret_cast<const char*>(&pv), fresh);
  else
    hr = CopyElement(a->vt, a->cbElements, static_cast<const char*>(pv), fresh);
  if (FAILED(hr)) return hr;
  char* slot = ElementAt(a, linear);
  // The old element goes only after the copy has succeeded. A failed copy leaves the array as it
  // was, and pv may even point at this same slot.
  FreeElement(a, slot);
  std::memcpy(slot, fresh, a->cbElements);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks >= 0xFFFF) return E_UNEXPECTED;
  ++a->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks == 0) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  // Each successful call needs its own SafeArrayUnaccessData, or SafeArrayDestroy keeps refusing
  // the array. On failure *data is not written.
  HRESULT hr = SafeArrayLock(a);
  if (FAILED(hr)) return hr;
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) { return SafeArrayUnlock(a); }

HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  if (!a) return S_OK;
  // The copy gets its own block and starts unlocked, even when the source lies over the caller's
  // memory. Its zeroed slots let SafeArrayDestroy release it when only some elements have been
  // copied.
  SAFEARRAY* c = SafeArrayCreate(a->vt, a->cDims, a->rgsabound);
  if (!c) return E_OUTOFMEMORY;
  uint64_t count = SafeArrayElementCount(a);
  for (uint64_t i = 0; i < count; ++i) {
    HRESULT hr = CopyElement(a->vt, a->cbElements, ElementAt(a, i), ElementAt(c, i));
    if (FAILED(hr)) {
      SafeArrayDestroy(c);
      return hr;
    }
  }
  *copy = c;
  return S_OK;
}
