#pragma once
// The shape of a file the tests read: a BRep file as OCCT writes it, or a
// STEP file with all its roots transferred. The reader's result says, when it
// fails, which file could not be read and why (no such file, not read,
// nothing transferred, no shape, an OCCT failure), so a test asserts on it
// as it stands:
//   TopoDS_Shape shape;
//   ASSERT_TRUE(testsupport::ReadBRepFile(path, shape));
// and a helper that hands back a shape or a solid, EXPECT_TRUE(...) first.
#include <gtest/gtest.h>

#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS_Shape.hxx>

#include <string>
#include <sys/stat.h>

#include "platform/host/LeakCheck.h"

namespace testsupport {

namespace shapefile {

inline ::testing::AssertionResult Failed(const std::string& path, const std::string& why) {
  return ::testing::AssertionFailure() << path << ": " << why;
}

inline bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline std::string Reason(const Standard_Failure& e) {
  const char* text = e.GetMessageString();
  return std::string("OCCT failure ") + e.DynamicType()->Name() + (text && *text ? std::string(": ") + text : "");
}

}  // namespace shapefile

inline ::testing::AssertionResult ReadBRepFile(const std::string& path, TopoDS_Shape& shape) {
  shape.Nullify();
  if (!shapefile::IsFile(path)) return shapefile::Failed(path, "no such file");
  try {
    BRep_Builder builder;
    if (!BRepTools::Read(shape, path.c_str(), builder)) return shapefile::Failed(path, "not read as BRep");
  } catch (const Standard_Failure& e) {
    shape.Nullify();
    return shapefile::Failed(path, shapefile::Reason(e));
  }
  if (shape.IsNull()) return shapefile::Failed(path, "holds no shape");
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult ReadStepFile(const std::string& path, TopoDS_Shape& shape) {
  shape.Nullify();
  if (!shapefile::IsFile(path)) return shapefile::Failed(path, "no such file");
  // The STEP translator keeps static tables of its own for the process.
  [[maybe_unused]] zavek::host::ScopedLeakCheckOff leaks;
  try {
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return shapefile::Failed(path, "not read as STEP");
    if (reader.TransferRoots() <= 0) return shapefile::Failed(path, "no root transferred");
    shape = reader.OneShape();
  } catch (const Standard_Failure& e) {
    shape.Nullify();
    return shapefile::Failed(path, shapefile::Reason(e));
  }
  if (shape.IsNull()) return shapefile::Failed(path, "holds no shape");
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport
