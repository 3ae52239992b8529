#pragma once
// CParamPlungeZ: how a tool enters the material vertically: a straight plunge
// or a helix (with its angle, diameter, direction and segments), the entry
// feed, and an optional slower last stretch of a straight plunge.
//
// Eight of the values are kept in the operation's record under the names
// "Z.type", "Z.A", "Z.D", "Z.dir", "Z.isF", "Z.F", "Z.isN" and "Z.N". The
// additional lowering that the plunge dialog edits goes under "Z.L",
// "Z.isLF" and "Z.LF" through SaveLowering/LoadLowering, which an operation
// appends after its other values (records without them keep the defaults).
// The ramp flag and the lead settings always start from their defaults.
class CDocumentStore;

class CParamPlungeZ {
 public:
  CParamPlungeZ() = default;

  // Appends the eight stored values, each followed by its name, to the open
  // record of the store. True.
  bool Save(CDocumentStore& store) const;
  // Reads the eight values by name from the open record. A missing value
  // leaves the field as it was; "Z.isN" above 1 reads as 0. A value that does
  // not convert raises the COM error of the conversion. True.
  bool Load(CDocumentStore& store);
  // The additional lowering: "Z.L" (length), "Z.isLF" (own lowering feed)
  // and "Z.LF" (lowering feed), appended or read by name like the above.
  bool SaveLowering(CDocumentStore& store) const;
  bool LoadLowering(CDocumentStore& store);

  int isHelix = 0;             // "Z.type": 1 helix, 0 straight plunge
  double Angle = 2.5;          // "Z.A": helix angle, degrees
  double Diameter = 10.0;      // "Z.D": helix diameter
  int Direction = 1;           // "Z.dir": 0 left, 1 right
  int isOwnFeed = 1;           // "Z.isF": use Feed for the entry
  double Feed = 50.0;          // "Z.F": entry feed, mm/min
  int isSegments = 0;          // "Z.isN": helix made of straight segments
  int SegmentsPerTurn = 10;    // "Z.N": 2 gives the pendulum entry
  unsigned char isHelixNotRamp = 1;  // 0: ramp along the region contour instead
  int isHalfCircleLead = 1;    // lead into the helix by a half circle from its centre
  double LeadOffset = 0;       // radius of a tangent lead-in arc without the half circle
  double LoweringLength = 0;   // additional lowering at the end of a straight plunge
  int isLoweringFeed = 1;
  double LoweringFeed = 50.0;
};
