# VERSION 18
# USE_PYTHON 1
# FILE_EXTENSION xml
# CODING_CHAR CP1251
#
# Export of the machining plan to the process-planning system. In export mode
# only the frames below write lines: the part, each operation with its tool
# and its modes. Written straight into a new XML file they make the document
# set's XML; for an existing XML file the script below merges them into it.
#
# The script is started with the work folder of the setup. It reads the frame
# lines from "input.tmp" and the XML file to update from "output.tmp",
# leaves the updated XML in "output.tmp" and writes its directives into
# "path.tmp": UpdateXML, Copy3Dmodel, CreateAllSketches, CopyProgram.

MACHINE_CYCLES = r"""
BEGIN_MACHINE_CYCLES
ALPHABET(N, G, X, Y, Z, F, S, T, M);
FORMAT(number=0, format_number=N%1f, %m=%1.3m, %n=%1.0n, %f=%1.3f);

CODE(Head);
PRINT('<?xml version="1.0" encoding="windows-1251"?>');
PRINT('<machining>');
CODE(NameOper);
PRINT('<operation name="%T"/>', _sNAMEOPER);
CODE(T);
PRINT('<tool position="%n"/>', _T);
CODE(S);
PRINT('<mode spindle="%n"/>', _S);
CODE(F);
PRINT('<mode feed="%m"/>', _F);
CODE(SF);
PRINT('<mode spindle="%n" feed="%m"/>', _S, _F);
CODE(M30);
PRINT('</machining>');
END_MACHINE_CYCLES
"""

import os
import re
import sys
from xml.sax.saxutils import quoteattr

DIRECTIVES = "UpdateXML\nCopy3Dmodel\nCreateAllSketches\nCopyProgram\n"


def read_lines(path):
    with open(path, encoding="cp1251", errors="replace") as source:
        return [line.rstrip("\r\n") for line in source]


# An operation's line as the frames write it: the name stands between the
# quotes as it is, so "<", "&" or a quote of the name would break the XML.
OPERATION_LINE = re.compile(r'^(\s*<operation name=)"(.*)"(\s*/>\s*)$')


def escape_operation_name(line):
    match = OPERATION_LINE.match(line)
    if not match:
        return line
    return match.group(1) + quoteattr(match.group(2)) + match.group(3)


def main():
    folder = sys.argv[-1] if len(sys.argv) > 1 and os.path.isdir(sys.argv[-1]) else os.getcwd()
    frames = [line for line in read_lines(os.path.join(folder, "input.tmp")) if line.strip()]
    # The machining part of the new frames, without the XML declaration.
    start = next((i for i, line in enumerate(frames) if line.strip().startswith("<machining")), None)
    if start is None:
        return 1
    # Merged frames are marked as coming from the plan.
    machining = "\n".join(escape_operation_name(line) for line in frames[start:])
    machining = machining.replace("<machining>", '<machining source="plan">', 1)
    xml = "\n".join(read_lines(os.path.join(folder, "output.tmp")))
    pattern = re.compile(r"<machining[ >].*?</machining>", re.S)
    if pattern.search(xml):
        xml = pattern.sub(lambda _: machining, xml, count=1)
    elif "</" in xml:
        # Into the document's root, before its closing tag.
        end = xml.rfind("</")
        xml = xml[:end] + machining + "\n" + xml[end:]
    else:
        xml = '<?xml version="1.0" encoding="windows-1251"?>\n' + machining
    with open(os.path.join(folder, "output.tmp"), "w", encoding="cp1251", errors="replace", newline="") as target:
        target.write(xml.replace("\n", "\r\n") + "\r\n")
    with open(os.path.join(folder, "path.tmp"), "w", encoding="cp1251", newline="") as target:
        target.write(DIRECTIVES)
    return 0


if __name__ == "__main__":
    sys.exit(main())
