#!/usr/bin/env python3
"""The frames a saved document keeps are what opening it gives, and only while
nothing they were computed from has changed.

   check_stored_frames.py <zavek> <zlevel.job> <out folder>

The example Z-level job computes the plate's plan, writes its NC program and
saves the part. Then the part is opened again and the program written once
more, from three copies of the document:
  - as saved: the program is byte for byte the one computed before saving;
  - with one stored move shifted by 1 mm in X: the program shows the shift
    (the stored frames are what opening takes, not a new computation);
  - with that shift and one plan value changed as well (a value the frames
    do not depend on, so a new computation gives the first program again):
    the program is the first one (a changed input makes the plan compute);
  - with that shift and the part's body changed (its side at x = 100 moved
    to 100.5, away from the pocket the operation clears): the first program
    again (the part is an input too).
"""
import os
import shutil
import sqlite3
import struct
import subprocess
import sys

zavek, zlevel_job, out = sys.argv[1:4]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)


def run(name, text):
    path = os.path.join(out, name + ".job")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    r = subprocess.run([zavek, "--batch", "--out", out, path], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"{name}: zavek ended with {r.returncode}\n{r.stdout}\n{r.stderr}")
    return r.stdout


with open(zlevel_job, encoding="utf-8") as f:
    job = f.read()
# The job up to the saved part.
end = job.index("save ${OUT}/plate.m3d\n") + len("save ${OUT}/plate.m3d\n")
run("compute", job[:end] + "close\n")
with open(os.path.join(out, "plate.nc"), "rb") as f:
    computed = f.read()


def key_of(blob):
    return bytes(blob).decode("utf-16-le")


def value_row(db, key, name):
    for item, record, k in db.execute("select item, record, key from storage_records"):
        if key_of(k) == key:
            for ord_, n in db.execute(
                    "select ord, name from storage_values where item=? and record=?", (item, record)):
                if key_of(n) == name:
                    return item, record, ord_
    sys.exit(f"the saved part has no value {name} in {key}")


def shift_a_move(path):
    """X of the fifth straight move in the stored frames of the first
    operation + 1 mm; returns the new X."""
    db = sqlite3.connect(path)
    item, record, ord_ = value_row(db, "Zavek.MILL.Path.0", "frames")
    (text,) = db.execute("select text from storage_values where item=? and record=? and ord=?",
                         (item, record, ord_)).fetchone()
    data = bytearray.fromhex(key_of(text))
    at = 4 + 8
    for _ in range(2):  # the NC state before and after
        at += 7 * 8 + 3 * 4 + 3
        for _ in range(3):
            (n,) = struct.unpack_from("<I", data, at)
            at += 4 + n
    at += 5 * 8 + 2 * 4 + 1
    (count,) = struct.unpack_from("<I", data, at)
    at += 4
    lines = 0
    for _ in range(count):
        tag = data[at]
        x2 = at + 1 + 5 * 8
        at += 1 + 10 * 8 + 3 * 4 + 3 + 1
        if tag == 1:
            lines += 1
            if lines == 5:
                (x,) = struct.unpack_from("<d", data, x2)
                struct.pack_into("<d", data, x2, x + 1.0)
                db.execute("update storage_values set text=? where item=? and record=? and ord=?",
                           (data.hex().encode("utf-16-le"), item, record, ord_))
                db.commit()
                return x + 1.0
            at += 1
        elif tag == 2:
            at += 1 + 4 + 13 * 8 + 1
        elif tag in (7, 12):
            at += 8
        elif tag == 8:
            at += 16
        elif tag == 16:
            (n,) = struct.unpack_from("<I", data, at)
            at += 4 + 2 * n
    sys.exit("the stored frames have fewer than five straight moves")


def change_plan_value(path):
    db = sqlite3.connect(path)
    item, record, ord_ = value_row(db, "Zavek.MILL.PLAN", "HighDateTime")
    db.execute("update storage_values set integer=integer+1 where item=? and record=? and ord=?",
               (item, record, ord_))
    db.commit()


def move_a_side(path):
    db = sqlite3.connect(path)
    (brep,) = db.execute("select brep from bodies").fetchone()
    at, moved = struct.pack("<d", 100.0), struct.pack("<d", 100.5)
    if at not in bytes(brep):
        sys.exit("the plate's body has no coordinate 100")
    # Without its check value the host reads the changed bytes as they are.
    db.execute("update bodies set brep=?, brep_check=NULL", (bytes(brep).replace(at, moved),))
    db.commit()


saved = os.path.join(out, "plate.m3d")
shifted = os.path.join(out, "shifted.m3d")
changed = os.path.join(out, "changed.m3d")
shutil.copy(saved, shifted)
x = shift_a_move(shifted)
shutil.copy(shifted, changed)
change_plan_value(changed)
body = os.path.join(out, "body.m3d")
shutil.copy(shifted, body)
move_a_side(body)


def reopened(part):
    name = os.path.splitext(os.path.basename(part))[0]
    run("open_" + name, f"open {part}\naddin load\n"
        "panel press \" Сохранить в файл... \"\npanel ok\n"
        f"file ${{OUT}}/{name}-again.nc\ncommand 10\nclose nosave\n")
    with open(os.path.join(out, name + "-again.nc"), "rb") as f:
        return f.read()


failures = []
if reopened(saved) != computed:
    failures.append("the program of the part as saved differs from the one computed before saving")
again = reopened(shifted)
if again == computed:
    failures.append("the shifted stored move did not reach the program: the plan was computed, not taken")
elif f"X{x:.3f}".rstrip("0").rstrip(".") not in again.decode("cp1251"):
    failures.append(f"the program of the shifted frames has no move to X{x:.3f}")
if reopened(changed) != computed:
    failures.append("with a plan value changed the stored frames were taken all the same")
if reopened(body) != computed:
    failures.append("with the part's body changed the stored frames were taken all the same")
if failures:
    sys.exit("\n".join(failures))
print("stored frames: taken as saved, refused once an input changed")
