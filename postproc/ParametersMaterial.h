#pragma once
// The material of the part: its name and the mark and standard derived from
// it, group, MC code, location in the host's materials reference book,
// hardness, density and chemical composition. Formulas reach it as the part
// variables "MTRL." + key (NumberByKey for numbers, TextByKey for texts).
#include <optional>
#include <string>

// A text of the record: absent or a wide string, handed out as 8-bit text in
// code page 1251 (converted on first request and cached).
class MaterialText {
 public:
  bool Has() const { return wide_.has_value(); }
  bool Empty() const { return !wide_ || wide_->empty(); }
  void Set(const std::u16string& text);
  void Clear();  // no string at all
  const std::u16string* Wide() const { return wide_ ? &*wide_ : nullptr; }
  // Null when absent.
  const std::string* Narrow() const;

 private:
  std::optional<std::u16string> wide_;
  mutable std::optional<std::string> narrow_;
};

struct MATERIAL {
  static constexpr int kElementCount = 24;
  // The element symbols in record order.
  static const char* const kElementNames[kElementCount];

  MATERIAL() { Reset(); }

  // Empty name, group and MC code text; no grade text; every number 0; empty
  // structure class. Mark, standard and location are left as they are.
  void Reset();
  // The address of the number of that key (exact, case-sensitive), or null.
  double* NumberByKey(const std::string& key);
  // The 8-bit text of that key, or null; "sMark" and "sGOST" are derived from
  // the name when they are not set yet.
  const std::string* TextByKey(const std::string& key);
  // The steel grade of the name: without a leading "Сталь" or "Сплав" and one
  // blank, up to the next blank (8-bit text).
  std::string GradeText() const;

  MaterialText name;       // "sMaterial"
  MaterialText mark;       // "sMark"
  MaterialText standard;   // "sGOST"
  MaterialText group;      // "sGroup"
  MaterialText mcCodeText; // "sMCcode"
  MaterialText location;   // "sLocation"
  std::optional<std::string> gradeText;
  int blankMethod = 0;
  double HB = 0;
  double HRC = 0;
  double elements[kElementCount] = {};
  double sumLeg = 0;    // "SumLeg"
  double mcCode = 0;    // "MCcode"
  double density = 0;   // "Density"
  char structureClass[25] = {};

 private:
  // Mark and standard from a name that holds "ГОСТ".
  void SplitName();
};
