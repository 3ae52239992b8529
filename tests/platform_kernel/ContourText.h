// Contours kept as text in test fixtures: one segment a line, "L x0 y0 x1 y1"
// for a line and "A cx cy r x0 y0 x1 y1 sense" for an arc (sense 1
// counter-clockwise, -1 clockwise); lines starting with "#" are comments.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/MbContour.h"
#include "platform/kernel/MbCurve.h"

namespace contourtext {

// The contour of the file, or null when it cannot be read or a line is not
// a segment.
inline std::unique_ptr<MbContour> Read(const std::string& path) {
  std::ifstream in(path);
  if (!in) return nullptr;
  auto c = std::make_unique<MbContour>();
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::string kind;
    double v[7];
    s >> kind;
    if (kind == "L" && s >> v[0] >> v[1] >> v[2] >> v[3]) {
      c->AddSegment(new MbLineSegment({v[0], v[1]}, {v[2], v[3]}));
      continue;
    }
    int sense = 0;
    if (kind == "A" && s >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6] >> sense) {
      c->AddSegment(new MbArc({v[0], v[1]}, v[2], {v[3], v[4]}, {v[5], v[6]}, sense));
      continue;
    }
    return nullptr;
  }
  return c->IsEmpty() ? nullptr : std::move(c);
}

// Sets of contours: each contour's segments as above, ended by a line "=";
// a line "==" ends a set. Empty when the file cannot be read or a line is
// not a segment or an end.
inline std::vector<std::vector<std::unique_ptr<MbContour>>> ReadSets(const std::string& path) {
  std::vector<std::vector<std::unique_ptr<MbContour>>> sets(1);
  std::ifstream in(path);
  if (!in) return {};
  auto c = std::make_unique<MbContour>();
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "=" || line == "==") {
      if (!c->IsEmpty()) sets.back().push_back(std::move(c));
      c = std::make_unique<MbContour>();
      if (line == "==") sets.emplace_back();
      continue;
    }
    std::istringstream s(line);
    std::string kind;
    double v[7];
    int sense = 0;
    s >> kind;
    if (kind == "L" && s >> v[0] >> v[1] >> v[2] >> v[3])
      c->AddSegment(new MbLineSegment({v[0], v[1]}, {v[2], v[3]}));
    else if (kind == "A" && s >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] >> v[6] >> sense)
      c->AddSegment(new MbArc({v[0], v[1]}, v[2], {v[3], v[4]}, {v[5], v[6]}, sense));
    else
      return {};
  }
  if (!c->IsEmpty()) sets.back().push_back(std::move(c));
  if (sets.back().empty()) sets.pop_back();
  return sets;
}

}  // namespace contourtext
