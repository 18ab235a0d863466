#!/usr/bin/env python3
"""The outside components the programs link or ship, with their licences.

    scripts/third-party.py --write   rewrite docs/THIRD_PARTY.md and licenses/
                                      from the installed Debian packages
    scripts/third-party.py --check   exit 1 when a version in docs/THIRD_PARTY.md
                                      differs from the installed package, or a
                                      licence file is missing

A component's licence file holds its Debian package's copyright file as Debian
ships it. The version is the package's upstream version: no epoch, no Debian
revision, no repacking tag.
"""
import argparse
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LIST = ROOT / "docs" / "THIRD_PARTY.md"
LICENSES = ROOT / "licenses"

# component, Debian package (None: not a package), licence, source, used by
COMPONENTS = [
    ("GDAL", "libgdal-dev", "MIT", "https://gdal.org", "KestrowBridge"),
    ("PROJ", "libproj-dev", "MIT", "https://proj.org", "KestrowBridge"),
    ("GEOS", "libgeos-dev", "LGPL-2.1-or-later", "https://libgeos.org", "KestrowBridge, through GDAL"),
    ("SQLite", "libsqlite3-dev", "public domain", "https://sqlite.org", "KestrowBridge, through GDAL and PROJ"),
    ("json-c", "libjson-c-dev", "MIT", "https://github.com/json-c/json-c", "KestrowBridge, through GDAL"),
    ("ICU", "libicu-dev", "MIT (the Unicode ICU licence)", "https://icu.unicode.org", "KestrowBridge"),
    ("OpenSSL", "libssl-dev", "Apache-2.0", "https://www.openssl.org", "KestrowBridge"),
    ("nlohmann-json", "nlohmann-json3-dev", "MIT", "https://github.com/nlohmann/json", "KestrowBridge"),
    ("pugixml", "libpugixml-dev", "MIT", "https://pugixml.org", "KestrowBridge"),
    ("zlib", "zlib1g-dev", "Zlib", "https://zlib.net", "KestrowBridge"),
    ("libpng", "libpng-dev", "libpng-2.0", "http://www.libpng.org/pub/png/libpng.html", "KestrowBridge"),
    ("libRmath", "r-mathlib", "GPL-2.0-or-later", "https://www.r-project.org", "morvexworker"),
    ("GoogleTest", "libgtest-dev", "BSD-3-Clause", "https://github.com/google/googletest", "the test programs"),
    ("GoogleBenchmark", "libbenchmark-dev", "Apache-2.0", "https://github.com/google/benchmark", "the benchmarks"),
    ("ColorBrewer", None, "Apache-style ColorBrewer licence 1.1", "https://colorbrewer2.org",
     "the chart and map palettes"),
]
# Not a Debian package: the palette data were taken from ColorBrewer 2.0.
FIXED_VERSIONS = {"ColorBrewer": "2.0"}


def upstream(version):
    version = version.split(":", 1)[-1]
    if "-" in version:
        version = version.rsplit("-", 1)[0]
    return re.sub(r"[+.~]dfsg.*$", "", version)


def installed(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout:
        return None
    return upstream(out.stdout)


def version_of(name, package):
    return FIXED_VERSIONS[name] if package is None else installed(package)


def listed_versions():
    versions = {}
    for line in LIST.read_text(encoding="utf-8").splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if line.startswith("|") and len(cells) >= 4 and cells[0] not in ("Component",) and set(cells[0]) != {"-"}:
            versions[cells[0]] = cells[1]
    return versions


def write():
    rows = []
    for name, package, licence, source, used in COMPONENTS:
        version = version_of(name, package)
        if version is None:
            sys.exit(f"third-party: {package} is not installed (scripts/install-deps.sh installs it)")
        where = f"{source} (Debian package {package}); used by {used}" if package else f"{source}; used by {used}"
        rows.append(f"| {name} | {version} | {licence} | {where} |")
        if package:
            copyright_file = pathlib.Path("/usr/share/doc") / package / "copyright"
            (LICENSES / f"{name}.txt").write_bytes(copyright_file.read_bytes())
    LIST.parent.mkdir(exist_ok=True)
    LIST.write_text(
        "<!-- Written by scripts/third-party.py --write from the installed Debian packages;\n"
        "     scripts/third-party.py --check (a test) fails when they drift apart. -->\n"
        "# Third-party software\n\n"
        "Kestrow is licensed under the GNU General Public License version 3 (LICENSE). It links or ships\n"
        "the components below; the folder licenses holds each one's licence as its Debian package gives it.\n\n"
        "| Component | Version | Licence | Source |\n"
        "|---|---|---|---|\n" + "\n".join(rows) + "\n",
        encoding="utf-8")


def check():
    problems = []
    listed = listed_versions()
    for name, package, _, _, _ in COMPONENTS:
        want = version_of(name, package)
        if name not in listed:
            problems.append(f"{name} is missing from docs/THIRD_PARTY.md")
        elif want is None:
            problems.append(f"{name}: package {package} is not installed")
        elif listed[name] != want:
            problems.append(f"{name}: docs/THIRD_PARTY.md says {listed[name]}, {package} is {want}")
        if not (LICENSES / f"{name}.txt").is_file():
            problems.append(f"licenses/{name}.txt is missing")
    extra = sorted(set(listed) - {c[0] for c in COMPONENTS})
    problems += [f"{name} in docs/THIRD_PARTY.md is no known component" for name in extra]
    for p in problems:
        print(f"third-party: {p}", file=sys.stderr)
    if problems:
        print("third-party: run scripts/third-party.py --write and commit the result", file=sys.stderr)
        return 1
    print(f"third-party: {len(COMPONENTS)} components match the installed packages")
    return 0


def main():
    parser = argparse.ArgumentParser()
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--write", action="store_true")
    group.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if args.write:
        write()
        return 0
    return check()


if __name__ == "__main__":
    sys.exit(main())
