# VERSION 18
# USE_PYTHON 0
# FILE_EXTENSION nc
# CODING_CHAR UTF8
# Zavek_CODE_0 ISO
#
# The starting point of a new postprocessor: a three-axis ISO control with
# one drilling cycle. Save it under a name of your own in the POSTPROCESSORS
# folder, then change the templates below. Each CODE(...) names a kind of
# frame and the PRINT lines after it are what that frame writes; %m writes a
# value only when it differs from the last one written for its address,
# %f writes it always, %n writes a whole number (nothing when it is 0).

MACHINE_CYCLES = r"""
BEGIN_MACHINE_CYCLES
ALPHABET(N, G, X, Y, Z, I, J, K, R, F, S, T, M, P, Q, H);
FORMAT(number=0, format_number=N%1f, %m=%1.3m, %n=%1.0n, %f=%1.3f);

CODE(Head);
PRINT('%');
FORMAT(number=1);
CODE(Safe);
PRINT('G21 G17 G40 G49 G80 G90');
CODE(Comm);
PRINT('(%T)', _sCOMMENT);
CODE(NameOper);
PRINT('(%T)', _sNAMEOPER);
CODE(T);
PRINT('T%n M06', _T);
PRINT('G43 H%n', _T);
CODE(SF);
PRINT('S%n F%m', _S, _F);
CODE(G00);
PRINT('G00 X%m Y%m Z%m', _X2, _Y2, _Z2);
CODE(G01);
PRINT('G01 X%m Y%m Z%m F%m', _X2, _Y2, _Z2, _F);
CODE(G02);
PRINT('G02 X%m Y%m Z%m R%f F%m', _X2, _Y2, _Z2, _R, _F);
CODE(G03);
PRINT('G03 X%m Y%m Z%m R%f F%m', _X2, _Y2, _Z2, _R, _F);
CODE(G04);
PRINT('G04 P%f', _P);
CODE(M03);
PRINT('S%n M03', _S);
CODE(M04);
PRINT('S%n M04', _S);
CODE(M05);
PRINT('M05');
CODE(M08);
PRINT('M08');
CODE(M09);
PRINT('M09');
CODE(M30);
PRINT('M30');
FORMAT(number=0);
CODE(End);
PRINT('%');
FORMAT(number=1);

CYCLE(G81, 'Сверление G81', Drilling);
COMMENT('Сверление без вывода');
TOOL(DRILL);
FEATURE(HOLE);
TRAJECTORY(UNIVERSAL_DRILLING, '_DEPZ=_ZDEP', '_PTOP=_RPLN');
PARAM(_RPLN, d, 'Плоскость R', 2);
PARAM(_ZDEP, O, 'Глубина', _FH);
PARAM(_FEED, d, 'Подача', 100);
PRINT('G98 G81 X%f Y%f Z%f R%f F%f', _FX, _FY, _FZ-_ZDEP, _FZ+_RPLN, _FEED);
PRINT_PNT('X%m Y%m', _FX, _FY);
PRINT_END('G80');
END_MACHINE_CYCLES
"""

import os


def main():
    # Used only for frames without a template above: the intermediate code
    # is passed on as it is.
    folder = os.getcwd()
    with open(os.path.join(folder, "input.tmp"), encoding="cp1251", errors="replace") as source:
        lines = [line.rstrip("\r\n") for line in source]
    with open(os.path.join(folder, "output.tmp"), "w", encoding="cp1251", errors="replace", newline="") as target:
        for line in lines:
            target.write(line + "\n")


if __name__ == "__main__":
    main()
