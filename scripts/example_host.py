#!/usr/bin/env python3
"""The README's example as a host drives it: kestrow-cli loads KestrowBridge,
the import commands put the Meuse samples on the map, the opgd form is filled
through its controls and run through the real worker, the project is saved
under OUT_DIR, and the places of its results are printed with the "best" and
"factor" tables.

    example_host.py KESTROW_CLI MEUSE_CSV OUT_DIR

Every action id is taken from the latest reply. A failed reply, an alert or a
run that does not end well prints its message and ends the script with 1.
"""
import csv
import json
import os
import shutil
import subprocess
import sys

PROJECT = "meuse-opgd.kestrow"
Y = "zinc"
CONTINUOUS = ("dist", "elev", "om")
CATEGORICAL = ("ffreq", "soil", "landuse")


def fail(message):
    print("example: " + message, file=sys.stderr)
    sys.exit(1)


def walk(nodes):
    for node in nodes:
        yield node
        if node.get("k") != "popup":
            yield from walk(node.get("items", []))


def first(nodes, test, what):
    for node in walk(nodes):
        if test(node):
            return node
    fail("the panel has no " + what)


def panel(state):
    return state["inspector"]["nodes"]


def with_id(state, ident):
    return first(panel(state), lambda n: n.get("id") == ident, '"%s" control' % ident)


def status(state):
    for node in walk(panel(state)):
        if node.get("id") == "status":
            return node.get("text", "")
    return ""


def block(state, label):
    """The form column whose first item is the label."""
    return first(panel(state), lambda n: n.get("k") == "column" and n.get("items")
                 and n["items"][0].get("k") == "label" and n["items"][0].get("text") == label,
                 'block "%s"' % label)


def field_box(column, name):
    """The check box of a field: its title is the name, with any note on
    missing values after it in brackets."""
    return first([column], lambda n: n.get("k") == "checkbox"
                 and n.get("text", "").split(" (")[0] == name, 'box for "%s"' % name)


class Host:
    def __init__(self, cli):
        # Progress lines of kestrow-cli go straight on to standard error.
        self.cli = subprocess.Popen([cli], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def send(self, request):
        self.cli.stdin.write(json.dumps(request) + "\n")
        self.cli.stdin.flush()
        line = self.cli.stdout.readline()
        if not line:
            fail("kestrow-cli ended before it replied to " + request["op"])
        reply = json.loads(line)
        if not reply.get("ok", False):
            error = reply.get("error", {})
            fail('"%s" failed: %s' % (request["op"], error.get("text", json.dumps(reply, ensure_ascii=False))))
        for effect in reply.get("effects", []):
            alert = effect.get("alert")
            if alert and not alert.get("info"):
                fail("%s: %s" % (alert.get("title", ""), alert.get("text", "")))
        return reply

    def act(self, node, value=None):
        request = {"op": "act", "action": node["action"]}
        if value is not None:
            request["value"] = value
        return self.send(request)

    def choose(self, state, ident, item):
        popup = with_id(state, ident)
        if item not in popup["items"]:
            fail('"%s" offers no "%s"' % (ident, item))
        return self.act(popup, popup["items"].index(item))

    def close(self):
        self.cli.stdin.close()
        self.cli.wait()


def import_points(host, path):
    """Step 1: the CSV file through "add_data", its coordinate dialog answered
    with the columns the dialog proposes, the batch ended with "add_done"."""
    state = host.send({"op": "add_data", "paths": [path]})
    for entry in state["plan"]:
        dialog = entry.get("csv")
        if dialog is None:
            fail("an unexpected dialog for " + entry["path"])
        columns = dialog["columns"]
        host.send({"op": "add_csv", "path": entry["path"], "x": columns[dialog["x"]],
                   "y": columns[dialog["y"]], "crs": "EPSG:28992"})
    state = host.send({"op": "add_done"})
    chosen = [layer["name"] for layer in state["layers"] if layer.get("selected")]
    if not chosen:
        fail("no layer came in from " + path)
    return chosen[0]


def run_opgd(host, layer):
    """Step 2: the opgd form filled through "act" and run with "panel_run"."""
    state = host.send({"op": "tool", "tool": "opgd"})
    state = host.choose(state, "param:layer", layer)
    state = host.choose(state, "param:y", Y)
    for label, names in (("Continuous factors", CONTINUOUS), ("Categorical factors", CATEGORICAL)):
        for name in names:
            state = host.act(field_box(block(state, label), name), True)
    state = host.act(with_id(state, "run"))
    if not state.get("run"):
        fail("the run was not prepared: " + status(state))
    print("running opgd (progress on standard error)", file=sys.stderr)
    state = host.send({"op": "panel_run"})
    return state


def newest_run(state, bundle):
    for group in state["history"]:
        for run in group["runs"]:
            if run["folder"].startswith(bundle + os.sep):
                return run["folder"]
    fail("the history lists no run inside " + bundle)


def read_table(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def number(cell):
    try:
        return float(cell)
    except ValueError:
        return None


def print_table(rows):
    """Numbers to 4 significant digits and right-aligned, other cells as they are."""
    cells = [[c if number(c) is None else "%.4g" % number(c) for c in row] for row in rows]
    numeric = [all(number(r[i]) is not None for r in rows[1:]) for i in range(len(rows[0]))]
    widths = [max(len(r[i]) for r in cells) for i in range(len(cells[0]))]
    for row in cells:
        out = [c.rjust(w) if numeric[i] else c.ljust(w) for i, (c, w) in enumerate(zip(row, widths))]
        print("  " + "  ".join(out).rstrip())


def main():
    if len(sys.argv) != 4:
        fail("usage: example_host.py KESTROW_CLI MEUSE_CSV OUT_DIR")
    cli, data = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(sys.argv[3], exist_ok=True)
    # The library names saved folders with their links resolved.
    out = os.path.realpath(sys.argv[3])
    host = Host(cli)
    # The form's block titles are looked up in English.
    host.send({"op": "set_language", "lang": "en"})

    layer = import_points(host, data)
    state = run_opgd(host, layer)

    # Step 3: the project saved where the results are to be found; a bundle
    # of an earlier run there is replaced: the reply asks first ("ask"), and
    # the example, whose folder that is, answers with "replace".
    bundle = os.path.join(out, PROJECT)
    state = host.send({"op": "save_project_as", "path": bundle})
    if state.get("ask"):
        state = host.send({"op": "save_project_as", "path": bundle, "replace": True})
    if not state.get("saved"):
        fail("the project was not saved at " + bundle)
    folder = newest_run(state, bundle)
    with open(os.path.join(folder, "run.json"), encoding="utf-8") as f:
        record = json.load(f)
    if record.get("status") != "ok":
        fail("opgd ended %s: %s" % (record.get("status"), status(state)))

    # Step 4: every chart of the run as SVG beside the project.
    charts = os.path.join(out, "charts")
    shutil.rmtree(charts, ignore_errors=True)
    os.makedirs(charts)
    tables, svgs = {}, []
    for output in record.get("outputs", []):
        path = output.get("path")
        if not path:
            continue
        if output["type"] == "table":
            tables[output["id"]] = os.path.join(folder, path)
        elif output["type"] == "chart":
            reply = host.send({"op": "chart_svg", "path": os.path.join(folder, path)})
            svg = os.path.join(charts, output["id"] + ".svg")
            with open(svg, "w", encoding="utf-8") as f:
                f.write(reply["svg"])
            svgs.append(svg)
    host.close()

    print("opgd: " + status(state))
    print("project: " + bundle)
    print("run folder: " + folder)
    print("log: " + os.path.join(folder, "log.txt"))
    for name, path in tables.items():
        print("table %s: %s" % (name, path))
    for svg in svgs:
        print("chart: " + svg)
    for name, text in (("best", "the discretisation the search chose for each continuous factor, "
                                "qv the q it reached"),
                       ("factor", "the factor detector: qv is q, the share of the variance of %s that a "
                                  "factor's strata explain; sig is its p value" % Y)):
        if name not in tables:
            fail("the run has no %s table" % name)
        print()
        print("%s: %s" % (name, text))
        print_table(read_table(tables[name]))


if __name__ == "__main__":
    main()
