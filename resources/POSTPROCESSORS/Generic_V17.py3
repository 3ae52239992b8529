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

CYCLE(G84, 'Tapping G84', Threading_Tap_Die);
FEATURE(HOLE);
TOOL(TAP);
TRAJECTORY(UNIVERSAL_DRILLING, '_DEPZ=_ZDEP', '_PTOP=_RPLN');
PARAM(_RPLN, d, 'R plane', 3);
PARAM(_ZDEP, O, 'Depth', 10);
PARAM(_FEED, d, 'Feed', 150);
END_MACHINE_CYCLES
"""

import os
import re
import sys

WORD = re.compile(r"([A-Z])(-?\d+(?:\.\d*)?)")


def convert(lines, dialect):
    """Numbers the blocks and keeps the words; dialect 1 writes L moves."""
    out = ["%"]
    path = []
    values = {"X": 0.0, "Y": 0.0, "Z": 0.0, "F": 0.0}
    number = 0
    for line in lines:
        text = line.strip()
        if not text:
            continue
        if text.startswith("("):
            out.append(text)
            continue
        # The frame number of the intermediate code tags the motions of
        # path.tmp, so that they go under the frame that made them.
        frame = re.match(r"^N(\d+)\s*", text)
        text = text[frame.end():] if frame else text
        words_text = text
        number += 10
        words = dict((m.group(1), float(m.group(2))) for m in WORD.finditer(text))
        for key in values:
            if key in words:
                values[key] = words[key]
        if dialect == 1:
            text = text.replace("G00", "L FMAX").replace("G01", "L")
        out.append("N%d %s" % (number, text))
        if frame and ("G00" in words_text or "G01" in words_text):
            kind = "G00" if "G00" in words_text else "G01"
            path.append("N%d %s X%.3f Y%.3f Z%.3f F%.1f" % (int(frame.group(1)), kind, values["X"], values["Y"], values["Z"], values["F"]))
    if not any(re.search(r"\bM30\b", line) for line in out):
        out.append("M30")
    out.append("%")
    return out, path


def main():
    dialect = 0
    if len(sys.argv) > 1:
        try:
            dialect = int(sys.argv[1])
        except ValueError:
            dialect = 0
    folder = os.getcwd()
    with open(os.path.join(folder, "input.tmp"), encoding="cp1251", errors="replace") as source:
        lines = source.read().splitlines()
    out, path = convert(lines, dialect)
    with open(os.path.join(folder, "output.tmp"), "w", encoding="cp1251", errors="replace", newline="") as target:
        target.write("\r\n".join(out) + "\r\n")
    with open(os.path.join(folder, "path.tmp"), "w", encoding="cp1251", errors="replace", newline="") as target:
        target.write("\r".join(path) + ("\r" if path else ""))
    print("%d blocks written" % len(out))


if __name__ == "__main__":
    main()
