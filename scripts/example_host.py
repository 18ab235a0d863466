#!/usr/bin/env python3
"""The example run as a host drives it: kestrow-cli loads KestrowBridge, the
CSV-points data tool puts the Meuse samples on the map, the opgd form is
filled through its controls and run through the real worker, and the run's
status, notes and output links are printed from the panel.

    example_host.py KESTROW_CLI MEUSE_CSV
"""
import json
import subprocess
import sys


def walk(nodes):
    for node in nodes:
        yield node
        if node.get("k") != "popup":
            yield from walk(node.get("items", []))


def first(state, test):
    for node in walk(state["inspector"]["nodes"]):
        if test(node):
            return node
    raise SystemExit("example: the panel lacks a control it needs")


def with_id(state, ident):
    return first(state, lambda n: n.get("id") == ident)


def under(state, label):
    """The form column under a field label."""
    return first(state, lambda n: n.get("k") == "column" and n.get("items")
                 and n["items"][0].get("text") == label)


class Host:
    def __init__(self, cli):
        self.cli = subprocess.Popen([cli], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def send(self, request):
        self.cli.stdin.write(json.dumps(request) + "\n")
        self.cli.stdin.flush()
        reply = json.loads(self.cli.stdout.readline())
        if not reply.get("ok", False):
            raise SystemExit("example: " + json.dumps(reply.get("error", reply), ensure_ascii=False))
        return reply

    def act(self, node, value=None):
        request = {"op": "act", "action": node["action"]}
        if value is not None:
            request["value"] = value
        return self.send(request)

    def close(self):
        self.cli.stdin.close()
        self.cli.wait()


def main():
    cli, csv = sys.argv[1], sys.argv[2]
    host = Host(cli)
    state = host.send({"op": "tool", "tool": "data.csv-points"})
    state = host.act(first(state, lambda n: n.get("k") == "popup"), csv)
    state = host.act(with_id(state, "data:crs"), "EPSG:28992")
    state = host.act(with_id(state, "run"))
    print("data tool:", with_id(state, "status").get("text", ""))

    state = host.send({"op": "tool", "tool": "opgd"})
    layer = with_id(state, "param:layer")
    state = host.act(layer, layer["items"].index("meuse_points"))
    y = with_id(state, "param:y")
    state = host.act(y, y["items"].index("zinc"))
    for label, names in (("Continuous factors", ("dist", "elev", "om")),
                         ("Categorical factors", ("ffreq", "soil", "landuse"))):
        for name in names:
            column = under(state, label)
            box = next((n for n in walk([column]) if n.get("k") == "checkbox"
                        and (n.get("tip") or n.get("text")) == name), None)
            if box is None:
                print("(no %s among the %s)" % (name, label.lower()))
                continue
            state = host.act(box, True)
    state = host.act(with_id(state, "run"))
    if not state.get("run"):
        raise SystemExit("example: the run was not prepared: " + with_id(state, "status").get("text", ""))
    state = host.send({"op": "panel_run"})
    print("opgd:", with_id(state, "status").get("text", ""))
    for node in walk(state["inspector"]["nodes"]):
        if node.get("k") == "box" and node.get("style") == "results":
            for line in node["items"]:
                prefix = "  - " if line.get("style") in ("body", "link") else ""
                print(prefix + line.get("text", ""))
    host.close()


if __name__ == "__main__":
    main()
