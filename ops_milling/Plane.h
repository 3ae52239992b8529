#pragma once
// CMill_PLANE: operation type 3 of the plan, "Плоскость". The user picks one
// horizontal face of the part; the region is the stock above the plane of
// that face (raised by the allowance), cleared level by level as the Z-level
// operation clears its region. Everything but the constructor values, the
// edit and the end of the toolpath is the Z-level operation's: its record,
// its built-in cycles and its plunge record.
#include "ops_milling/ZLayers.h"

class CRegion3D;

class CMill_PLANE : public virtual CMill_Z_LAYERS, public virtual CMill {
 public:
  CMill_PLANE();
  ~CMill_PLANE() override;
  CMill_PLANE(const CMill_PLANE&) = delete;
  // The Z-level part (with the base values); nothing on self-assignment.
  CMill_PLANE& operator=(const CMill_PLANE& other);

  // The toolpath is the Z-level operation's.
  int Edit() override;
};

// The pick of the single reference face of a plane facing: the listed face
// picked again is removed (and 2 answered); while a face is listed another
// one is ignored (0); into the empty list a face goes only when it is
// horizontal in the NC coordinate system (1), otherwise it is refused (0).
int PickSingleFace(CRegion3D& region, IUnknown* face);

// Registers the plane facing as operation kind 3 of the plan.
void RegisterPlaneOperation();
