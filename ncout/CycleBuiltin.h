#pragma once
// The built-in elementary cycles: parameter sets of toolpaths that the
// hole-making, Z-level and toolpath-array operations compute themselves as
// elementary moves. Each constructor fills the header texts and the rows;
// the operations read the values by row position. They never make motion
// frames of their own.
#include "ncout/CycleAuto.h"

#define ZAVEK_BUILTIN_CYCLE(Name)                     \
  class Name : public CCycle_Auto {                   \
   public:                                            \
    Name();                                           \
    void BuildUnits() override {}                     \
  };

ZAVEK_BUILTIN_CYCLE(CCycle_G800EL)
ZAVEK_BUILTIN_CYCLE(CCycle_G801EL)
ZAVEK_BUILTIN_CYCLE(CCycle_G802EL)
ZAVEK_BUILTIN_CYCLE(CCycle_G803EL)
ZAVEK_BUILTIN_CYCLE(CCycle_G804EL)
ZAVEK_BUILTIN_CYCLE(CCycle_G805EL)
ZAVEK_BUILTIN_CYCLE(CCycle_G400EL)
ZAVEK_BUILTIN_CYCLE(CCycle_G401EL)
ZAVEK_BUILTIN_CYCLE(CCycle_G402EL)
ZAVEK_BUILTIN_CYCLE(CCycle_G403EL)
ZAVEK_BUILTIN_CYCLE(CCycle_G900EL)

#undef ZAVEK_BUILTIN_CYCLE
