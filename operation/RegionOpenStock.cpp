// The stock beside a part picked by its floors alone: where nothing of the
// part lies under the stock or over it (an opening through a plate, a notch
// in its outline), no floor's column reaches it, yet the tool cuts every
// floor's level there too.
#include <algorithm>

#include "core/Globals.h"
#include "operation/Region3D.h"
#include "operation/RegionSetup.h"
#include "platform/kernel/MbSolid.h"

namespace {
// The prisms of a part with more faces seen from above than this (a part of
// free-form faces) take minutes to unite: its floors keep their own pieces.
constexpr int kMaxColumnFaces = 64;
}  // namespace

// The material of the stock above the lowest floor, less the room straight
// above and below the part's faces seen from above, is one more piece with
// the floor's plane as its companion. The clean-up unites it with the
// floors' pieces it meets. Nothing is added when the pick holds anything
// but floors, when no such stock is left, or when the kernel cannot make it
// (the pieces stay as the floors made them).
void CRegion3D::StartOpenStockOverFloors(CNodeList& sheets, double size) {
  DropOpenStock();
  MbSolid* part = RegionPartSolid();
  if (!part || !pSourceSolid || sheets.IsEmpty()) return;
  double low = 1e300;
  // (A floor in faces of its own is left out: on a part of many such
  // floors the union of their slabs with every floor's piece took minutes.)
  for (CNode* node = sheets.Head(); node; node = node->next) {
    double z = 0;
    MbSolid* sheet = node->As<MbSolid>();
    if (sheet->GetFacesCount() != 1 || !IsFloorSheet(sheet, z)) return;
    low = std::min(low, z);
  }
  double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
  pMath.SolidBoxLSC(pSourceSolid, maxX, maxY, maxZ, minX, minY, minZ);
  if (!(maxZ > low + g_Tolerance) || !(low > minZ + g_Tolerance)) return;
  openStock_.ahead = pMath.StartOpenStock(part, pSourceSolid, minZ - 1.0, maxZ + 1.0, kMaxColumnFaces, 1.5 * size, low);
  openStock_.part = part;
  openStock_.stock = pSourceSolid;
}

void CRegion3D::AddOpenStockOverFloors() {
  if (!openStock_.ahead) return;
  // begun for this part and stock (they have not changed since)
  MbSolid* open = nullptr;
  MbSolid* trimmed = nullptr;
  const bool same = openStock_.part == RegionPartSolid() && openStock_.stock == pSourceSolid;
  pMath.TakeOpenStock(openStock_.ahead, open, trimmed);
  openStock_ = OpenStock();
  if (!open || !same) {
    pMath.DeleteSolid(open);
    pMath.DeleteSolid(trimmed);
    return;
  }
  listPieces.Append(open);
  listWorkSurfaces.Append(trimmed);
}

void CRegion3D::DropOpenStock() {
  if (!openStock_.ahead) return;
  MbSolid* open = nullptr;
  MbSolid* trimmed = nullptr;
  pMath.TakeOpenStock(openStock_.ahead, open, trimmed);
  pMath.DeleteSolid(open);
  pMath.DeleteSolid(trimmed);
  openStock_ = OpenStock();
}
