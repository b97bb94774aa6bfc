#!/usr/bin/python3
"""The other programs that read and write credentials.yaml, as far as a test
can have them: PyYAML (YAML 1.1), ruamel.yaml (YAML 1.2) and js-yaml (YAML 1.2,
through yaml_peers.js).

  yaml_peers.py write PEER STYLE FILE     writes the table of values as PEER does
  yaml_peers.py check BEFORE AFTER EDIT   every peer reads both files; AFTER must
                                          read as BEFORE with EDIT made, value
                                          for value and type for type

EDIT is "forget:ADDRESS:ROBOT" or "remove:ADDRESS". Exit status 0 when all
agree, 1 with the differences on standard output, 3 when a peer is missing.
"""

import datetime
import io
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NODE_PATH = "/usr/share/nodejs"

# Strings that a reader resolves as something else unless they are quoted.
LOOKALIKES = [
    "0123", "0x1F", "0o17", "12:30:00", "190:20:30", "2024-01-01", "2024-07-01T10:00:00.000Z",
    "2024-07-01 10:00:00", "True", "true", "FALSE", "no", "No", "on", "Off", "yes", "y", "n", "1e3",
    "3.0", "-1.5", ".inf", "-.inf", ".nan", "~", "null", "Null", "", "007", "1_000", "+12", "0b101",
    "<<", "=", "12345678", "- x", "a: b", "#x", "@at", "`tick", "!bang", "&amp", "*star", "%pct",
    "{x}", "[y]", " lead", "trail ", "multi\nline", "tab\there", "Zürich €", "'q'", '"d"',
]


def table():
    """The document every peer writes: two workspaces whose members hold the
    lookalike strings, and members of other types beside them."""
    vaults = {"v%02d" % i: text for i, text in enumerate(LOOKALIKES)}
    vaults["<<"] = "="
    vaults["="] = "<<"
    typed = {
        "int": 42, "negative": -7, "large": 12345678901234, "float": 3.5, "true": True,
        "false": False, "none": None, "list": [1, "1", 2.5, None, True], "map": {"a": 1, "b": "1"},
        "empty_list": [], "empty_map": {},
    }
    shared = ["s1", "0123", 5]
    return {
        "top_level": "kept",
        "typed": typed,
        "credentials": {
            "acme.halvik.app": {
                "identity": "demo@acme.example",
                "password": "12345678",
                "connected_at": "2024-07-01T10:00:00.000Z",
                "robots": ["007", "rb-1", "0x1F", "True", "1e3", "2024-01-01"],
                "vaults": vaults,
                "runner_only": {"lookalikes": list(LOOKALIKES), "typed": typed, "shared": shared},
            },
            "globex.halvik.app": {
                "identity": "ops@globex.example",
                "password": "Z2xvYmV4LTIwMjQ=",
                "connected_at": "2024-07-01T10:00:00.000Z",
                "robots": ["gx-01", "no"],
                "vaults": {"on": "off", "3.0": "1e3"},
                "also_shared": shared,
            },
            "0123": {"identity": "i@x.example", "password": "0123", "robots": ["12:30:00"]},
        },
    }


def python_table():
    """The table with what only Python writes: dates and times as such."""
    data = table()
    data["typed"] = dict(data["typed"])
    data["typed"]["date"] = datetime.date(2024, 1, 1)
    data["typed"]["when"] = datetime.datetime(2024, 7, 1, 10, 0, 0)
    return data


def pyyaml_write(style, out):
    import yaml
    options = {
        "block": {"default_flow_style": False},
        "flow": {"default_flow_style": True},
        "double": {"default_flow_style": False, "default_style": '"'},
        "single": {"default_flow_style": False, "default_style": "'"},
    }[style]
    yaml.dump(python_table(), out, allow_unicode=True, sort_keys=False, **options)


def ruamel_write(style, out):
    from ruamel.yaml import YAML
    from ruamel.yaml.scalarstring import DoubleQuotedScalarString
    yaml = YAML(typ="rt")
    data = python_table()
    if style == "flow":
        yaml.default_flow_style = True
    elif style == "double":
        # Every string value double-quoted, as an editor that quotes would.
        def quote(node):
            if isinstance(node, dict):
                return {k: quote(v) for k, v in node.items()}
            if isinstance(node, list):
                return [quote(v) for v in node]
            if isinstance(node, str):
                return DoubleQuotedScalarString(node)
            return node
        data = quote(data)
    yaml.allow_unicode = True
    yaml.dump(data, out)


def pyyaml_read(path):
    import yaml
    with open(path, encoding="utf-8") as f:
        return yaml.safe_load(f)


def ruamel_read(path):
    from ruamel.yaml import YAML
    with open(path, encoding="utf-8") as f:
        return YAML(typ="safe", pure=True).load(f)


def node(*args, given=""):
    env = dict(os.environ, NODE_PATH=NODE_PATH)
    return subprocess.run(["node", os.path.join(HERE, "yaml_peers.js"), *args], env=env,
                          input=given, capture_output=True, text=True)


def edited(data, edit):
    kind, _, rest = edit.partition(":")
    credentials = data["credentials"]
    if kind == "remove":
        del credentials[rest]
    else:
        address, _, robot = rest.partition(":")
        credentials[address]["robots"] = [r for r in credentials[address]["robots"] if r != robot]
    return data


def differences(before, after, where="$"):
    if type(before) is not type(after):
        return ["%s: %r (%s) became %r (%s)" % (where, before, type(before).__name__, after,
                                                type(after).__name__)]
    if isinstance(before, dict):
        out = []
        for key in before.keys() | after.keys():
            if key not in after:
                out.append("%s: %r is gone" % (where, key))
            elif key not in before:
                out.append("%s: %r came in" % (where, key))
            else:
                out += differences(before[key], after[key], "%s.%s" % (where, key))
        return out
    if isinstance(before, list):
        if len(before) != len(after):
            return ["%s: %d elements became %d" % (where, len(before), len(after))]
        out = []
        for i, (a, b) in enumerate(zip(before, after)):
            out += differences(a, b, "%s[%d]" % (where, i))
        return out
    return [] if before == after else ["%s: %r became %r" % (where, before, after)]


def check(before_path, after_path, edit):
    problems = []
    for name, read in (("PyYAML", pyyaml_read), ("ruamel.yaml", ruamel_read)):
        try:
            before = read(before_path)
        except Exception as e:  # the peer's own file: a fault of the test
            problems.append("%s cannot read the file it was given: %s" % (name, e))
            continue
        try:
            after = read(after_path)
        except Exception as e:
            problems.append("%s refuses the rewritten file: %s" % (name, e))
            continue
        problems += ["%s: %s" % (name, d) for d in differences(edited(before, edit), after)]
    result = node("check", before_path, after_path, edit)
    if result.returncode != 0:
        problems.append("js-yaml: " + (result.stdout + result.stderr).strip())
    return problems


def missing():
    gone = []
    for module, package in (("yaml", "python3-yaml"), ("ruamel.yaml", "python3-ruamel.yaml")):
        try:
            __import__(module)
        except ImportError:
            gone.append(package)
    if node("probe").returncode != 0:
        gone.append("node-js-yaml")
    return gone


def main(argv):
    gone = missing()
    if gone:
        print("missing: " + " ".join(gone))
        return 3
    if argv[1] == "write":
        peer, style, path = argv[2:5]
        if peer == "jsyaml":
            # The same table, handed over as JSON.
            result = node("write", style, path, given=json.dumps(table()))
            sys.stdout.write(result.stdout + result.stderr)
            return result.returncode
        buffer = io.StringIO()
        {"pyyaml": pyyaml_write, "ruamel": ruamel_write}[peer](style, buffer)
        with open(path, "w", encoding="utf-8") as f:
            f.write(buffer.getvalue())
        return 0
    if argv[1] == "check":
        problems = check(*argv[2:5])
        print("\n".join(problems))
        return 1 if problems else 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
