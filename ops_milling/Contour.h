#pragma once
// CMill_CONTOUR: operation type 4 of the plan, "Фрезерование по контуру".
// The tool follows contours picked on the part (edges, faces), offset away
// from the material by the correction radius plus the allowance, with a
// lead-in and an overrun, repeated along Z, X and Y by the operation's own
// repeat cycle G500EL.
//
// Members are grouped by file:
//   Contour.cpp         construction, copy, record, registration
//   ContourPieces.cpp   picked objects to pieces, pieces to chains
//   ContourPath.cpp     side and correction, start, leads, links, repeats, frames
//   ContourPanel.cpp    the panel
#include "ncout/CycleAuto.h"
#include "operation/Mill.h"
#include "operation/PlungeRecord.h"

class MbSolid;

// "Цикл повтора контура": the copies of a contour path along the axes. The
// operation makes the copies itself; the cycle only holds the rows.
class CCycle_G500EL : public CCycle_Auto {
 public:
  CCycle_G500EL();
  void BuildUnits() override {}
};

// Rows of CCycle_G500EL by position.
enum G500Row {
  kG500Nz, kG500dz, kG500Nx, kG500dx, kG500Ny, kG500dy, kG500Order, kG500Zigzag, kG500Pass, kG500Fpass,
  kG500Dir, kG500OffsetX, kG500OffsetY, kG500OffsetZ, kG500Lz, kG500Plung, kG500dxZ, kG500dyZ, kG500dRz,
  kG500z, kG500Rz, kG500dzZ
};

class CMill_CONTOUR : public virtual CMill {
 public:
  CMill_CONTOUR();
  ~CMill_CONTOUR() override;
  CMill_CONTOUR(const CMill_CONTOUR&) = delete;
  // The base values, the own values, the cycle, the plunge record and the
  // picked objects (each with a reference of its own); nothing on self-assignment.
  CMill_CONTOUR& operator=(const CMill_CONTOUR& other);

  // ---- overrides of the operation base
  int Edit() override;
  bool Save(int position) override;
  bool Load(int position) override;
  void SaveElementarCycles(CDocumentStore& store) override;
  void LoadElementarCycles(CDocumentStore& store) override;
  bool CreateContourPath() override;
  CParamPlungeZ* GetPlungeZ() override { return &plungeZ; }

  // ---- pieces and chains (ContourPieces.cpp); contours in NC coordinates
  // One piece (a new CContour) per picked object; faces give their edges.
  void CollectPieces(CNodeList& pieces);
  // Appends the element of a host curve (IHostCurve), or line segments
  // approximating it, to the contour.
  static void AppendCurveElement(IUnknown* curve, CContour& target);
  static void AppendCurvePolyline(IUnknown* curve, CContour& target);
  // Removes the runs it uses from the list; null for an empty list.
  static CContour* GrowChain(CNodeList& runs);
  // Splits the pieces into runs (the pieces are deleted) and joins the runs
  // into chains (new contours appended to `chains`); an open chain starts at
  // a free end.
  static void JoinChains(CNodeList& pieces, CNodeList& chains);

  // ---- toolpath (ContourPath.cpp)
  // The whole path of the pieces (which it deletes) as one new contour, or null.
  CContour* BuildContourPath(CNodeList& pieces);
  // The side of a flat chain on which the part's material lies: +1 left of
  // its direction, -1 right, 0 when the part cannot tell.
  int MaterialSide(CContour* chain);
  // Offsets a flat chain to the tool centre line (see the .cpp); the side flag
  // `flipped` is set when the chain was turned so that the material lies on
  // its right. Null (the chain deleted) when the offset cannot be made.
  CContour* CorrectChain(CContour* chain);
  // The same offset by a distance of its own (the allowance alone gives the
  // programmed contour of a machine cycle).
  CContour* OffsetChain(CContour* chain, double distance);
  // Keeps, for the machine-cycle output, a profile of the programmed contour
  // (taken over) with a copy of the tool path's chain as its first contour.
  void RecordCycleProfile(CContour* programmed, const CContour* chain);
  // One call of the postprocessor's contour cycle per distinct contour of
  // the recorded profiles, equal contours elsewhere as its copy positions.
  void MachineCycles();
  void ApplyLeads(CContour* chain);
  // Appends the move from (x, y, z) to the start of the next chain; z
  // becomes the height the link ends at.
  void BuildPassLink(CContour* next, CContour* out, double& x, double& y, double& z);
  // The copies of the path the repeat cycle asks for, or null for none (the
  // path itself is moved by the cycle's offsets in every case).
  CContour* ExpandRepeats(CContour* path);

  // The part solid the side test classifies against (world coordinates).
  virtual MbSolid* SidePartSolid();
  // The stock the start of a closed chain is judged against (world).
  virtual MbSolid* StartStockSolid();
  // Makes a closed chain start where it enters the stock after its longest
  // stretch outside (the middle of its longest element when it never
  // crosses the stock's boundary).
  void ChooseClosedStart(CContour* chain);
  // The safety plane of the setup (NC Z).
  virtual double SafetyZ();

  // ---- members, in order
  CNodeList Edges;  // host model objects, one reference each
  double Pripusk = 0.0;
  bool isG42 = false;
  int32_t VrezanieType = 0;
  double VrezanieLength = 1.5;
  int32_t VrezanieSegAngInd = 0;
  double VrezanieSegAngle = 0.0;
  double VrezanieBeta = 90.0;
  int32_t PerebegType = 0;
  double PerebegLength = 1.5;
  int32_t PerebegSegAngInd = 0;
  double PerebegSegAngle = 270.0;
  double PerebegBeta = 90.0;
  ComPtr<IUnknown> pVertex;
  CCycle_G500EL cycleG500;
  CParamPlungeZ plungeZ;

  // The wall side of the chain the leads are being added to: +1 left, -1
  // right, 0 unknown (set by BuildContourPath and ExpandRepeats).
  int nLeadWallSide = 0;

 private:
  int RowInt(int row) const;
  double RowDouble(int row) const;
  bool RzIsFormula() const;
};

// Registers the contour operation as operation kind 4 of the plan.
void RegisterContourOperation();
