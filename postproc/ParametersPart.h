#pragma once
// The part parameters: the variables that describe the machined part itself,
// read from the host's part model (its variables, name, designation, file,
// author, material, mass and density, unspecified roughness, the dimensions
// with their tolerances and the roughness signs), and the material record.
// Formulas reach them as "MODEL." and "MTRL." names; the scope is the last of
// every chain through the plan (it has no parent).
#include <memory>
#include <string>

#include "core/NodeList.h"
#include "postproc/Parameters.h"
#include "postproc/ParametersMaterial.h"

namespace zavek::host {
struct IPart;
}

struct PART_TOLERANCE;

struct PART_VARIABLE {
  PART_VARIABLE() = default;
  PART_VARIABLE(std::string name, double value, std::u16string caption)
      : sName(std::move(name)), dValue(value), sCaption(std::move(caption)) {}
  ~PART_VARIABLE();
  PART_VARIABLE(const PART_VARIABLE&) = delete;
  PART_VARIABLE& operator=(const PART_VARIABLE&) = delete;

  std::string sName;  // 8-bit (code page 1251)
  double dValue = 0;
  std::string sText;  // the value of a text variable, 8-bit
  char cKind = 'd';   // 'd' number, 's' text
  std::u16string sCaption;
  PART_TOLERANCE* pTolerance = nullptr;  // owned
};

// The deviations of a dimension: "t" = h - l, "h" upper, "l" lower.
struct PART_TOLERANCE {
  PART_TOLERANCE(PART_VARIABLE* ownerVariable, double lower, double upper);
  ~PART_TOLERANCE() { DestroyTriple(); }
  PART_TOLERANCE(const PART_TOLERANCE&) = delete;
  PART_TOLERANCE& operator=(const PART_TOLERANCE&) = delete;
  void DestroyTriple();

  PART_VARIABLE* t = nullptr;  // owned
  PART_VARIABLE* h = nullptr;  // owned
  PART_VARIABLE* l = nullptr;  // owned
  PART_VARIABLE* owner = nullptr;  // not owned
};

// One row of the table of alloyed structural steels: group, the contents of
// C, Si, Mn, Cr, Ni, Mo, Al, Ti, V in percent, hardness HB and tensile
// strength in MPa (0 where the table gives none).
struct AlloySteelRow {
  const char* grade;  // UTF-8
  double group;
  double C, Si, Mn, Cr, Ni, Mo, Al, Ti, V;
  double HB, strength;
};
// The row of a grade (exact comparison, 8-bit code page 1251 text), or null.
const AlloySteelRow* FindAlloySteel(const std::string& grade);

// A host table control the parameters are written into (the setup panel's
// grid): rows of three texts, row 0 the caller's header.
class IPartVariableTable {
 public:
  virtual ~IPartVariableTable() = default;
  virtual void SetRowCount(int rows) = 0;
  virtual void SetCell(int row, int column, const std::u16string& text) = 0;
  virtual void Update() = 0;
};

// The reader of the part's material from the host's materials reference book
// at its location: fills the record (its density) from the book and is true
// when it could connect; it tells the user itself when it cannot. None is
// installed while no reference book is reachable.
using MaterialBookReaderFunction = bool (*)(const std::u16string& location, MATERIAL* material);
MaterialBookReaderFunction& MaterialBookReader();

class DETAIL_PARAMETERS : public PARAMETERS {
 public:
  DETAIL_PARAMETERS() : PARAMETERS(nullptr) {}
  ~DETAIL_PARAMETERS() override;

  // Rebuilds the variables from the active document's top part (full: the
  // material properties are read again whatever the stored name). True when
  // the material's properties were read in this call. False without a part.
  bool ReadFromModel(bool full);
  // The same from a given part (the document's file name as given).
  bool ReadFromPart(zavek::host::IPart& part, const std::u16string& fileName, bool full);
  // One row per variable from row 1 on: name, value (with its deviations),
  // caption.
  void FillVariableTable(IPartVariableTable& table);

  // "MODEL.<name>" ("MODEL.<name>.h|l|t" for deviations), "MTRL.<key>".
  double* FindVariable(const std::string& name) override;
  std::string* FindText(const std::string& name) override;

  void AddNumber(const std::string& name, double value, const std::u16string& caption);
  void AddText(const std::string& name, const std::u16string& text, const std::u16string& caption);
  bool HasName(const std::string& name) const;
  // The variables in reading order (PART_VARIABLE*).
  const CNodeList& Variables() const { return variables; }
  // The variable of that name (any kind), or null.
  PART_VARIABLE* Find(const std::string& name) const;
  void Clear();

  std::u16string sMaterial, sGroup, sMCcode, sLocation;
  int32_t highDateTime = 0, lowDateTime = 0;
  double MCcode = 0, GrGOST4543 = 0, HB = 0, HRC = 0, KVMet = 0, XMat = 0, KShl = 0, SigmV = 0, Density = 0;
  // The density the reference book gave for the material last read (g/cm3;
  // 0 when none): it stands for the part's while the part has none.
  double bookDensity = 0;
  CNodeList variables;  // PART_VARIABLE*, owned
  MATERIAL material;

 private:
  void ApplyMaterialRecord(const std::u16string& partMaterial, bool readNow);
};

// The first number in a text, read from its first digit with ',' as '.'
// ("Ra 3,2" gives 3.2); 0 without a digit.
double FirstNumberInText(const std::u16string& text);
