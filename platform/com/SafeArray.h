#pragma once
// SAFEARRAY: the array of OLE Automation. Arrays of one dimension with any
// lower bound are the ones in use; more dimensions are stored and indexed
// too. Element types: VT_I2, VT_I4, VT_INT, VT_UI1, VT_UI4, VT_UINT, VT_BOOL,
// VT_R4, VT_R8, VT_BSTR, VT_DISPATCH, VT_UNKNOWN, VT_VARIANT.
#include <cstdint>

#include "platform/com/Variant.h"

struct SAFEARRAYBOUND {
  uint32_t cElements;
  int32_t lLbound;
};

// The elements lie in memory the array does not own (never freed with it).
constexpr uint16_t FADF_STATIC = 0x0002;

// Fields may be read; change them only through the functions below.
// The bounds are kept in the order given to SafeArrayCreate: rgsabound[0]
// is dimension 1.
struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;    // FADF_STATIC: the elements' memory is not the array's
  uint32_t cbElements;   // bytes per element
  uint32_t cLocks;
  void* pvData;          // elements, dimension 1 varying fastest
  VARTYPE vt;            // element type
  SAFEARRAYBOUND* rgsabound;
};

// A new array of elements of type vt, zeroed (texts null, objects null,
// VARIANTs empty). Null for an unsupported type, cDims of 0, or when memory
// runs out.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t cDims, const SAFEARRAYBOUND* bounds);
// One dimension, elements lLbound .. lLbound + cElements - 1.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lLbound, uint32_t cElements);
// The same for numbers (not VT_BSTR, VT_DISPATCH, VT_UNKNOWN or VT_VARIANT:
// null for those) with the elements left unset, for a caller that writes
// every element before the array is read (an array filled from memory is
// not zeroed first).
SAFEARRAY* SafeArrayCreateVectorUnset(VARTYPE vt, int32_t lLbound, uint32_t cElements);
// One dimension of numbers (not VT_BSTR, VT_DISPATCH, VT_UNKNOWN or
// VT_VARIANT: null for those) over cElements elements at data, which the
// caller owns: nothing is copied, and destroying the array leaves the
// memory alone. The memory must stay in place, unchanged, as long as the
// array lives; a copy of the array (SafeArrayCopy, VariantCopy) owns its
// elements. Null data is allowed only for 0 elements.
SAFEARRAY* SafeArrayCreateVectorOver(VARTYPE vt, int32_t lLbound, uint32_t cElements, void* data);
// Sets such an array over other memory of the caller (the same rules);
// E_INVALIDARG for an array that owns its elements or for null data with
// elements, DISP_E_ARRAYISLOCKED while the array is locked.
HRESULT SafeArraySetVectorOver(SAFEARRAY* array, uint32_t cElements, void* data);
// Frees the array and what its elements own. Null is allowed.
// DISP_E_ARRAYISLOCKED (nothing freed) while the array is locked.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// Number of dimensions (0 for null).
uint32_t SafeArrayGetDim(SAFEARRAY* array);
uint32_t SafeArrayGetElemsize(SAFEARRAY* array);
// Bounds of dimension nDim (1-based); DISP_E_BADINDEX for a dimension the
// array does not have. An array of 0 elements has UBound = LBound - 1.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, uint32_t nDim, int32_t* lbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, uint32_t nDim, int32_t* ubound);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// indices: one index per dimension, indices[0] for dimension 1.
// GetElement copies the element into *pv: a BSTR is copied (pv is a BSTR*),
// an object gains a reference (pv is an IDispatch** / IUnknown**), a VARIANT
// is copied deeply (pv is a VARIANT*). *pv is overwritten, not freed: pass
// an empty or uninitialised target; the caller owns the copy.
// PutElement copies into the array and frees the old element; as in OLE
// Automation pv is the BSTR or the interface pointer itself for those types,
// and points to the value for the others.
// DISP_E_BADINDEX for an index out of the bounds.
HRESULT SafeArrayGetElement(SAFEARRAY* array, const int32_t* indices, void* pv);
HRESULT SafeArrayPutElement(SAFEARRAY* array, const int32_t* indices, void* pv);
// Lock counting: a locked array can be neither destroyed nor cleared.
// Unlock of an unlocked array gives E_UNEXPECTED.
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
// Lock and hand out the element data; UnaccessData unlocks.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// A deep copy (texts copied, references added). *copy is null for a null
// array.
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
// Total number of elements over all dimensions (0 for null).
uint64_t SafeArrayElementCount(SAFEARRAY* array);
