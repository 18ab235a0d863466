#!/usr/bin/env python3
"""Runs the README's command blocks as printed and checks what they answer.

    scripts/readme-commands.py BUILD   run every block that starts a program of the
                                       build tree (build/tools/...) on the build in
                                       BUILD, after the example has run there

The blocks run from a view of the checkout whose "build" is BUILD (so a build
tree elsewhere serves as well), with fresh settings folders and none of the
MORVEX_* variables set: a block must carry what it needs. The example's
results, which the blocks read, are made first with the example's own driver.
A block passes when it exits 0, every reply of the command-line host says
"ok": true, a "tools" request lists the shipped tools, a "tool" request gets a
form, and no catalogue key shows where a text belongs. Blocks that are known
to be wrong are checked too, and must fail: a check that lets them through
checks nothing.
"""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
# A catalogue key: module, area, words and six hexadecimal digits.
KEY = re.compile(r"\b[a-z]+\.[a-z]+\.[a-z0-9_]+\.[0-9a-f]{6}\b")
# Blocks the README once printed, which did not work as printed.
BROKEN = [
    # No tools and no texts in the build tree without the variables.
    "build/tools/kestrow-cli '{\"op\":\"set_language\",\"lang\":\"zh\"}' '{\"op\":\"tool\",\"tool\":\"opgd\"}'",
    "build/tools/kestrow-cli '{\"op\":\"start\"}' '{\"op\":\"licences\"}'",
    # A tools folder and a chart file that do not exist.
    "MORVEX_I18N=Resources/i18n MORVEX_TOOLS=/path/to/Tools "
    "MORVEX_WORKER=build/core/Sources/morvexworker/morvexworker build/tools/kestrow-cli "
    "'{\"op\":\"version\"}' '{\"op\":\"tools\"}' '{\"op\":\"chart_svg\",\"path\":\"chart.json\",\"lang\":\"zh\"}'",
]


def blocks(readme):
    """The indented code blocks, continuation lines joined, in README order."""
    found, current = [], []
    previous_blank = True
    for line in readme.splitlines() + [""]:
        if line.startswith("    ") and (current or previous_blank):
            current.append(line[4:])
        elif current:
            found.append("\n".join(current))
            current = []
        previous_blank = not line.strip()
    return found


def runs_a_build_program(block):
    words = block.replace("\\\n", " ").split()
    while words and re.match(r"^[A-Z_][A-Z0-9_]*=", words[0]):
        words.pop(0)
    return bool(words) and words[0].startswith("build/tools/")


def shipped_tools():
    return sorted(p.parent.name for p in (ROOT / "tools").glob("*/tool.json"))


def shown_texts(reply):
    """The texts of a reply a host shows: manifests (which name their texts by
    key), ids and action names left out."""
    if isinstance(reply, dict):
        for name, value in reply.items():
            if name not in ("tools", "manifest", "id", "action"):
                yield from shown_texts(value)
    elif isinstance(reply, list):
        for value in reply:
            yield from shown_texts(value)
    elif isinstance(reply, str):
        yield reply


def problems_of(block, out, status):
    problems = []
    shown = []
    if status != 0:
        problems.append(f"exits {status}")
    if "kestrow-cli" in block.split("'")[0]:
        for line in out.splitlines():
            try:
                reply = json.loads(line)
            except ValueError:
                problems.append(f"prints a line that is no reply: {line[:120]!r}")
                continue
            shown.extend(shown_texts(reply))
            if reply.get("ok") is not True:
                problems.append(f"a reply is not ok: {line[:200]}")
            if "tools" in reply and isinstance(reply["tools"], list):
                listed = sorted(t.get("id", "") for t in reply["tools"])
                if listed != shipped_tools():
                    problems.append(f"lists the tools {listed}, not the shipped {shipped_tools()}")
            if reply.get("problem"):
                problems.append(f"reports the problem {reply['problem']!r}")
            if "inspector" in reply and '"op":"tool"' in block and not reply["inspector"].get("nodes"):
                problems.append("shows a tool form without controls")
    else:
        shown.append(out)
    if "morvex-harness" in block and "status 0 MORVEX_OK" not in out:
        problems.append("the harness does not report status 0")
    for key in sorted({k for text in shown for k in KEY.findall(text)}):
        problems.append(f"shows the catalogue key {key} instead of its text")
    return problems


def view_of_checkout(scratch, build):
    """The checkout with BUILD as its build folder and the example's results in it."""
    view = scratch / "checkout"
    view.mkdir()
    for entry in ROOT.iterdir():
        if entry.name != "build":
            (view / entry.name).symlink_to(entry)
    (view / "build").mkdir()
    for entry in build.iterdir():
        if entry.name != "example":
            (view / "build" / entry.name).symlink_to(entry)
    return view


def environment(scratch):
    env = {k: v for k, v in os.environ.items() if not k.startswith("MORVEX_")}
    for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
        folder = scratch / name.lower()
        folder.mkdir(exist_ok=True)
        env[name] = str(folder)
    env["LANGUAGE"] = "en"
    return env


def run(block, view, env):
    done = subprocess.run(["bash", "-c", block], cwd=view, env=env, capture_output=True, text=True, timeout=600)
    return done.stdout, done.returncode


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = pathlib.Path(sys.argv[1]).resolve()
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    chosen = [b for b in blocks(readme) if runs_a_build_program(b)]
    failures = []
    if len(chosen) < 3:
        failures.append(f"the README has {len(chosen)} blocks that run a program of the build, not the three or more it had")
    with tempfile.TemporaryDirectory(prefix="kestrow-readme-") as name:
        scratch = pathlib.Path(name)
        view = view_of_checkout(scratch, build)
        env = environment(scratch)
        example = dict(env, MORVEX_TOOLS=str(ROOT / "tools"), MORVEX_I18N=str(ROOT / "Resources/i18n"),
                       MORVEX_WORKER=str(build / "core/Sources/morvexworker/morvexworker"))
        made = subprocess.run([sys.executable, str(ROOT / "scripts/example_host.py"), "build/tools/kestrow-cli",
                               "examples/data/meuse.csv", "build/example"], cwd=view, env=example,
                              capture_output=True, text=True, timeout=600)
        if made.returncode != 0:
            print(made.stdout + made.stderr, file=sys.stderr)
            failures.append("the example did not run, so the blocks that read its results cannot")
        for block in chosen:
            out, status = run(block, view, env)
            problems = problems_of(block, out, status)
            print(f"readme-commands: {'FAILED' if problems else 'ok'}: {block.splitlines()[0][:100]}")
            for p in problems:
                failures.append(f"{block.splitlines()[0][:100]}: {p}")
        for block in BROKEN:
            out, status = run(block, view, env)
            if not problems_of(block, out, status):
                failures.append(f"the check lets a block known to fail through: {block[:100]}")
    for f in failures:
        print(f"readme-commands: {f}", file=sys.stderr)
    if not failures:
        print(f"readme-commands: {len(chosen)} README blocks run as printed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
