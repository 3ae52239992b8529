// Gateway: the columns of a solid along NC Z and the solid of a grid of
// columns (the simulation's height-field stock).
#include "core/Globals.h"
#include "core/MathFacadeSolidInternal.h"
#include "platform/kernel/MbColumnCast.h"
#include "platform/kernel/MbZMap.h"

// Columns along NC Z over a grid of nx by ny cells are read from a solid, or a solid is built from
// such columns. Solids are kept in world coordinates: LscIntoMatrix takes them to NC for reading
// and LscFromMatrix brings a built one back, so a round trip keeps its place only under the same
// g_LSC. The readers return false for a null solid.
bool CMathFacade::SolidColumnsLSC(MbSolid* s, double x0, double y0, int nx, int ny, double cell, float* bottom,
                                  float* top) {
  if (!s) return false;
  return MbSolidColumns(*s, LscIntoMatrix(g_LSC), MakeColumnGrid(x0, y0, nx, ny, cell), bottom, top);
}

bool CMathFacade::SolidColumnsLSC(MbSolid* s, double x0, double y0, int nx, int ny, double cell, float* top,
                                  const std::function<void(int j0, int j1, const float* bottom)>& bottoms) {
  if (!s) return false;
  return MbSolidColumns(*s, LscIntoMatrix(g_LSC), MakeColumnGrid(x0, y0, nx, ny, cell), top, bottoms);
}

bool CMathFacade::SolidColumnRowsLSC(
    MbSolid* s, double x0, double y0, int nx, int ny, double cell, float* top,
    const std::function<void(int j0, int j1, const float* bottom, const std::uint8_t* repeats)>& bottoms) {
  if (!s) return false;
  return MbSolidColumnRows(*s, LscIntoMatrix(g_LSC), MakeColumnGrid(x0, y0, nx, ny, cell), top, bottoms);
}

MbSolid* CMathFacade::SolidFromColumnsLSC(double x0, double y0, int nx, int ny, double cell, const float* bottom,
                                          const float* top) {
  MbSolid* s = MbSolidFromColumns(MakeColumnGrid(x0, y0, nx, ny, cell), bottom, top);
  if (!s) return nullptr;
  // The kernel builds in the grid's NC coordinates, so the solid is moved to the world before it
  // is recorded; DeleteSolid frees only recorded solids.
  s->Transform(LscFromMatrix(g_LSC));
  RecordSolid(s);
  return s;
}

bool CMathFacade::SolidColumnSpansLSC(MbSolid* s, double x0, double y0, int nx, int ny, double cell,
                                      double deflection, MbColumnSpans& spans) {
  if (!s) {
    // Cleared so that spans from an earlier call can't pass for this one's.
    spans = MbColumnSpans();
    return false;
  }
  return MbSolidColumnSpans(*s, LscIntoMatrix(g_LSC), MakeColumnGrid(x0, y0, nx, ny, cell), deflection, spans);
}
