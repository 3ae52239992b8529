/*
 * Serializes a shape in memory and hands the bytes over only once the whole write has succeeded.
 */
#include "platform/kernel/MbShapeDigest.h"

#include <sstream>

#include <BinTools.hxx>

#include "platform/kernel/MbOcctPrivate.h"

bool MbShapeBytes(const TopoDS_Shape& shape, std::string& out) {
  out.clear();
  if (shape.IsNull()) return false;
  std::string bytes;
  const bool ok = MbGuard([&] {
    std::ostringstream os(std::ios::binary);
    BinTools::Write(shape, os, Standard_False, Standard_False, BinTools_FormatVersion_CURRENT);
    // A stream fails silently by default; throwing leaves the guarded block before a partial write
    // reaches bytes.
    if (!os) throw Standard_Failure("BREP write failed");
    bytes = os.str();
  });
  if (!ok || bytes.empty()) return false;
  out = std::move(bytes);
  return true;
}
