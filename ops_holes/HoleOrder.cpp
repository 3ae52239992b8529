/*
 * Puts hole records into a greedy travel order and removes or frees them. OrderHoles copies the
 * record pointers and their x, y into parallel vectors, gets an index tour from
 * NearestNeighbourTour and appends the same records in that order. FilterHoles and FreeHoles
 * delete records, so pointers to the deleted ones held elsewhere dangle afterwards.
 */
#include "ops_holes/HoleOrder.h"

#include <cmath>

#include "core/CylinderHole.h"
#include "core/PlaneGeometry.h"

std::vector<size_t> NearestNeighbourTour(const std::vector<std::array<double, 2>>& points, bool fromOrigin) {
  std::vector<size_t> tour;
  const size_t n = points.size();
  if (n == 0) return tour;
  std::vector<bool> used(n, false);
  size_t current = 0;
  if (fromOrigin) {
    double best = Distance2D(0, 0, points[0][0], points[0][1]);
    for (size_t i = 1; i < n; ++i) {
      const double d = Distance2D(0, 0, points[i][0], points[i][1]);
      if (d < best) best = d, current = i;
    }
  }
  tour.push_back(current);
  used[current] = true;
  while (tour.size() < n) {
    size_t next = n;
    double best = 0;
    for (size_t i = 0; i < n; ++i) {
      if (used[i]) continue;
      const double d = SquaredDistance2D(points[current][0], points[current][1], points[i][0], points[i][1]);
      // next == n means no candidate yet, so best needs no real starting value; the strict
      // comparison keeps the lower index on a tie.
      if (next == n || d < best) best = d, next = i;
    }
    used[next] = true;
    tour.push_back(next);
    current = next;
  }
  return tour;
}

void OrderHoles(bool sort, CNodeList& holes) {
  if (!sort || holes.Count() < 2) return;
  std::vector<CCylinderHole*> records;
  std::vector<std::array<double, 2>> points;
  for (CNode* n = holes.Head(); n; n = n->next) {
    records.push_back(n->As<CCylinderHole>());
    points.push_back({records.back()->x, records.back()->y});
  }
  // The pointers must already be in records here: Clear drops the nodes, while the records live on
  // and are appended again.
  holes.Clear();
  for (size_t i : NearestNeighbourTour(points, true)) holes.Append(records[i]);
}

// An empty recognized list matches nothing, so it deletes every hole.
void FilterHoles(CNodeList& holes, const CNodeList& recognized) {
  std::vector<CCylinderHole*> kept;
  for (CNode* n = holes.Head(); n; n = n->next) {
    CCylinderHole* h = n->As<CCylinderHole>();
    bool match = false;
    for (CNode* r = recognized.Head(); r && !match; r = r->next) {
      const CCylinderHole* k = r->As<CCylinderHole>();
      match = std::fabs(k->x - h->x) < 0.01 && std::fabs(k->y - h->y) < 0.01;
    }
    if (match) kept.push_back(h);
    else delete h;
  }
  holes.Clear();
  for (CCylinderHole* h : kept) holes.Append(h);
}

void FreeHoles(CNodeList& holes) {
  for (CNode* n = holes.Head(); n; n = n->next) delete n->As<CCylinderHole>();
  holes.Clear();
}
