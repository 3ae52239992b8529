#pragma once
// Image lists by handle, without pixels: the size of the images and, for
// each image, the bitmap resource it comes from and its place in that
// bitmap's strip. A handle is a number issued by the image list registry
// (never reused, fits 32 bits); a stale or foreign handle is detected.
#include <cstddef>
#include <cstdint>

#include "platform/ui/WinTypes.h"

constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;

// A new empty list of cx x cy images (flags ILC_*; initial and grow are
// capacity hints). Null when cx or cy is not positive.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// false for a handle that is no image list.
bool ImageList_Destroy(HIMAGELIST list);
// 0 for a handle that is no image list.
int ImageList_GetImageCount(HIMAGELIST list);
bool ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);

namespace zavek::ui {

bool IsImageList(HIMAGELIST list);
// Adds count images cut from the strip of bitmap resource bitmapId; returns
// the index of the first, -1 for no list or a count below 1.
int ImageListAddBitmap(HIMAGELIST list, int bitmapId, int count);
// Where image index of the list comes from; false when there is no such image.
bool ImageListImageSource(HIMAGELIST list, int index, int* bitmapId, int* strip);
// Number of live image lists (tests check that lists are destroyed).
size_t LiveImageListCount();

// Image list handles pass through automation as 32-bit values.
inline int32_t ImageListHandleValue(HIMAGELIST list) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(list));
}
inline HIMAGELIST ImageListFromHandleValue(int32_t value) {
  return reinterpret_cast<HIMAGELIST>(static_cast<intptr_t>(static_cast<uint32_t>(value)));
}

}  // namespace zavek::ui
