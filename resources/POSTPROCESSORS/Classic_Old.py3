# VERSION 12
# FILE_EXTENSION cnc
# FORMAT_T T%02d M06
# STRING_INIT G90 G40 G17 G80
# STRING_OFFSET G43 H1
# CODE_SYNCHRON_NULLSPINDEL G66
# Zavek_CODE_0 Classic
#
# A postprocessor in the old block format: the cycles are described by
# blocks, and the script turns the intermediate code into the program.

MACHINE_CYCLES = r"""
BEGIN_MACHINE_CYCLES
BEGIN_CYCLE G81
 NAME "Drilling G81"
 TYPE Drilling
 TOOL_DEMANDS DRILL
 PROFIL_DEMANDS HOLE
 TRAJECTORY UNIVERSAL_DRILLING
 PARAMETERS
 _RET D "Return plane" 0 begin_list G98 G99 end_list
 _RPLN D "R plane" 2
 _ZDEP O Depth 10
 _FEED D Feed 100
END_CYCLE
BEGIN_CYCLE G84
 NAME "Tapping G84"
 TYPE Threading
 TOOL_DEMANDS TAP
 PARAMETERS
 _ZDEP O Depth 12
 _PITCH O Pitch 1.5
 _FEED A Feed
END_CYCLE
BEGIN_CYCLE_GROUP G500
 NAME "Drill and tap"
 TYPE Drilling
 PROFIL_DEMANDS HOLE
 PARAMETERS
 G81 OD Drilling 1
 G84 OD Tapping 1
END_CYCLE
END_MACHINE_CYCLES
"""

import os


def main():
    folder = os.getcwd()
    with open(os.path.join(folder, "input.tmp"), encoding="cp1251", errors="replace") as source:
        lines = [line.strip() for line in source.read().splitlines() if line.strip()]
    with open(os.path.join(folder, "output.tmp"), "w", encoding="cp1251", errors="replace", newline="") as target:
        for line in lines:
            target.write(line + "\r\n")


if __name__ == "__main__":
    main()
