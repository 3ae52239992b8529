#pragma once
// Frames that move the tool or set the cutting values of the moves: straight
// moves (G00/G01), arcs (G02/G03) in the three planes, the rapid point, the
// dwell and the feed and speed frames. Each updates the output state when it
// is made and writes itself through its kind's template or its default text.
#include "ncout/Cadre.h"

// Tag of the constructors of moves in the ZX plane.
struct ZXPlaneTag {};
constexpr ZXPlaneTag kPlaneZX{};

class CCadre_F : public CCadreISO {
 public:
  explicit CCadre_F(double feed);
  void FillModalValues() override;
  int Write(CNodeList& lines, int number) override;
};

class CCadre_S : public CCadreISO {
 public:
  explicit CCadre_S(double speed);
  void FillModalValues() override;
  int Write(CNodeList& lines, int number) override;
};

class CCadre_S_F : public CCadreISO {
 public:
  CCadre_S_F(double speed, double feed);
  void FillModalValues() override;
  int Write(CNodeList& lines, int number) override;
};

class CCadre_G04 : public CCadreISO {
 public:
  explicit CCadre_G04(double dwellSeconds);
  double* FindVariable(const std::string& name) override;
  int Write(CNodeList& lines, int number) override;
  PATH_TOTALS* NewStatistics() override;
  double dwell;
};

// A rapid point: only its end x, y differ from the position in force; the
// output state is not changed.
class CCadre_Point2D : public CCadreISO {
 public:
  CCadre_Point2D(double x, double y);
  int Write(CNodeList& lines, int number) override;
};

class CCadre_LineG01 : public CCadreISO {
 public:
  // feed <= 0 keeps the feed in force.
  CCadre_LineG01(double x1, double y1, double z1, double x2, double y2, double z2, double feed, bool rapid,
                 bool full, bool hidden);
  // In the ZX plane: Y1 = Y2 = 0.
  CCadre_LineG01(ZXPlaneTag, double x1, double z1, double x2, double z2, double feed, bool rapid, bool full,
                 bool hidden);
  ~CCadre_LineG01() override;
  void BuildUnits() override;
  // The direction arrow of a move longer than 12.
  void Tessellate(CNodeList& meshes) override;
  int Write(CNodeList& lines, int number) override;
  PATH_TOTALS* NewStatistics() override;
  bool isFullXYZ = false;
};

// Clockwise arc; CCadre_ArcG03 is the counter-clockwise one.
class CCadre_ArcG02 : public CCadreISO {
 public:
  CCadre_ArcG02(int plane, double xc, double yc, double zc, double r, double x1, double y1, double z1, double x2,
                double y2, double z2, double feed, bool rapid);
  // In the ZX plane (plane 1); Y stays at the position in force.
  CCadre_ArcG02(ZXPlaneTag, double xc, double zc, double r, double x1, double z1, double x2, double z2,
                double feed, bool rapid);
  ~CCadre_ArcG02() override;
  void SetOutputValues() override;
  double* FindVariable(const std::string& name) override;
  // The path elements of the blocks the arc is written as (ncout/ArcBlocks.h).
  void BuildUnits() override;
  // The arc as one block when its R form is well conditioned; otherwise as
  // the arcs or straight moves of its blocks, each through its kind's
  // template or default text; nothing for a move below the resolution.
  int Write(CNodeList& lines, int number) override;
  int GetLineCount() override;
  void Move(double dx, double dy, double dz) override;
  PATH_TOTALS* NewStatistics() override;

  bool IsCounterClockwise() const { return isG03; }
  // The swept angle of the arc, or while a block of it is written, of that
  // block (radians).
  double Sweep() const;

  double XC = 0, YC = 0, ZC = 0;
  double R = 0;
  double signedR = 0;
  double I = 0, J = 0, K = 0;
  std::int32_t nPlane = 0;
  double outXC = 0;
  double planeCode = 17;
  double angle = 0;
  double X3 = 0, Y3 = 0, Z3 = 0;
  bool isMiddleComputed = false;
  // The sweep of the block being written; negative between writes.
  double blockSweep = -1;
  // The last write wrote other blocks than the arc itself (nLines lines).
  bool isWrittenInBlocks = false;

 protected:
  CCadre_ArcG02(bool g03, int plane, double xc, double yc, double zc, double r, double x1, double y1, double z1,
                double x2, double y2, double z2, double feed, bool rapid);
  CCadre_ArcG02(bool g03, ZXPlaneTag, double xc, double zc, double r, double x1, double z1, double x2, double z2,
                double feed, bool rapid);

 private:
  void InitArc(int plane, double xc, double yc, double zc, double r, double feed, bool rapid);
  int WriteArcBlock(CNodeList& lines, int number);
  int WriteLineBlock(CNodeList& lines, int number);
  bool isG03 = false;
};

class CCadre_ArcG03 : public CCadre_ArcG02 {
 public:
  CCadre_ArcG03(int plane, double xc, double yc, double zc, double r, double x1, double y1, double z1, double x2,
                double y2, double z2, double feed, bool rapid);
  CCadre_ArcG03(ZXPlaneTag, double xc, double zc, double r, double x1, double z1, double x2, double z2,
                double feed, bool rapid);
};

// The swept angle (degrees), the middle point and middle Z of an arc frame,
// from its first path element (built on demand; nothing without one).
void ArcSweepValues(CCadre_ArcG02* arc);
// The radius for the R word: negative for an arc of more than half a turn.
double ArcSignedRadius(CCadre_ArcG02* arc);
