#!/usr/bin/env python3
"""The outside components the programs link or ship, with their licences.

    scripts/third-party.py --write PROGRAM...  rewrite docs/THIRD_PARTY.md and licenses/
                                                from the installed Debian packages and
                                                the shared libraries the programs load
    scripts/third-party.py --check PROGRAM...  exit 1 when docs/THIRD_PARTY.md or a file
                                                in licenses/ differs from what --write
                                                would write
    scripts/third-party.py --self-test         check the choice of a copyright file's
                                                paragraph on copyright files made for it

PROGRAM: each shipped program and library of a build (libKestrowBridge.so,
morvexworker, cpuprobe, kestrow-cli). How a component reaches them is what
`readelf -d` (the libraries a program names) and `ldd` (every library it loads)
say: "linked by" a program that names one of its libraries, "through GDAL"
(or another listed library) when only a library it loads names it.

A library's licence is the one its copyright file gives the library's own
source folder (libmariadb3 is built from libmariadb/* of the MariaDB source,
which is LGPL while the rest is GPL), else the one of "Files: *". A
component's licence file holds its Debian package's copyright file as Debian
ships it; the common licence texts those files refer to in
/usr/share/common-licenses are shipped beside them, so that a copy moved to
another machine carries the texts, not pointers. The version is the package's
upstream version: no epoch, no Debian revision, no repacking tag.
"""
import argparse
import functools
import os
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LIST = ROOT / "docs" / "THIRD_PARTY.md"
LICENSES = ROOT / "licenses"
# GDAL's own dependencies keep their copyright files in a sub-folder, so that
# the licence window lists the components the programs use themselves.
THROUGH = LICENSES / "through-gdal"
COMMON = pathlib.Path("/usr/share/common-licenses")
REFERENCE = re.compile(r"/usr/share/common-licenses/([A-Za-z0-9][A-Za-z0-9.+-]*[A-Za-z0-9+])")

# component, Debian package (None: not a package), licence, source, the
# file names of its shared libraries (none: nothing the programs load), and
# how it reaches the product when no program loads it.
COMPONENTS = [
    ("GDAL", "libgdal-dev", "MIT", "https://gdal.org", ["libgdal.so"], None),
    ("PROJ", "libproj-dev", "MIT", "https://proj.org", ["libproj.so"], None),
    ("GEOS", "libgeos-dev", "LGPL-2.1-or-later", "https://libgeos.org", ["libgeos.so", "libgeos_c.so"], None),
    ("SQLite", "libsqlite3-dev", "public domain", "https://sqlite.org", ["libsqlite3.so"], None),
    ("json-c", "libjson-c-dev", "MIT", "https://github.com/json-c/json-c", ["libjson-c.so"], None),
    ("ICU", "libicu-dev", "MIT (the Unicode ICU licence)", "https://icu.unicode.org",
     ["libicuuc.so", "libicui18n.so", "libicudata.so"], None),
    ("OpenSSL", "libssl-dev", "Apache-2.0", "https://www.openssl.org", ["libcrypto.so", "libssl.so"], None),
    ("nlohmann-json", "nlohmann-json3-dev", "MIT", "https://github.com/nlohmann/json", [],
     "compiled into KestrowBridge (a header-only library)"),
    ("pugixml", "libpugixml-dev", "MIT", "https://pugixml.org", ["libpugixml.so"], None),
    ("zlib", "zlib1g-dev", "Zlib", "https://zlib.net", ["libz.so"], None),
    ("libpng", "libpng-dev", "libpng-2.0", "http://www.libpng.org/pub/png/libpng.html", ["libpng16.so"], None),
    ("libRmath", "r-mathlib", "GPL-2.0-or-later", "https://www.r-project.org", [],
     "linked into morvexworker (its static library)"),
    ("ColorBrewer", None, "Apache-style ColorBrewer licence 1.1", "https://colorbrewer2.org", [],
     "the chart and map palettes, compiled into KestrowBridge"),
]
# Not a Debian package: the palette data were taken from ColorBrewer 2.0.
FIXED_VERSIONS = {"ColorBrewer": "2.0"}

# The data the example, the tutorials and the tests ship: data set, the R
# package it comes from, licence, and who made it.
DATA = [
    ("Meuse samples and grid", "R package sp 1.6-0", "GPL-2.0-or-later",
     "the meuse and meuse.grid data sets of R's sp package (Edzer Pebesma, Roger Bivand and others); field data "
     "collected by Ruud van Rijn and Mathieu Rikken (M. G. J. Rikken and R. P. G. van Rijn, 1993, Soil pollution "
     "with heavy metals, Utrecht University; P. A. Burrough and R. A. McDonnell, 1998, Principles of Geographical "
     "Information Systems); in examples/data, every tutorial and the tests"),
    ("North Carolina counties", "R package sf 1.0-9", "GPL-2.0 or MIT",
     "nc.gpkg of R's sf package (Edzer Pebesma and others), the counties of the nc.sids data with the sudden "
     "infant deaths of 1974-78 and 1979-84 (N. Cressie and T. R. C. Read, 1985; N. Cressie, 1993, Statistics for "
     "Spatial Data); in the tests only"),
]

# The C and C++ runtime every program of the system loads: Debian package,
# what it is, its licence, and its shared libraries.
RUNTIME_COMPONENTS = [
    ("libc6", "the GNU C library", "LGPL-2.1-or-later", ["libc.so", "libm.so"]),
    ("libgcc-s1", "the GCC support library", "GPL-3.0-or-later with the GCC Runtime Library Exception",
     ["libgcc_s.so"]),
    ("libstdc++6", "the GNU C++ library", "GPL-3.0-or-later with the GCC Runtime Library Exception",
     ["libstdc++.so"]),
]
RUNTIME = {package for package, *_ in RUNTIME_COMPONENTS}
PROGRAM_NAMES = {"libKestrowBridge.so": "KestrowBridge"}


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


def copyright_of(package):
    return pathlib.Path("/usr/share/doc") / package / "copyright"


def library_folder(package):
    """The source folder a library package is built from, by its name: libmariadb3 -> libmariadb."""
    return re.sub(r"[-.0-9]+$", "", package)


def dep5_paragraphs(text):
    """(file patterns, licence) of each paragraph of a machine-readable copyright file."""
    out = []
    for paragraph in re.split(r"\n\s*\n", text):
        files = re.search(r"^Files:((?:.*)(?:\n[ \t]+.*)*)", paragraph, re.M)
        licence = re.search(r"^License:\s*(\S.*)$", paragraph, re.M)
        if files and licence:
            out.append((files.group(1).split(), licence.group(1).strip()))
    return out


def licence_of(package, text):
    """The licence of the paragraph whose files are the library's: the one of its
    own source folder ("Files: libmariadb/*") where the source package holds
    several, else the one of "Files: *"."""
    paragraphs = dep5_paragraphs(text)
    own = library_folder(package) + "/*"
    for patterns, licence in paragraphs:
        if own in patterns:
            return licence
    for patterns, licence in paragraphs:
        if "*" in patterns:
            return licence
    return None


def dep5_licence(package):
    try:
        text = copyright_of(package).read_text(encoding="utf-8", errors="replace")
    except OSError:
        return None
    return licence_of(package, text)


# --- what the programs load -------------------------------------------------

def needed(path):
    out = subprocess.run(["readelf", "-d", str(path)], capture_output=True, text=True, check=True)
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out.stdout)


def loaded(path):
    """soname -> resolved file of every library the dynamic loader maps."""
    out = subprocess.run(["ldd", str(path)], capture_output=True, text=True, check=True)
    libs = {}
    for line in out.stdout.splitlines():
        found = re.match(r"\s*(\S+) => (/\S+)", line)
        if found:
            libs[found.group(1)] = os.path.realpath(found.group(2))
    return libs


def packages_of(paths):
    """file -> the Debian package that installed it, for each file one is known for.

    Debian 12 merged /lib into /usr/lib, while dpkg still records many
    libraries under /lib: both spellings are asked, in one call.
    """
    spellings = {}
    for path in paths:
        for candidate in (path, re.sub(r"^/usr", "", path)):
            spellings[candidate] = path
    out = subprocess.run(["dpkg-query", "-S", *sorted(spellings)], capture_output=True, text=True)
    found = {}
    for line in out.stdout.splitlines():
        package, _, file = line.partition(": ")
        if file in spellings:
            found.setdefault(spellings[file], package.split(",")[0].split(":")[0].strip())
    return found


class Programs:
    def __init__(self, paths):
        self.names = [PROGRAM_NAMES.get(pathlib.Path(p).name, pathlib.Path(p).name) for p in paths]
        self.direct = {n: set(needed(p)) for n, p in zip(self.names, paths)}
        self.all = {n: loaded(p) for n, p in zip(self.names, paths)}
        gdal = {path for libs in self.all.values() for soname, path in libs.items() if soname.startswith("libgdal.so")}
        self.through_gdal = {soname for path in gdal for soname in loaded(path)}

    def reach(self, stems):
        def ours(soname):
            return any(soname.startswith(stem) for stem in stems)
        linked = [n for n in self.names if any(ours(s) for s in self.direct[n])]
        if linked:
            return "linked by " + ", ".join(linked)
        if any(ours(s) for libs in self.all.values() for s in libs):
            return "through GDAL" if any(ours(s) for s in self.through_gdal) else "through another listed library"
        return None

    @functools.cached_property
    def other_packages(self):
        """Debian package -> how it reaches the programs, for every loaded library no component names."""
        listed_stems = [stem for c in COMPONENTS for stem in c[4]]
        found = {}
        owners = packages_of({path for libs in self.all.values() for path in libs.values()})
        for libs in self.all.values():
            for soname, path in libs.items():
                if any(soname.startswith(stem) for stem in listed_stems):
                    continue
                package = owners.get(path)
                if package is None or package in RUNTIME:
                    continue
                stems = [soname.split(".so")[0] + ".so"]
                reach = self.reach(stems)
                if reach is not None:
                    found.setdefault(package, set()).add(reach)
        return {p: "; ".join(sorted(r)) for p, r in found.items()}


# --- the list and the licence files -----------------------------------------

def component_rows(programs):
    rows = []
    for name, package, licence, source, stems, fixed in COMPONENTS:
        version = version_of(name, package)
        if version is None:
            sys.exit(f"third-party: {package} is not installed (scripts/install-deps.sh installs it)")
        reach = fixed or programs.reach(stems) or "the build only"
        where = f"{source} (Debian package {package})" if package else source
        rows.append((name, version, licence, f"{where}; {reach}"))
    return rows


def runtime_rows():
    rows = []
    for package, what, licence, _ in RUNTIME_COMPONENTS:
        version = installed(package)
        if version is None:
            sys.exit(f"third-party: {package} is not installed")
        rows.append((package, version, licence, f"Debian package {package}, {what}; loaded by every program"))
    return rows


def dependency_rows(programs):
    rows = []
    for package, reach in sorted(programs.other_packages.items()):
        licence = dep5_licence(package) or f"see through-gdal/{package}.txt"
        rows.append((package, installed(package), licence, f"Debian package {package}; {reach}"))
    return rows


def cell(text):
    return text.replace("|", "\\|")


def table(header, rows):
    return ("| " + " | ".join(header) + " |\n|---|---|---|---|\n" +
            "\n".join("| " + " | ".join(cell(c) for c in row) + " |" for row in rows) + "\n")


def document(programs):
    text = (
        "<!-- Written by scripts/third-party.py --write from the installed Debian packages and the programs'\n"
        "     libraries; scripts/third-party.py --check (a test) fails when they drift apart. -->\n"
        "# Third-party software\n\n"
        "Kestrow is licensed under the GNU General Public License version 3 (LICENSE). The components below\n"
        "reach its programs as the last column says: linked by a program that names one of their libraries,\n"
        "through GDAL when only GDAL loads them, or compiled into a program. The tools the build, the tests\n"
        "and the benchmarks use alone are not shipped and not listed. The folder licenses holds each one's\n"
        "copyright file as its Debian package gives it, and\n"
        "the common licence texts those files refer to (Apache-2.0.txt, GPL-2.txt, LGPL-2.1.txt and the\n"
        "others).\n\n"
        + table(["Component", "Version", "Licence", "Source"], component_rows(programs))
        + "\nGDAL loads further libraries of the system, which reach the programs through it. Their copyright\n"
        "files are in the folder licenses/through-gdal.\n\n"
        + table(["Library", "Version", "Licence", "Source"], dependency_rows(programs))
        + "\nEvery program loads the C and C++ runtime of the system. Their copyright files are in the\n"
        "folder licenses.\n\n"
        + table(["Library", "Version", "Licence", "Source"], runtime_rows())
        + "\nThe example, the tutorials and the tests ship copies of these public data sets.\n\n"
        + table(["Data set", "Version", "Licence", "Source"], DATA))
    return text


def referenced(texts):
    names = set()
    for text in texts:
        names.update(m.rstrip(".") for m in REFERENCE.findall(text))
    return sorted(n for n in names if (COMMON / n).is_file())


def wanted_files(programs):
    """licences path -> the bytes it must hold."""
    files = {}
    for name, package, *_ in COMPONENTS:
        if package:
            files[LICENSES / f"{name}.txt"] = copyright_of(package).read_bytes()
        elif (LICENSES / f"{name}.txt").is_file():
            # Not a package: its licence file is kept as it was written.
            files[LICENSES / f"{name}.txt"] = (LICENSES / f"{name}.txt").read_bytes()
    for package in RUNTIME:
        files[LICENSES / f"{package}.txt"] = copyright_of(package).read_bytes()
    for package in programs.other_packages:
        if copyright_of(package).is_file():
            files[THROUGH / f"{package}.txt"] = copyright_of(package).read_bytes()
    for name in referenced(b.decode("utf-8", "replace") for b in list(files.values())):
        files[LICENSES / f"{name}.txt"] = (COMMON / name).read_bytes()
    return files


def write(programs):
    files = wanted_files(programs)
    THROUGH.mkdir(parents=True, exist_ok=True)
    for old in list(LICENSES.glob("*.txt")) + list(THROUGH.glob("*.txt")):
        if old not in files:
            old.unlink()
    for path, data in files.items():
        path.write_bytes(data)
    LIST.parent.mkdir(exist_ok=True)
    LIST.write_text(document(programs), encoding="utf-8")


def check(programs):
    problems = []
    for name, package, *_ in COMPONENTS:
        if package and installed(package) is None:
            problems.append(f"{name}: package {package} is not installed")
    if problems:
        return report(problems)
    want = document(programs)
    have = LIST.read_text(encoding="utf-8") if LIST.is_file() else ""
    if have != want:
        wanted_lines, had_lines = want.splitlines(), have.splitlines()
        for i in range(max(len(wanted_lines), len(had_lines))):
            w = wanted_lines[i] if i < len(wanted_lines) else "(nothing)"
            h = had_lines[i] if i < len(had_lines) else "(nothing)"
            if w != h:
                problems.append(f"docs/THIRD_PARTY.md line {i + 1} says {h!r}, the packages give {w!r}")
                break
    for name, package, *_ in COMPONENTS:
        if not package and not (LICENSES / f"{name}.txt").is_file():
            problems.append(f"licenses/{name}.txt is missing")
    wanted = wanted_files(programs)
    for path, data in wanted.items():
        rel = path.relative_to(ROOT)
        if not path.is_file():
            problems.append(f"{rel} is missing")
        elif path.read_bytes() != data:
            problems.append(f"{rel} differs from the text the package installs")
    shipped = set(LICENSES.glob("*.txt")) | set(THROUGH.glob("*.txt"))
    for extra in sorted(shipped - set(wanted)):
        problems.append(f"{extra.relative_to(ROOT)} belongs to no component")
    return report(problems)


def report(problems):
    for p in problems:
        print(f"third-party: {p}", file=sys.stderr)
    if problems:
        print("third-party: run scripts/third-party.py --write with the built programs and commit the result",
              file=sys.stderr)
        return 1
    print(f"third-party: {len(COMPONENTS)} components and their licence texts match the installed packages")
    return 0


# Copyright files of source packages that build several things, and the
# licence each library must be listed with.
PARAGRAPH_CASES = [
    ("libmariadb3", "Files: *\nCopyright: MariaDB\nLicense: GPL-2\n\nFiles: debian/*\nLicense: GPL-2+\n\n"
     "Files: libmariadb/*\nCopyright: MySQL AB\nLicense: LGPL-2+\n\n"
     "Files: libmariadb/libmariadb/ma_dtoa.*\nLicense: LGPL\n", "LGPL-2+"),
    ("libfoo1", "Files: *\nLicense: MIT\n\nFiles: libfoo/sub/*\nLicense: GPL-2\n", "MIT"),
    ("libbar0", "Files:\n src/*\n libbar/*\nLicense: BSD-3-clause\n\nFiles: *\nLicense: GPL-3\n", "BSD-3-clause"),
    ("libbaz2", "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
     "Files: tests/*\nLicense: GPL-2\n", None),
]


def self_test():
    problems = []
    for package, text, want in PARAGRAPH_CASES:
        got = licence_of(package, text)
        if got != want:
            problems.append(f"{package} is given the licence {got!r}, not {want!r}")
    for p in problems:
        print(f"third-party: {p}", file=sys.stderr)
    if not problems:
        print(f"third-party: {len(PARAGRAPH_CASES)} copyright files give each library its own licence")
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser()
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--write", action="store_true")
    group.add_argument("--check", action="store_true")
    group.add_argument("--self-test", action="store_true", help="the choice of a copyright file's paragraph")
    parser.add_argument("programs", nargs="*", help="the shipped programs and library of a build")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if not args.programs:
        parser.error("the programs are needed")
    programs = Programs(args.programs)
    if args.write:
        write(programs)
        return 0
    return check(programs)


if __name__ == "__main__":
    sys.exit(main())
