# VERSION 17
# FILE_EXTENSION tap
# CODING_CHAR cp1251
# Zavek_CODE_0 Fanuc
# Zavek_CODE_1 Heidenhain-like words
#
# A postprocessor run as a script: the add-in writes its intermediate code to
# input.tmp in the work folder; this script writes the NC program to
# output.tmp and the motions for display to path.tmp.

MACHINE_CYCLES = r"""
BEGIN_MACHINE_CYCLES
CYCLE(G81, 'Drilling G81', Drilling);
FEATURE(HOLE);
TOOL(DRILL);
TRAJECTORY(UNIVERSAL_DRILLING, '_DEPZ=_ZDEP', '_PTOP=_RPLN');
PARAM(_RET, i, 'Return', 0);
value(G98, 98, 98);
value(G99, 99, 99);
PARAM(_RPLN, d, 'R plane', 2);
PARAM(_ZDEP, O, 'Depth', 10);
PARAM(_FEED, d, 'Feed', 100);

CYCLE(G83, 'Peck drilling G83', Drilling);
FEATURE(HOLE);
TOOL(DRILL);
TRAJECTORY(UNIVERSAL_DRILLING, '_DEPZ=_ZDEP', '_CHIP=_PECK');
PARAM(_RET, i, 'Return', 0);
value(G98, 98, 98);
value(G99, 99, 99);
PARAM(_RPLN, d, 'R plane', 2);
PARAM(_ZDEP, O, 'Depth', 30);
PARAM(_PECK, O, 'Peck', 5);
PARAM(_FEED, d, 'Feed', 80);

CYCLE(G400, 'Pocket', Milling);
FEATURE('POCKET_RECT|POCKET_CIRC');
TRAJECTORY(POCKET_MILLING, '_DEPZ=_ZDEP', '_KOFR=0.6');
PARAM(_ZDEP, O, 'Depth', 5);
PARAM(_STEP, A, 'Step', 0, '_ZDEP/2');
END_MACHINE_CYCLES
"""

import os
impo