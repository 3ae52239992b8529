#pragma once
// Machining order of holes: a greedy nearest-neighbour tour in the NC XY
// plane, and the filter that keeps only holes the region step recognised.
#include <array>
#include <cstddef>
#include <vector>

#include "core/NodeList.h"

// The visiting order of the points (indices): the first point is the one
// nearest to the origin when fromOrigin is set, else the first point; then
// always the nearest remaining point (the earlier one among equally near).
std::vector<size_t> NearestNeighbourTour(const std::vector<std::array<double, 2>>& points, bool fromOrigin);

// Reorders a list of CCylinderHole* in place (same records) when sort is set
// and the list holds two records or more; the tour starts nearest the origin.
void OrderHoles(bool sort, CNodeList& holes);

// Keeps the holes (CCylinderHole*) whose x and y lie within 0.01 of a hole of
// recognized; the others are deleted.
void FilterHoles(CNodeList& holes, const CNodeList& recognized);

// Frees the CCylinderHole records of the list and empties it.
void FreeHoles(CNodeList& holes);
