# VERSION 18
# USE_PYTHON 0
# FILE_EXTENSION nc
# CODING_CHAR UTF8
# CODE_SYNCHRON_NULLSPINDEL G66
# EDM_ARTA 0
# Zavek_CODE_0 ISO
#
# ISO milling control (three axes, drilling cycles G81 G82 G83 with G98/G99,
# patterns of holes on a line (G91 with K repeats) and on a circle (polar
# coordinates G16 about a G52 centre), tapping cycle G84,
# pocket cycle G400 for rectangular and circular pockets).
# The add-in writes the program itself from the templates below; the script
# part is used only when some frame has no template.

MACHINE_CYCLES = r"""
BEGIN_MACHINE_CYCLES
ALPHABET(N, G, X, Y, Z, I, J, K, R, F, S, T, M, P, Q, H, D, L);
FORMAT(number=0, format_number=N%1f, %m=%1.3m, %n=%1.0n, %f=%1.3f);

CODE(Head);
PRINT('%');
PRINT('O0001');
FORMAT(number=1);
CODE(Safe);
PRINT('G21 G17 G40 G49 G80 G90');
CODE(Comm);
PRINT('(%T)', _sCOMMENT);
CODE(NameOper);
PRINT('(%T)', _sNAMEOPER);
CODE(BegOper);
PRINT('G90 G54');
CODE(EndOper);
PRINT('G80');
CODE(T);
PRINT('T%n M06', _T);
PRINT('G43 H%n', _T);
CODE(S);
PRINT('S%n', _S);
CODE(F);
PRINT('F%m', _F);
CODE(SF);
PRINT('S%n F%m', _S, _F);
CODE(G42);
PRINT('G66');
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
CODE(SP);
PRINT('M00');
CODE(M01);
PRINT('M01');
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
CODE(Offset);
PRINT('G52 X%f Y%f Z%f', _dX, _dY, _dZ);
CODE(Rotate);
PRINT('G68 X0 Y0 R%f', _ANG);
CODE(CallSubProg);
PRINT('M98 P%n L%n', _P, _Count);
FORMAT(number=0);
CODE(BegSubProg);
PRINT('O%n', _P);
FORMAT(number=1);
CODE(EndSubProg);
PRINT('M99');
CODE(SpiralCyl);
PRINT_CNT(detail);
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
PARAM(_RET, i, 'Отвод', 0);
value(G98, 98, 98);
value(G99, 99, 99);
PARAM(_RPLN, d, 'Плоскость R', 2);
PARAM(_ZDEP, O, 'Глубина', _FH);
PARAM(_FEED, d, 'Подача', 100);
PRINT('G%n G81 X%m Y%m Z%f R%f F%f', _RET, _FX, _FY, _FZ-_ZDEP, _FZ+_RPLN, _FEED);
PRINT_PNT('X%m Y%m', _FX, _FY);
PRINT_END('G80');

CYCLE(G82, 'Сверление G82', Drilling);
COMMENT('Сверление с выдержкой');
TOOL(DRILL);
FEATURE(HOLE);
TRAJECTORY(UNIVERSAL_DRILLING, '_DEPZ=_ZDEP', '_PTOP=_RPLN');
PARAM(_RET, i, 'Отвод', 1);
value(G98, 98, 98);
value(G99, 99, 99);
PARAM(_RPLN, d, 'Плоскость R', 2);
PARAM(_ZDEP, O, 'Глубина', _FH);
PARAM(_DWEL, d, 'Выдержка, мс', 500);
PARAM(_FEED, d, 'Подача', 100);
PRINT('G%n G82 X%m Y%m Z%f R%f P%n F%f', _RET, _FX, _FY, _FZ-_ZDEP, _FZ+_RPLN, _DWEL, _FEED);
PRINT_PNT('X%m Y%m', _FX, _FY);
PRINT_END('G80');

CYCLE(G83, 'Глубокое сверление G83', Drilling);
COMMENT('Сверление с выводом');
TOOL(DRILL);
FEATURE(HOLE);
TRAJECTORY(UNIVERSAL_DRILLING, '_DEPZ=_ZDEP', '_CHIP=_PECK', '_PTOP=_RPLN');
PARAM(_RET, i, 'Отвод', 0);
value(G98, 98, 98);
value(G99, 99, 99);
PARAM(_RPLN, d, 'Плоскость R', 2);
PARAM(_ZDEP, O, 'Глубина', _FH);
PARAM(_PECK, O, 'Шаг', 5);
PARAM(_FEED, d, 'Подача', 80);
PRINT('G%n G83 X%m Y%m Z%f R%f Q%f F%f', _RET, _FX, _FY, _FZ-_ZDEP, _FZ+_RPLN, _PECK, _FEED);
PRINT_PNT('X%m Y%m', _FX, _FY);
PRINT_END('G80');

CYCLE(G400, 'Фрезерование кармана G400', Milling);
COMMENT('Прямоугольный или круглый карман');
FEATURE('POCKET_RECT|POCKET_CIRC');
TRAJECTORY(POCKET_MILLING, '_DEPZ=_ZSTP', '_KOFR=_KOFF', '_FWRK=_FEED', '_FPLN=_FPLG');
PARAM(_RPLN, d, 'Плоскость R', 2);
PARAM(_ZSTP, O, 'Шаг по глубине', 2);
PARAM(_KOFF, d, 'Шаг по ширине, доля радиуса фрезы', 0.6);
PARAM(_FEED, d, 'Подача', 200);
PARAM(_FPLG, d, 'Подача врезания', 100);
PRINT('G400 X%f Y%f Z%f R%f I%f J%f K%f A%f Q%f F%f', _FX, _FY, _FZ-_FH, _FZ+_RPLN, _FL+_FD, _FW+_FD, _FR, _FA*57.29577951, _ZSTP, _FEED);

CYCLE(G81L, 'Сверление ряда отверстий G81', Pattern);
COMMENT('Ряд равноотстоящих отверстий: первое отверстие, остальные - повторениями K в приращениях G91');
PATTERN(LINE);
FEATURE(HOLE);
TOOL(DRILL);
TRAJECTORY(UNIVERSAL_DRILLING, '_DEPZ=_ZDEP', '_PTOP=_RPLN');
PARAM(_RPLN, d, 'Плоскость R', 2);
PARAM(_ZCLR, d, 'Начальная плоскость над отверстиями', 10);
PARAM(_ZDEP, O, 'Глубина', _FH);
PARAM(_FEED, d, 'Подача', 100);
PRINT('G00 Z%f', _FZ+_ZCLR);
PRINT('G98 G81 X%f Y%f Z%f R%f F%f', _PX, _PY, _FZ-_ZDEP, _FZ+_RPLN, _FEED);
PRINT('G91 X%f Y%f Z%f R%f K%n', _PB*cos(_PA), _PB*sin(_PA), -_ZDEP-_RPLN, _RPLN-_ZCLR, _PN-1);
PRINT('G90 G80');

CYCLE(G81C, 'Сверление отверстий по окружности G81', Pattern);
COMMENT('Отверстия, равномерно расположенные по окружности: полярные координаты G16 от центра окружности (G52), повторения K с приращением угла');
PATTERN(CIRCLE);
FEATURE(HOLE);
TOOL(DRILL);
TRAJECTORY(UNIVERSAL_DRILLING, '_DEPZ=_ZDEP', '_PTOP=_RPLN');
PARAM(_RPLN, d, 'Плоскость R', 2);
PARAM(_ZCLR, d, 'Начальная плоскость над отверстиями', 10);
PARAM(_ZDEP, O, 'Глубина', _FH);
PARAM(_FEED, d, 'Подача', 100);
PRINT('G00 Z%f', _FZ+_ZCLR);
PRINT('G52 X%f Y%f', _PX, _PY);
PRINT('G16');
PRINT('G98 G81 X%f Y%f Z%f R%f F%f', _PR, _PA*57.29577951, _FZ-_ZDEP, _FZ+_RPLN, _FEED);
PRINT('G91 Y%f Z%f R%f K%n', _PB*57.29577951, -_ZDEP-_RPLN, _RPLN-_ZCLR, _PN-1);
PRINT('G15 G90 G80');
PRINT('G52 X0 Y0');

CYCLE_GROUP(G81P, 'Сверление по шаблонам G81', Drilling);
COMMENT('Ряды и окружности равноотстоящих отверстий - одним вызовом, остальные отверстия - циклом G81');
FEATURE(HOLE);
TRAJECTORY(UNIVERSAL_DRILLING, '_DEPZ=_ZDEP', '_PTOP=_RPLN');
PARAM(G81, OD, 'Отдельные отверстия', 1);
PARAM(G81L, OD, 'Ряды отверстий', 1);
PARAM(G81C, OD, 'Окружности отверстий', 1);

CYCLE(G84, 'Нарезание резьбы метчиком', Threading_Tap_Die);
COMMENT('Нарезание резьбы метчиком: подача - шаг резьбы, умноженный на число заходов и обороты шпинделя');
FEATURE(HOLE);
TRAJECTORY(UNIVERSAL_DRILLING, '_DEPZ=_ZDEP', '_PTOP=_RPLN');
PARAM(_RET, i, 'Отвод', 0);
value(G98, 98, 98);
value(G99, 99, 99);
PARAM(_RPLN, d, 'Плоскость R', 3);
PARAM(_ZDEP, O, 'Глубина резьбы', _FH);
PRINT('G%n G84 X%m Y%m Z%f R%f F%f', _RET, _FX, _FY, _FZ-_ZDEP, _FZ+_RPLN, _STEP*_NTHR*_SPIN);
PRINT_PNT('X%m Y%m', _FX, _FY);
PRINT_END('G80');

TABLE(TapPitch, 'Шаг метрической резьбы');
COLUMN_NAMES(D, P);
ROW(0, 1);
ROW(3, 0.5);
ROW(4, 0.7);
ROW(5, 0.8);
ROW(6, 1);
ROW(8, 1.25);
ROW(10, 1.5);
ROW(12, 1.75);
END_MACHINE_CYCLES
"""

import os
import sys


def main():
    # Fallback run: the frames written as intermediate code are passed on as
    # they are; the head and end templates already wrote the "%" lines.
    folder = os.getcwd()
    with open(os.path.join(folder, "input.tmp"), encoding="cp1251", errors="replace") as source:
        lines = [line.rstrip("\r\n") for line in source]
    with open(os.path.join(folder, "output.tmp"), "w", encoding="cp1251", errors="replace", newline="") as target:
        for line in lines:
            target.write(line + "\n")


if __name__ == "__main__":
    main()
