#pragma once
// CCylinderHole: one hole of the part found by CMathFacade::FindCylindricalHoles,
// in NC coordinates. The list that receives it owns it (delete).
struct CCylinderHole {
  double x = 0;          // NC x of the axis
  double y = 0;          // NC y of the axis
  double z = 0;          // NC z of the hole's top
  double diameter = 0;   // of the first face found on the axis
  double depth = 0;      // extent downwards from z
  double diameter2 = 0;  // 0, or the largest diameter of a further face on the axis of about the same depth
};
