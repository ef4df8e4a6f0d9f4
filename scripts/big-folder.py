#!/usr/bin/env python3
"""A folder of many plug-ins for timing a folder check, used by scripts/measure-folder big.

  big-folder.py make FIXTURES FOLDER N
      writes N copies of korvel's own test plug-ins into FOLDER, every format in turn (Gain, Synth
      and Keyed as .vst3 and .clap, Gain and Synth as .lv2), copy i named <Fixture><i>.<ext>. Each
      copy gets ids of its own, so that the folder check's shared-id check passes: the VST3 class
      ids' last word becomes i (in the code and in moduleinfo.json), the CLAP plug-in id's and the
      LV2 URI's last four characters become i (the same length, in every file of the plug-in).
  big-folder.py run KORVEL FOLDER TIMES JOURNAL ARGS...
      runs KORVEL check FOLDER ARGS... (its times noted in TIMES, its journal in JOURNAL) and prints
      one line of JSON: the wall time, the exit status and the parent's peak resident memory, read
      from /proc/<pid>/status (VmHWM, the parent alone, never its scenario children).
  big-folder.py floor TIMES PLACES
      prints the folder's floor in seconds from the noted times: the alone scenarios' summed time,
      plus the others' processor time over the places, plus each waiting scenario's time times its
      share over the places (the floor scripts/measure-floor measures against).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time

# (fixture file, its extension)
ROTATION = [
    ("Gain", ".vst3"), ("Gain", ".clap"), ("Gain", ".lv2"),
    ("Synth", ".vst3"), ("Synth", ".clap"), ("Synth", ".lv2"),
    ("Keyed", ".vst3"), ("Keyed", ".clap"),
]

VST3_UID = re.compile(rb"(KRVL.{8})\x00\x00\x00\x01", re.DOTALL)
VST3_UID_TEXT = re.compile(rb"(4B52564C[0-9A-F]{16})00000001")
CLAP_ID = re.compile(rb"dev\.korvel\.[a-z]+")
LV2_URI = re.compile(rb"https://korvel\.dev/plugins/[a-z]+")


def renumbered(match, i):
    text = match.group(0)
    return text[:-4] + b"%04d" % i


def patch(path, i, patterns):
    data = open(path, "rb").read()
    for pattern, replace in patterns:
        data = pattern.sub(lambda m: replace(m, i), data)
    with open(path, "wb") as out:
        out.write(data)


def make(fixtures, folder, n):
    os.makedirs(folder, exist_ok=True)
    vst3 = [(VST3_UID, lambda m, i: m.group(1) + i.to_bytes(4, "big")),
            (VST3_UID_TEXT, lambda m, i: m.group(1) + b"%08X" % i)]
    for i in range(1, n + 1):
        stem, ext = ROTATION[(i - 1) % len(ROTATION)]
        name = f"{stem}{i:04d}"
        source = os.path.join(fixtures, stem + ext)
        target = os.path.join(folder, name + ext)
        if ext == ".clap":
            shutil.copyfile(source, target)
            os.chmod(target, 0o755)
            patch(target, i, [(CLAP_ID, renumbered)])
        elif ext == ".vst3":
            shutil.copytree(source, target, symlinks=True)
            code = os.path.join(target, "Contents", "x86_64-linux")
            os.rename(os.path.join(code, stem + ".so"), os.path.join(code, name + ".so"))
            for root, _, files in os.walk(target):
                for f in files:
                    patch(os.path.join(root, f), i, vst3)
        else:
            shutil.copytree(source, target, symlinks=True)
            for root, _, files in os.walk(target):
                for f in files:
                    patch(os.path.join(root, f), i, [(LV2_URI, renumbered)])


def peak_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def run(korvel, folder, times, journal, args):
    env = dict(os.environ, KORVEL_VERIFY_TIMES=times)
    start = time.monotonic()
    with open(os.devnull, "w") as quiet:
        child = subprocess.Popen([korvel, "check", folder, "--json", journal, *args], env=env, stdout=quiet,
                                 stderr=subprocess.STDOUT)
        peak = 0
        # VmHWM only grows; its last reading before the parent ends is its peak.
        while child.poll() is None:
            kb = peak_kb(child.pid)
            if kb:
                peak = max(peak, kb)
            time.sleep(0.1)
    wall = time.monotonic() - start
    print(json.dumps({"wall": round(wall, 2), "status": child.returncode, "peak_kb": peak}))


def floor(times, places):
    rows = [json.loads(line) for line in open(times)]
    alone = sum(r["seconds"] for r in rows if r["alone"])
    cpu = sum(r["cpu"] for r in rows if not r["alone"] and r["share"] >= 1)
    waited = sum(r["seconds"] * r["share"] for r in rows if not r["alone"] and r["share"] < 1)
    print(f"{alone + cpu / places + waited / places:.2f} {len(rows)}")


if __name__ == "__main__":
    what, *rest = sys.argv[1:]
    if what == "make":
        make(rest[0], rest[1], int(rest[2]))
    elif what == "run":
        run(rest[0], rest[1], rest[2], rest[3], rest[4:])
    elif what == "floor":
        floor(rest[0], int(rest[1]))
    else:
        sys.exit(f"big-folder.py: no command {what}")
