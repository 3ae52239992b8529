/*
 * Keeps image lists in a process-wide registry that records sizes and image origins.
 * ImageList_Create issues a number as the handle, and the functions that take a handle look it up,
 * so an unknown or destroyed one gives a failure value. ImageListAddBitmap appends images, and
 * ImageListImageSource traces an index back to its bitmap.
 */
#include "platform/ui/ImageList.h"

#include <map>
#include <utility>
#include <vector>

namespace {

struct ImageListData {
  int cx = 0, cy = 0;
  UINT flags = 0;
  std::vector<std::pair<int, int>> images;  // bitmap id, place in its strip
};

struct ImageListRegistry {
  std::map<uintptr_t, ImageListData> lists;
  uintptr_t next = 0x300000;
};

ImageListRegistry& Registry() {
  static ImageListRegistry registry;
  return registry;
}

ImageListData* Find(HIMAGELIST list) {
  if (!list) return nullptr;
  auto it = Registry().lists.find(reinterpret_cast<uintptr_t>(list));
  return it == Registry().lists.end() ? nullptr : &it->second;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  ImageListRegistry& r = Registry();
  uintptr_t value = r.next;
  // The counter only grows, so erasing a list does not free its number: the first handle is
  // 0x300000, the next 0x300004.
  r.next += 4;
  ImageListData& d = r.lists[value];
  d.cx = cx;
  d.cy = cy;
  d.flags = flags;
  return reinterpret_cast<HIMAGELIST>(value);
}

bool ImageList_Destroy(HIMAGELIST list) {
  return list && Registry().lists.erase(reinterpret_cast<uintptr_t>(list)) != 0;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  const ImageListData* d = Find(list);
  return d ? static_cast<int>(d->images.size()) : 0;
}

bool ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  const ImageListData* d = Find(list);
  if (!d) return false;
  if (cx) *cx = d->cx;
  if (cy) *cy = d->cy;
  return true;
}

namespace zavek::ui {

bool IsImageList(HIMAGELIST list) { return Find(list) != nullptr; }

// Places count from 0 for each call: adding bitmap 50 with count 3 to a list of 2 images returns 2
// and stores (50,0), (50,1) and (50,2) at indexes 2 to 4.
int ImageListAddBitmap(HIMAGELIST list, int bitmapId, int count) {
  ImageListData* d = Find(list);
  if (!d || count < 1) return -1;
  int first = static_cast<int>(d->images.size());
  for (int i = 0; i < count; ++i) d->images.emplace_back(bitmapId, i);
  return first;
}

// Either output may be null, and both stay untouched on failure.
bool ImageListImageSource(HIMAGELIST list, int index, int* bitmapId, int* strip) {
  const ImageListData* d = Find(list);
  if (!d || index < 0 || static_cast<size_t>(index) >= d->images.size()) return false;
  if (bitmapId) *bitmapId = d->images[static_cast<size_t>(index)].first;
  if (strip) *strip = d->images[static_cast<size_t>(index)].second;
  return true;
}

size_t LiveImageListCount() { return Registry().lists.size(); }

}  // namespace zavek::ui
