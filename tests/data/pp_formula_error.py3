# VERSION 18
# USE_PYTHON 0
# FILE_EXTENSION nc
# CODING_CHAR UTF8
# A postprocessor whose feed-move template divides by zero.

MACHINE_CYCLES = r"""
BEGIN_MACHINE_CYCLES
ALPHABET(N, G, X, Y, Z, F);
FORMAT(number=0, %m=%1.3m, %n=%1.0n, %f=%1.3f);
CODE(G00);
PRINT('G00 X%m Y%m Z%m', _X2, _Y2, _Z2);
CODE(G01);
PRINT('G01 X%m Y%m Z%m F%m', _X2/0, _Y2, _Z2, _F);
CODE(M30);
PRINT('M30');
END_MACHINE_CYCLES
"""
