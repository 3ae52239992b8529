/*
 * Moves plunge settings between their fields and the open record of a document store, as values
 * tagged with names. Saving appends each field under its name and loading looks the same names up,
 * so both sides must keep identical strings. A name the record lacks comes back empty and its
 * field keeps what it held, which is how defaults survive. None of the methods opens a record, so
 * the caller must do that first.
 */
#include "operation/PlungeRecord.h"

#include "platform/com/Variant.h"
#include "shell/DocumentStore.h"

bool CParamPlungeZ::Save(CDocumentStore& store) const {
  store.AppendInt(isHelix, Bstr(u"Z.type"));
  store.AppendDouble(Angle, Bstr(u"Z.A"));
  store.AppendDouble(Diameter, Bstr(u"Z.D"));
  store.AppendInt(Direction, Bstr(u"Z.dir"));
  store.AppendInt(isOwnFeed, Bstr(u"Z.isF"));
  store.AppendDouble(Feed, Bstr(u"Z.F"));
  store.AppendInt(isSegments, Bstr(u"Z.isN"));
  store.AppendInt(SegmentsPerTurn, Bstr(u"Z.N"));
  return true;
}

namespace {
void ReadInt(CDocumentStore& store, const char16_t* name, int& field) {
  const Variant& v = store.ReadNamedValue(Bstr(name));
  if (!v.IsEmpty()) field = v.ToInt();
}
void ReadDouble(CDocumentStore& store, const char16_t* name, double& field) {
  const Variant& v = store.ReadNamedValue(Bstr(name));
  if (!v.IsEmpty()) field = v.ToDouble();
}
}  // namespace

bool CParamPlungeZ::Load(CDocumentStore& store) {
  ReadInt(store, u"Z.type", isHelix);
  ReadDouble(store, u"Z.A", Angle);
  ReadDouble(store, u"Z.D", Diameter);
  ReadInt(store, u"Z.dir", Direction);
  ReadInt(store, u"Z.isF", isOwnFeed);
  ReadDouble(store, u"Z.F", Feed);
  ReadInt(store, u"Z.isN", isSegments);
  // The test runs on the field, so it also catches a value kept from before when the name is
  // absent. A stored 2 becomes 0; a negative value passes unchanged.
  if (isSegments > 1) isSegments = 0;
  ReadInt(store, u"Z.N", SegmentsPerTurn);
  return true;
}

bool CParamPlungeZ::SaveLowering(CDocumentStore& store) const {
  store.AppendDouble(LoweringLength, Bstr(u"Z.L"));
  store.AppendInt(isLoweringFeed, Bstr(u"Z.isLF"));
  store.AppendDouble(LoweringFeed, Bstr(u"Z.LF"));
  return true;
}

bool CParamPlungeZ::LoadLowering(CDocumentStore& store) {
  ReadDouble(store, u"Z.L", LoweringLength);
  ReadInt(store, u"Z.isLF", isLoweringFeed);
  ReadDouble(store, u"Z.LF", LoweringFeed);
  return true;
}
