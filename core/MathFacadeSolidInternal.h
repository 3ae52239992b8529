#pragma once
// Shared by the solid parts of the gateway (core/MathFacade*.cpp only).
#include <vector>

#include "core/LSC.h"
#include "core/MathFacade.h"
#include "platform/kernel/MbSolidOps.h"

// Kernel name-maker codes of the gateway's constructions.
enum { kNamesNew = 502, kNamesBoolean = 509, kNamesCut = 510, kNamesMerge = 527 };

// Matrices of the NC system of a record: from world into NC and back,
// exactly as the record's own point transforms.
MbMatrix3D LscIntoMatrix(const CLSC& lsc);
MbMatrix3D LscFromMatrix(const CLSC& lsc);
// World point of NC coordinates (g_LSC) and the reverse.
MbCartPoint3D LscToWorld(double x, double y, double z);
MbCartPoint3D WorldToLsc(const MbCartPoint3D& p);
// The sheet of MakeSectionPlane(a, z): its placement and its corners in it.
void SectionSheetOutline(double a, double z, MbPlacement3D& place, std::vector<MbCartPoint>& corners);
// NC Z axis of g_LSC as a world direction.
MbVector3D LscAxisZ();

// Records a new solid in g_SolidRegistry (nothing for null) and returns it.
MbSolid* RecordNewSolid(MbSolid* s);
bool IsRecordedSolid(const MbSolid* s);
