"""The process-planning export script merges the plan's frames into an
existing XML file: operation names with XML's special characters stay text.

    python3 check_export_script.py <export script> <work folder>
"""
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

script, folder = sys.argv[1], sys.argv[2]
shutil.rmtree(folder, ignore_errors=True)
os.makedirs(folder)

names = ['Карман <1> & паз', 'Фаска "А"', "Уступ 'Б' \"В\"", 'Плита']
frames = ['<?xml version="1.0" encoding="windows-1251"?>', "<machining>"]
for name in names:
    frames += ['<operation name="%s"/>' % name, '<tool position="1"/>', '<mode spindle="1000" feed="100.000"/>']
frames.append("</machining>")


def write(name, lines):
    with open(os.path.join(folder, name), "w", encoding="cp1251", newline="") as target:
        target.write("\r\n".join(lines) + "\r\n")


# Into a document with a machining part and into one without.
for existing in (['<?xml version="1.0" encoding="windows-1251"?>', "<root>", "<machining>", "</machining>", "</root>"],
                 ['<?xml version="1.0" encoding="windows-1251"?>', "<root/>"]):
    write("input.tmp", frames)
    write("output.tmp", existing)
    done = subprocess.run([sys.executable, script, folder], timeout=60)
    if done.returncode != 0:
        sys.exit("the script ended with status %d" % done.returncode)
    with open(os.path.join(folder, "output.tmp"), "rb") as source:
        root = ElementTree.fromstring(source.read())
    found = [element.get("name") for element in root.iter("operation")]
    if found != names:
        sys.exit("names read back %r, written %r" % (found, names))
    with open(os.path.join(folder, "path.tmp"), encoding="cp1251") as source:
        if source.read().split() != ["UpdateXML", "Copy3Dmodel", "CreateAllSketches", "CopyProgram"]:
            sys.exit("unexpected directives")
print("merged XML is well formed; names kept")
