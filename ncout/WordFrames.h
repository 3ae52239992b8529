#pragma once
// Frames that write one machine word (spindle, coolant, stops, program end),
// a tool change, a comment, a corner of the stock box, and markers that only
// a postprocessor template gives text to. Each is written through its kind's
// template when the postprocessor has one, otherwise through its default
// text (markers without default text then write nothing).
#include <string>

#include "ncout/Cadre.h"

// A comment: " ( text )" without a frame number. Its text is the template
// variable "_sCOMMENT" (8-bit), so that a "Comm" template can print it.
class CCadre_Comment : public CCadreISO {
 public:
  explicit CCadre_Comment(const Bstr& text);
  std::string* FindText(const std::string& name) override;
  int Write(CNodeList& lines, int number) override;
  Bstr sText;

 private:
  std::string text8_;  // the text in code page 1251, line breaks made blanks
};

// Spindle on clockwise, counter-clockwise, off.
class CCadre_M3 : public CCadreISO {
 public:
  CCadre_M3();
  void FillModalValues() override;
  int Write(CNodeList& lines, int number) override;
  PATH_TOTALS* NewStatistics() override;
};
class CCadre_M4 : public CCadreISO {
 public:
  CCadre_M4();
  void FillModalValues() override;
  int Write(CNodeList& lines, int number) override;
  PATH_TOTALS* NewStatistics() override;
};
class CCadre_M5 : public CCadreISO {
 public:
  CCadre_M5();
  void FillModalValues() override;
  int Write(CNodeList& lines, int number) override;
  PATH_TOTALS* NewStatistics() override;
};

class CCadre_M1 : public CCadreISO {
 public:
  CCadre_M1();
  int Write(CNodeList& lines, int number) override;
};
class CCadre_M8 : public CCadreISO {
 public:
  CCadre_M8();
  int Write(CNodeList& lines, int number) override;
};
class CCadre_M9 : public CCadreISO {
 public:
  CCadre_M9();
  int Write(CNodeList& lines, int number) override;
};
class CCadre_M30 : public CCadreISO {
 public:
  CCadre_M30();
  int Write(CNodeList& lines, int number) override;
};

// Tool change to a tool index (0-based); "_T" is the tool position (index +
// 1), "_T0" the previous one (0 when there was none).
class CCadre_T : public CCadreISO {
 public:
  CCadre_T(int toolIndex, int spindleState);
  void FillModalValues() override;
  double* FindVariable(const std::string& name) override;
  int Write(CNodeList& lines, int number) override;
  PATH_TOTALS* NewStatistics() override;
  double dT = 0;
  double dT0 = 0;

 private:
  int WriteToolChange(CNodeList& lines, int number);
};

// Stop point where the tool life runs out; "_Tstop" is the time before it.
class CCadre_SP : public CCadreISO {
 public:
  explicit CCadre_SP(double stop);
  double* FindVariable(const std::string& name) override;
  int Write(CNodeList& lines, int number) override;
  double dStop;
};

// Markers written only through their templates.
class CCadre_NameOper : public CCadreISO {
 public:
  CCadre_NameOper();
  int GetLineCount() override;
  int Write(CNodeList& lines, int number) override;
};
class CCadre_BegOper : public CCadreISO {
 public:
  CCadre_BegOper();
  int GetLineCount() override;
  int Write(CNodeList& lines, int number) override;
};
class CCadre_EndOper : public CCadreISO {
 public:
  CCadre_EndOper();
  int GetLineCount() override;
  int Write(CNodeList& lines, int number) override;
};
class CCadre_Head : public CCadreISO {
 public:
  CCadre_Head();
  int Write(CNodeList& lines, int number) override;
};
class CCadre_End : public CCadreISO {
 public:
  CCadre_End();
  int Write(CNodeList& lines, int number) override;
};

// Safe start: N + the postprocessor's initial text ("G90 G40 G17").
class CCadre_Safe : public CCadreISO {
 public:
  CCadre_Safe();
  int Write(CNodeList& lines, int number) override;
};

// Corners of the stock box; always default text.
class CCadre_STOCK_min : public CCadreISO {
 public:
  CCadre_STOCK_min(double x, double y, double z);
  int Write(CNodeList& lines, int number) override;
  double dX, dY, dZ;
};
class CCadre_STOCK_max : public CCadreISO {
 public:
  CCadre_STOCK_max(double x, double y, double z);
  int Write(CNodeList& lines, int number) override;
  double dX, dY, dZ;
};

// Spindle synchronisation; written through the "G42" template.
class CCadre_G66 : public CCadreISO {
 public:
  CCadre_G66();
  int Write(CNodeList& lines, int number) override;
};

// The name of the comment frames' text variable.
inline constexpr char kCommentTextVariable[] = "_sCOMMENT";
