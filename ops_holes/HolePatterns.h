#pragma once
// Rows and rings of equally spaced holes (and slots) in the NC XY plane, for
// postprocessor cycles that execute one call for a whole pattern ("LINE",
// "CIRCLE"). Pure plane geometry.
#include "core/NodeList.h"

struct FEATURE_GEOMETRY;

// One pattern found. The caller owns it (FreeHolePatterns).
struct CHolePattern {
  double x = 0, y = 0;     // circle: centre; line: the first member
  double radius = 0;       // circle radius; 0 for a line
  double startAngle = 0;   // circle: polar angle of the first member [0, 2pi); line: direction [0, pi]
  double step = 0;         // circle: angle between members; line: distance between members
  double z = 0, height = 0;
  CNodeList members;       // the features' links (FEATURE_GEOMETRY::source) in pattern order
};

// Appends the circle patterns of the features (FEATURE_GEOMETRY*) to result
// (CHolePattern*). Mode 0: holes, circles through equal-chord point triples,
// three members at least. Mode 1: straight slots, circles from crossings of
// the slots' axis lines, single slots kept. Mode 2: arc slots, circles from
// axis crossings.
void FindCirclePatterns(CNodeList& features, CNodeList& result, int mode);
// Appends the line patterns of the features (three members at least).
void FindLinePatterns(CNodeList& features, CNodeList& result);
// Deletes the patterns of the list and empties it.
void FreeHolePatterns(CNodeList& patterns);
