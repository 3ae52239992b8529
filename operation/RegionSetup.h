#pragma once
// What the machining region reads of the setup beyond its work folder: the
// part's kernel model, the part solid and the stock solid. The setup installs
// its accessors here when it has them; until then regions compute nothing and
// report nothing. None of the solids belongs to the caller.
class MbModel;
class MbSolid;

struct RegionSetupAccess {
  MbSolid* (*partSolid)() = nullptr;
  MbSolid* (*stockSolid)() = nullptr;
  MbModel* (*partModel)() = nullptr;
};

void SetRegionSetupAccess(const RegionSetupAccess& access);
MbSolid* RegionPartSolid();
MbSolid* RegionStockSolid();
MbModel* RegionPartModel();
// The setup has installed its stock accessor.
bool RegionSetupConnected();
