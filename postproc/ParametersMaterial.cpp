// The material record of the part.
#include "postproc/ParametersMaterial.h"

#include <cstring>

#include "platform/os/TextCodec.h"

using zavek::os::Cp1251ToUtf16;
using zavek::os::Utf16ToCp1251;
using zavek::os::Utf8ToCp1251;

// Dropping the cached 8-bit copy makes the next Narrow() convert the new text; without it the old
// one would be handed out. A pointer got from Narrow() or Wide() earlier must not be used after
// this call.
void MaterialText::Set(const std::u16string& text) {
  wide_ = text;
  narrow_.reset();
}

void MaterialText::Clear() {
  wide_.reset();
  narrow_.reset();
}

const std::string* MaterialText::Narrow() const {
  if (!wide_) return nullptr;
  // Converts once per Set(); the returned pointer leads into this object's cache, not to a copy
  // for the caller.
  if (!narrow_) narrow_ = Utf16ToCp1251(*wide_);
  return &*narrow_;
}

const char* const MATERIAL::kElementNames[kElementCount] = {
    "C", "Cr", "Ni", "Mn", "Ti", "Al", "Ta", "Nb", "Si", "S", "P",  "N",
    "Mo", "B", "W",  "V",  "Co", "Cu", "Zn", "Se", "Fe", "Pb", "Sb", "Vi"};

void MATERIAL::Reset() {
  mcCodeText.Set(u"");
  group.Set(u"");
  name.Set(u"");
  gradeText.reset();
  blankMethod = 0;
  HB = HRC = 0;
  for (double& value : elements) value = 0;
  sumLeg = mcCode = density = 0;
  std::memset(structureClass, 0, sizeof(structureClass));
}

double* MATERIAL::NumberByKey(const std::string& key) {
  if (key == "HB") return &HB;
  if (key == "HRC") return &HRC;
  if (key == "Density") return &density;
  if (key == "MCcode") return &mcCode;
  // The position of a symbol in kElementNames is also its index in elements, so the two must keep
  // the same order.
  for (int i = 0; i < kElementCount; ++i)
    if (key == kElementNames[i]) return &elements[i];
  if (key == "SumLeg") return &sumLeg;
  return nullptr;
}

// Cuts the name at the first "ГОСТ": "Сталь 45 ГОСТ 1050" gives the mark "Сталь 45" and the
// standard "ГОСТ 1050". A name without that word sets neither, and one that starts with it sets
// only the standard.
void MATERIAL::SplitName() {
  if (name.Empty()) return;
  const std::string text = *name.Narrow();
  static const std::string kStandard = Utf8ToCp1251("ГОСТ");
  const size_t at = text.find(kStandard);
  if (at == std::string::npos) return;
  size_t end = at;
  while (end > 0 && text[end - 1] == ' ') --end;
  if (end > 0) mark.Set(Cp1251ToUtf16(text.substr(0, end)));
  size_t from = at;
  while (from < text.size() && text[from] == ' ') ++from;
  standard.Set(Cp1251ToUtf16(text.substr(from)));
}

const std::string* MATERIAL::TextByKey(const std::string& key) {
  if (key == "sMaterial") return name.Narrow();
  if (key == "sGroup") return group.Narrow();
  if (key == "sMCcode") return mcCodeText.Narrow();
  if (key == "sMark") {
    if (mark.Empty()) SplitName();
    return mark.Narrow();
  }
  if (key == "sGOST") {
    if (standard.Empty()) SplitName();
    return standard.Narrow();
  }
  if (key == "sLocation") return location.Narrow();
  return nullptr;
}

std::string MATERIAL::GradeText() const {
  std::string text = name.Has() ? *name.Narrow() : std::string();
  static const std::string kSteel = Utf8ToCp1251("Сталь");
  static const std::string kAlloy = Utf8ToCp1251("Сплав");
  // Both words take five bytes in code page 1251, so the length of the first serves to erase
  // either. "Сталь 40Х ГОСТ 4543" becomes " 40Х ГОСТ 4543", then loses its blank and is cut to
  // "40Х".
  if (text.compare(0, kSteel.size(), kSteel) == 0 || text.compare(0, kAlloy.size(), kAlloy) == 0)
    text.erase(0, kSteel.size());
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  const size_t blank = text.find(' ');
  if (blank != std::string::npos) text.resize(blank);
  return text;
}
