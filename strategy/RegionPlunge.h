#pragma once
// Entry moves of the region clearing: the vertical plunge and the helix
// that bring the tool down to a level, and the plunge points of the level.
#include "core/NodeList.h"

class CContour;
class CMill;
class CParamPlungeZ;
class CRegionNode;

// The plunge points (RegionPoint*) merged over the levels of the operation
// being computed on this thread; ClearRegionPlungePoints frees them.
CNodeList& RegionPlungePoints();
void ClearRegionPlungePoints();

// The entry record the entries of the level being computed on this thread
// read and write (the helix fit test leaves its answer in it): the one
// CreateRegionPath was given, else the operation's own (null without either).
CParamPlungeZ* RegionEntryRecord(CMill* op);
// Makes the record given (when not null) this thread's entry record while
// the scope lasts.
class RegionEntryRecordScope {
 public:
  explicit RegionEntryRecordScope(CParamPlungeZ* record);
  ~RegionEntryRecordScope();
  RegionEntryRecordScope(const RegionEntryRecordScope&) = delete;
  RegionEntryRecordScope& operator=(const RegionEntryRecordScope&) = delete;

 private:
  CParamPlungeZ* previous_;
};

// The entries themselves are the operation's (CMill::BuildStraightEntry,
// CMill::BuildHelixEntry, ChangeFeed and InsertFeed in operation/).
// Lets the operation's ramp entry find a region node's first pass loop
// (called by every node's constructor, so it is in place before a node is
// handed to an entry).
void InstallRegionEntryLink();
