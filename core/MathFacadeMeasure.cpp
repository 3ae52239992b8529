// Gateway: volume of a solid and merging of the faces that share a surface.
#include "core/MathFacadeSolidInternal.h"
#include "platform/kernel/MbEdges.h"

double CMathFacade::SolidVolume(MbSolid* s) {
  if (!s) return 0.0;
  return s->Volume();
}

double CMathFacade::SolidArea(MbSolid* s) {
  if (!s) return 0.0;
  return s->Area();
}

MbSolid* CMathFacade::UnifySolidFaces(MbSolid* s) {
  if (!s) return nullptr;
  MbSolid* merged = UnifySameDomainFaces(*s);
  if (!merged) return s;
  DeleteSolid(s);
  return RecordNewSolid(merged);
}
