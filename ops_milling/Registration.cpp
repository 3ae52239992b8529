// The milling operation classes enter the plan's table of operation kinds
// when the add-in is loaded.
#include "ops_milling/Contour.h"
#include "ops_milling/Massiv.h"
#include "ops_milling/Plane.h"
#include "ops_milling/Rework.h"
#include "ops_milling/Surface3D.h"
#include "ops_milling/ZLayers.h"
#include "ops_holes/Drill.h"
#include "ops_holes/Thread.h"
#include "ncout/CycleAuto.h"

namespace {

const bool g_registered = [] {
    RegisterZLayersOperation();
    RegisterPlaneOperation();
    RegisterReworkOperation();
    RegisterMassivOperation();
    RegisterDrillOperation();
    RegisterThreadOperation();
    RegisterContourOperation();
    RegisterSurface3DOperation();
    // Machine cycles of a contour operation show their motions only.
    SetCycleOwnerTypeProvider([](const CMill* owner) { return owner ? owner->nTypeMill : 0; });
    return true;
}();

} // namespace
