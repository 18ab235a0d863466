#!/usr/bin/env python3
"""The outside components the programs link or ship, with their licences.

    scripts/third-party.py --write PROGRAM...  rewrite docs/THIRD_PARTY.md and licenses/
                                                from the installed Debian packages and
                                                the shared libraries the programs load
    scripts/third-party.py --check PROGRAM...  exit 1 when docs/THIRD_PARTY.md or a file
                                                in licenses/ differs from what --write
                                                would write, or a data file under a
                                                folder "data" or "testdata" belongs to
                                                no data set that it and NOTICE name
    scripts/third-party.py --write-data        rewrite docs/DATA_FILES.sha256, the list of
                                                the project's own data files with their
                                                SHA-256, from the checkout
    scripts/third-party.py --self-test         check the choice of a copyright file's
                                                paragraph on copyright files made for it,
                                                and that --check finds outside data, an
                                                edited ColorBrewer.txt and a changed NOTICE
                                                in a copy of the checkout tampered with

PROGRAM: each shipped program and library of a build (libKestrowBridge.so,
morvexworker, cpuprobe, kestrow-cli). How a component reaches them is what
`readelf -d` (the libraries a program names) and `ldd` (every library it loads)
say: "linked by" a program that names one of its libraries, "through GDAL"
(or another listed library) when only a library it loads names it.

A library's licence is the one of the copyright file's paragraph that covers
the library's own files: the paragraph that names them by the library's name,
as a folder ("Files: libmariadb/*": libmariadb3 is built from that folder of
the MariaDB source, LGPL while the rest is GPL) or as files ("Files:
keyutils.*"); else the one of the source files ("Files: *.c *.h", as libidn2
has it); else the one of "Files: *". Where that paragraph's licence is not the
one of "Files: *", the row says both. A
component's licence file holds its Debian package's copyright file as Debian
ships it (for a header-only part of a package of many libraries, the
paragraphs of it that cover that part); the common licence texts those files refer to in
/usr/share/common-licenses are shipped beside them, so that a copy moved to
another machine carries the texts, not pointers. The version is the package's
upstream version: no epoch, no Debian revision, no repacking tag.

What the project made itself cannot be told from a file's name: outside data
copied under an own-looking name ("expected_*") would pass. So every data
file no data set names, and every file of the shipped tools folder and of the
benchmarks but their code, is listed in docs/DATA_FILES.sha256 with its
SHA-256: a file the list does not hold, or holds with other bytes, is
refused. ColorBrewer.txt, which no package installs, and NOTICE's paragraphs
that state a licence or a copyright are pinned by the SHA-256 of the texts
they must be.
"""
import argparse
import fnmatch
import functools
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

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
    ("Boost.Math", "libboost1.74-dev", "BSL-1.0", "https://www.boost.org", [],
     "compiled into KestrowBridge (a header-only library)"),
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
# package it comes from, licence, who made it, and the names of the files
# that hold it or values taken from it (patterns of a file's name, or of its
# folder's, under a folder "data" or "testdata").
DATA = [
    ("Meuse samples and grid", "R package sp 1.6-0", "GPL-2.0-or-later",
     "the meuse and meuse.grid data sets of R’s sp package (Edzer Pebesma, Roger Bivand and others); field data "
     "collected by Ruud van Rijn and Mathieu Rikken (M. G. J. Rikken and R. P. G. van Rijn, 1993, Soil pollution "
     "with heavy metals, Utrecht University; P. A. Burrough and R. A. McDonnell, 1998, Principles of Geographical "
     "Information Systems); in examples/data, every tutorial and the tests", ["*meuse*"]),
    ("North Carolina counties", "R package sf 1.0-9", "GPL-2.0 or MIT",
     "nc.gpkg of R’s sf package (Edzer Pebesma and others), the counties of the nc.sids data with the sudden "
     "infant deaths of 1974-78 and 1979-84 (N. Cressie and T. R. C. Read, 1985; N. Cressie, 1993, Statistics for "
     "Spatial Data); in the tests only", ["nc.*", "nc_*", "nc3.*", "nc/*"]),
    ("Boston housing", "R package spData 2.2.1", "CC0-1.0",
     "the boston.c data and boston.utm tracts of R’s spData package (Roger Bivand, Jakub Nowosad, Robin Lovelace), "
     "the 506 census tracts of 1970 with the corrected median home values (D. Harrison and D. L. Rubinfeld, 1978, "
     "Hedonic housing prices and the demand for clean air; O. W. Gilley and R. K. Pace, 1996, On the Harrison and "
     "Rubinfeld data); in the tests only", ["boston*"]),
    ("Columbus neighbourhoods", "R package spData 2.2.1", "CC0-1.0",
     "the columbus data and polygons of R’s spData package (Roger Bivand, Jakub Nowosad, Robin Lovelace), 49 "
     "neighbourhoods of Columbus, Ohio, in 1980 with their burglaries and thefts, home values and incomes "
     "(L. Anselin, 1988, Spatial Econometrics: Methods and Models); in the tests only", ["columbus*"]),
]
# Files under data folders that the project made itself: R's or a hand
# computation's results the tests compare with, and shapes written for a test.
# A name tells nothing of where a file came from, so these are the names the
# project's own files go by; DATA_LIST, not a name, is what lets one pass.
OWN_DATA = [
    "*expected*",
    "*_tutorial_*", "*_tutorial/*",
    "factor.csv",
    "chain_gcf_*",
    "grid6_lonlat.csv",
    "expression_r_oracle.tsv",
    "kernel_hand.csv",
    "split_draws.csv",
    "lisp_half_copy.csv",
    "sie_tied_top.csv",
    "fixed_chinese_wordings.txt",
    # Tool and tutorial definitions and the golden figures of the tests: the
    # project's own form, which its list alone tells apart from a copy.
    "*.json",
]
# The project's own data files, the shipped tools folder and the benchmarks'
# files but their code, each with its SHA-256 (written by --write-data).
DATA_LIST = ROOT / "docs" / "DATA_FILES.sha256"
PINNED_TREES = ("tools", "bench")
CODE = re.compile(r"\.(c|cc|cpp|h|hpp|R|py|sh)$")
DATA_FILES = re.compile(r"\.(csv|tsv|txt|json|gpkg|shp|shx|dbf|prj|cpg|geojson|sqlite|tif|tiff|asc)$", re.I)
DATA_FOLDERS = {"data", "testdata"}
SKIPPED = {".git", "build", "node_modules"}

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


def library_names(package):
    """The names the library's own files may go by in its source, its package
    name without the version that ends it, with and without "lib":
    libidn2-0 -> libidn2, libidn, idn2, idn."""
    names = set()
    name = package
    while True:
        shorter = re.sub(r"(?:-[0-9][0-9.]*|[0-9.]+)$", "", name)
        if shorter == name or not shorter:
            break
        names.add(shorter)
        name = shorter
    names |= {n[3:] for n in names if n.startswith("lib")}
    return {n for n in names if len(n) > 1}


def dep5_paragraphs(text):
    """(file patterns, licence) of each paragraph of a machine-readable copyright file."""
    out = []
    for paragraph in re.split(r"\n\s*\n", text):
        files = re.search(r"^Files:((?:.*)(?:\n[ \t]+.*)*)", paragraph, re.M)
        licence = re.search(r"^License:\s*(\S.*)$", paragraph, re.M)
        if files and licence:
            out.append((files.group(1).split(), licence.group(1).strip()))
    return out


SOURCE_FILES = re.compile(r"^\*\.(c|h|cc|cpp|cxx|hh|hpp)$")


def names_library(pattern, names):
    """Whether a file pattern names the library's own folder or files: "libmariadb/*", "keyutils.*"."""
    found = re.match(r"^(?:src/|lib/)?([A-Za-z0-9_+-]+)(?:/\*|\.\*|\*)$", pattern)
    return bool(found) and found.group(1) in names


def library_paragraph(package, text):
    """(patterns, licence) of the paragraph that covers the library's files,
    and the licence of "Files: *" (None when the file has no such paragraph)."""
    paragraphs = dep5_paragraphs(text)
    names = library_names(package)
    whole = next((licence for patterns, licence in paragraphs if "*" in patterns), None)
    for patterns, licence in paragraphs:
        if any(names_library(p, names) for p in patterns):
            return patterns, licence, whole
    for patterns, licence in paragraphs:
        if patterns and all(SOURCE_FILES.match(p) for p in patterns):
            return patterns, licence, whole
    for patterns, licence in paragraphs:
        if "*" in patterns:
            return patterns, licence, whole
    return None, None, whole


def licence_of(package, text):
    """The licence of the paragraph that covers the library's files."""
    return library_paragraph(package, text)[1]


def licence_row(package, text):
    """The licence as the list gives it: the library's, and where the rest of
    the source has another, that one too."""
    patterns, licence, whole = library_paragraph(package, text)
    if licence is None:
        return None
    if whole is None or whole == licence or "*" in patterns:
        return licence
    return f"{licence} (the library’s files, {' '.join(patterns)}; {whole} for the rest of the source)"


def dep5_licence(package):
    try:
        text = copyright_of(package).read_text(encoding="utf-8", errors="replace")
    except OSError:
        return None
    return licence_row(package, text)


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
        "and the benchmarks use alone are not shipped and not listed. The folder licenses holds each one’s\n"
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
        + table(["Data set", "Version", "Licence", "Source"], [row[:4] for row in DATA]))
    return text


def referenced(texts):
    names = set()
    for text in texts:
        names.update(m.rstrip(".") for m in REFERENCE.findall(text))
    return sorted(n for n in names if (COMMON / n).is_file())


# A header-only component taken from a package that ships many libraries
# under one copyright file (libboost1.74-dev's is 2 MB, for the whole of
# Boost): its licence file holds the paragraphs of that file that cover the
# component's own folder, "Files: *", and the licence texts they name, not
# every other library's.
COVERED_FOLDERS = {"Boost.Math": ["libs/math/"]}


def covering_paragraphs(text, folders):
    """The copyright file's header, its "Files: *" paragraph and those naming
    a file under one of `folders`, and the stand-alone licence paragraphs
    those name, in the file's order."""
    paragraphs = re.split(r"\n\s*\n", text.strip("\n"))
    kept, licences = [], set()
    for i, paragraph in enumerate(paragraphs):
        files = re.search(r"^Files:((?:.*)(?:\n[ \t]+.*)*)", paragraph, re.M)
        if i == 0 or (files and any(p == "*" or any(p.startswith(f) for f in folders)
                                    for p in files.group(1).split())):
            kept.append(i)
            licence = re.search(r"^License:\s*(\S.*)$", paragraph, re.M)
            if licence:
                licences.update(re.split(r"\s+(?:and|or)\s+", licence.group(1).strip()))
    for i, paragraph in enumerate(paragraphs):
        standalone = re.match(r"License:\s*(\S.*)$", paragraph, re.M)
        if standalone and standalone.group(1).strip() in licences and i not in kept:
            kept.append(i)
    return ("\n\n".join(paragraphs[i] for i in sorted(kept)) + "\n").encode("utf-8")


def licence_file_of(name, package):
    data = copyright_of(package).read_bytes()
    if name in COVERED_FOLDERS:
        return covering_paragraphs(data.decode("utf-8", "replace"), COVERED_FOLDERS[name])
    return data


def wanted_files(programs):
    """licences path -> the bytes it must hold."""
    files = {}
    for name, package, *_ in COMPONENTS:
        if package:
            files[LICENSES / f"{name}.txt"] = licence_file_of(name, package)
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
    # Data and the pinned texts are mended by hand, never by --write.
    return report(problems, data_problems() + pinned_text_problems())


def data_files(root):
    """Path relative to root of every data file under a folder "data" or "testdata"."""
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED and not d.startswith("build"))
        rel = pathlib.Path(folder).relative_to(root)
        if not DATA_FOLDERS & set(rel.parts):
            continue
        found += [rel / f for f in sorted(files) if DATA_FILES.search(f) and f != "CMakeLists.txt"]
    return found


def named_by(path, patterns):
    """Whether a pattern fits the file's name, or its folder's name and its own."""
    tail = f"{path.parent.name}/{path.name}"
    return any(fnmatch.fnmatchcase(path.name, p) or fnmatch.fnmatchcase(tail, p) for p in patterns)


def pinned_files(root):
    """Path relative to root of every file under tools/ and bench/ but their code and build files."""
    found = []
    for top in PINNED_TREES:
        for folder, subfolders, files in os.walk(root / top):
            subfolders[:] = sorted(d for d in subfolders
                                   if d not in SKIPPED and not d.startswith((".", "build")) and d != "__pycache__")
            rel = pathlib.Path(folder).relative_to(root)
            found += [rel / f for f in sorted(files) if f != "CMakeLists.txt" and not CODE.search(f)]
    return found


def of_data_set(path):
    return any(named_by(path, row[4]) for row in DATA)


def own_files(root):
    """The files DATA_LIST must hold: the data files no data set names, and the pinned trees' files."""
    pinned = set(pinned_files(root))
    return sorted(pinned | {p for p in data_files(root) if not of_data_set(p) and named_by(p, OWN_DATA)})


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def data_list(root):
    """path -> SHA-256 of each file the committed list holds."""
    path = root / DATA_LIST.relative_to(ROOT)
    listed = {}
    if path.is_file():
        for line in path.read_text(encoding="utf-8").splitlines():
            digest, _, name = line.partition("  ")
            if name:
                listed[pathlib.Path(name)] = digest
    return listed


def write_data(root=ROOT):
    lines = [f"{sha256(root / p)}  {p.as_posix()}\n" for p in own_files(root)]
    (root / DATA_LIST.relative_to(ROOT)).write_text("".join(lines), encoding="utf-8")


def data_problems(root=ROOT, notice=None, listed=None):
    """Data files that no data set names and the list does not hold as they are, files of the
    shipped tools folder and the benchmarks the list does not hold as they are, listed files
    that are gone, and data sets that NOTICE does not name."""
    problems = []
    if notice is None:
        notice = (root / "NOTICE").read_text(encoding="utf-8") if (root / "NOTICE").is_file() else ""
    if listed is None:
        listed = data_list(root)
    files = data_files(root)
    pinned = set(pinned_files(root))
    mend = ("name its data set in DATA; when the project made it, name it in OWN_DATA and run "
            "scripts/third-party.py --write-data")
    for path in files:
        if of_data_set(path) or path in pinned:
            continue
        if not named_by(path, OWN_DATA):
            problems.append(f"{path} is data that no data set of NOTICE and docs/THIRD_PARTY.md names; {mend}")
        elif path not in listed:
            problems.append(f"{path} is named as the project's own data, but docs/DATA_FILES.sha256 does not list "
                            f"it; {mend}")
    for path in sorted(pinned):
        if path not in listed:
            problems.append(f"{path} is in {path.parts[0]}/, but docs/DATA_FILES.sha256 does not list it; a shipped "
                            "or benchmark file holds the project's own data only (scripts/third-party.py --write-data "
                            "lists it once it does)")
    for path, digest in sorted(listed.items()):
        if not (root / path).is_file():
            problems.append(f"{path} is listed in docs/DATA_FILES.sha256 but is gone")
        elif sha256(root / path) != digest:
            problems.append(f"{path} holds other bytes than docs/DATA_FILES.sha256 lists for it")
    flat = " ".join(notice.split())
    for name, *_, patterns in DATA:
        if name.lower() not in flat.lower():
            problems.append(f"NOTICE does not name the data set {name}")
        if not any(named_by(path, patterns) for path in files):
            problems.append(f"no file holds the data set {name}")
    return problems


# The licence texts no package installs, pinned by the SHA-256 of the texts
# they must be: ColorBrewer's licence as the file holds it, and each paragraph
# of NOTICE that states a licence or a copyright, its lines joined by single
# spaces (a paragraph wrapped anew is the same text). A change meant is pinned
# here, by hand, never by --write.
COLORBREWER = ("licenses/ColorBrewer.txt", "421401140ff6ca49899ba33542f9703aabc22b5c358f619b2527bdc2d114654e")
NOTICE_PARAGRAPHS = {
    "2bb29f8bc87f53dee93f608f1787851e652b20f2b6d5438e51807afa6ec3cb72": "Kestrow's copyright",
    "902d2fa955d62d30859a56cff8ce7755544cb1152e498046b8ccb2c13fef6d32": "Kestrow's licence, the GPL 3",
    "722a794f90411593ef7d64d29e41e3b5db11c55760ab0348bf75dc796723bf00": "the components' licence files",
    "7845a9fbc4917a750160e621d234e9551a7d670be9abd0206507569ff67ff400": "the copyright files of GDAL's libraries",
    "e341f6f5403be571ee5ea8da62c3fa48ad28e93a8ef684af462dc56fdd2bba5b": "libRmath's copyright and licence",
    "ff33609b9448834ccd57ee3fa8dc4f849c990f7cf6bbfeeea0eb744976aa54ea": "ColorBrewer's attribution and copyright",
    "d5c87ddd672913a8cb19e070fd580f4e730c2d721a91fc591737cb2829f506a4": "the Meuse data's licence",
    "346b310a30babb1e827a901d5d8a96d9e1554744e6e5052041deaa7308295478": "the North Carolina data's licence",
    "6ffae6d98b419e2f8987eca1ac75a1339442dbfe6e22f29a61787ff2beb8ecb1": "the Boston data's licence",
    "39a6763f01da2fbe79982f96bf3b1124b8bafd3d50694559828c230bacf57427": "the Columbus data's licence",
}
LICENCE_WORDS = re.compile(r"licen[cs]|copyright|warranty|public domain|creative commons|CC0", re.I)


def notice_paragraphs(notice):
    """SHA-256 -> text of each paragraph of NOTICE that states a licence or a copyright."""
    found = {}
    for paragraph in re.split(r"\n\s*\n", notice):
        text = " ".join(paragraph.split())
        if text and LICENCE_WORDS.search(text):
            found[hashlib.sha256(text.encode("utf-8")).hexdigest()] = text
    return found


def pinned_text_problems(root=ROOT):
    problems = []
    name, digest = COLORBREWER
    if not (root / name).is_file():
        problems.append(f"{name} is missing")
    elif sha256(root / name) != digest:
        problems.append(f"{name} is not the ColorBrewer licence text it must be")
    notice = (root / "NOTICE").read_text(encoding="utf-8") if (root / "NOTICE").is_file() else ""
    held = notice_paragraphs(notice)
    for digest, text in held.items():
        if digest not in NOTICE_PARAGRAPHS:
            start = text if len(text) <= 60 else text[:60] + "..."
            problems.append(f"NOTICE's paragraph \"{start}\" states a licence or a copyright in words that are not "
                            "the pinned ones (a change meant is pinned in NOTICE_PARAGRAPHS)")
    for digest, what in NOTICE_PARAGRAPHS.items():
        if digest not in held:
            problems.append(f"NOTICE no longer holds its paragraph on {what} as pinned")
    return problems


def report(problems, by_hand=()):
    for p in list(problems) + list(by_hand):
        print(f"third-party: {p}", file=sys.stderr)
    if problems:
        print("third-party: run scripts/third-party.py --write with the built programs and commit the result",
              file=sys.stderr)
    if problems or by_hand:
        return 1
    print(f"third-party: {len(COMPONENTS)} components and their licence texts match the installed packages")
    return 0


# Copyright files of source packages that build several things, and the
# licence each library must be listed with: the licence of the library's own
# paragraph, and the row's text that also names the rest's where they differ.
# The keyutils and idn2 files are those paragraphs of Debian 12's copyright
# files, their texts left out.
PARAGRAPH_CASES = [
    ("libmariadb3", "Files: *\nCopyright: MariaDB\nLicense: GPL-2\n\nFiles: debian/*\nLicense: GPL-2+\n\n"
     "Files: libmariadb/*\nCopyright: MySQL AB\nLicense: LGPL-2+\n\n"
     "Files: libmariadb/libmariadb/ma_dtoa.*\nLicense: LGPL\n", "LGPL-2+",
     "LGPL-2+ (the library’s files, libmariadb/*; GPL-2 for the rest of the source)"),
    ("libkeyutils1", "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
     "Files: *\nCopyright: 2005-2014 Red Hat, Inc.\nLicense: GPL-2+\n\n"
     "Files: keyutils.*\nCopyright: 2005-2014 Red Hat, Inc.\nLicense: LGPL-2+\n\n"
     "Files: debian/*\nCopyright: 2006-2023 Daniel Baumann\nLicense: LGPL-2+\n\n"
     "License: GPL-2+\n This program is free software.\n\nLicense: LGPL-2+\n This library is free software.\n",
     "LGPL-2+", "LGPL-2+ (the library’s files, keyutils.*; GPL-2+ for the rest of the source)"),
    ("libidn2-0", "Files: *\nCopyright: Copyright (C) 2011-2014 Simon Josefsson\nLicense: GPL-3+\n\n"
     "Files: *.c *.h\nCopyright: Copyright (C) 2011-2014 Simon Josefsson\nLicense: LGPL-3+ or GPL-2+\n\n"
     "Files: build-aux/* lib/* GNUmakefile maint.mk\nCopyright: Copyright (C) 2001-2011 Free Software "
     "Foundation, Inc.\nLicense: GPL-3+\n\nFiles: doc/gdoc\nLicense: GPL-3+\n\n"
     "Files: lib/IdnaMappingTable.txt lib/DerivedNormalizationProps.txt tests/IdnaTest.txt\nLicense: Unicode\n",
     "LGPL-3+ or GPL-2+", "LGPL-3+ or GPL-2+ (the library’s files, *.c *.h; GPL-3+ for the rest of the source)"),
    # One paragraph for everything: nothing to tell apart.
    ("libgif7", "Files: *\nLicense: MIT\n\nFiles: debian/*\nLicense: MIT\n", "MIT", "MIT"),
    ("libfoo1", "Files: *\nLicense: MIT\n\nFiles: libfoo/sub/*\nLicense: GPL-2\n", "MIT", "MIT"),
    ("libbar0", "Files:\n src/*\n libbar/*\nLicense: BSD-3-clause\n\nFiles: *\nLicense: GPL-3\n", "BSD-3-clause",
     "BSD-3-clause (the library’s files, src/* libbar/*; GPL-3 for the rest of the source)"),
    # The library's own paragraph has the licence of the whole: said once.
    ("libqux5", "Files: *\nLicense: BSD-2-clause\n\nFiles: *.c *.h\nLicense: BSD-2-clause\n", "BSD-2-clause",
     "BSD-2-clause"),
    ("libbaz2", "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
     "Files: tests/*\nLicense: GPL-2\n", None, None),
]


# Data folders, NOTICE and the problems --check must find in them.
DATA_CASES = [
    ("every set named", ["examples/data/meuse.csv", "a/testdata/nc/nc_counties.tsv", "a/testdata/boston_opgd.csv",
                         "b/testdata/columbus.gpkg", "b/testdata/cv_expected.csv"],
     "Meuse samples and grid; North Carolina counties; Boston housing; Columbus neighbourhoods", []),
    ("an unnamed set", ["examples/data/meuse.csv", "a/testdata/nc.gpkg", "a/testdata/boston.csv",
                        "b/testdata/columbus.gpkg", "b/testdata/testdata2/tracts.gpkg", "b/src/tracts.gpkg"],
     "Meuse samples and grid; North Carolina counties; Boston housing; Columbus neighbourhoods", ["b/testdata/testdata2/tracts.gpkg"]),
    ("a set NOTICE leaves out", ["examples/data/meuse.csv", "a/testdata/nc.gpkg", "a/testdata/boston.csv",
                                  "b/testdata/columbus.gpkg"],
     "Meuse samples and grid; North Carolina counties; Boston housing", ["Columbus neighbourhoods"]),
    ("a set no file holds", ["examples/data/meuse.csv", "a/testdata/nc.gpkg", "a/testdata/boston.csv"],
     "Meuse samples and grid; North Carolina counties; Boston housing; Columbus neighbourhoods", ["Columbus neighbourhoods"]),
]


def data_finder_problems():
    problems = []
    for name, files, notice, wanted in DATA_CASES:
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            for f in files:
                (root / f).parent.mkdir(parents=True, exist_ok=True)
                (root / f).write_text("x\n")
            # The project's own files of each case are listed as they are.
            found = data_problems(root, notice, {p: sha256(root / p) for p in own_files(root)})
        missed = [w for w in wanted if not any(w in p for p in found)]
        if missed or len(found) != len(wanted):
            problems.append(f"data folders with {name}: --check finds {found!r}, not the problems of {wanted!r}")
    return problems


def checkout_copy(to):
    """The files the data and the pinned-text checks read, copied from the checkout, its list written anew."""
    names = set(own_files(ROOT)) | set(data_files(ROOT)) | set(data_list(ROOT))
    names |= {pathlib.Path("NOTICE"), pathlib.Path(COLORBREWER[0])}
    for name in names:
        if (ROOT / name).is_file():
            (to / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(ROOT / name, to / name)
    (to / DATA_LIST.relative_to(ROOT)).parent.mkdir(parents=True, exist_ok=True)
    write_data(to)


def first(paths, what):
    found = sorted(paths)
    if not found:
        sys.exit(f"third-party: the checkout has no {what} to tamper with")
    return found[0]


def rewrite(path, old, new):
    text = path.read_text(encoding="utf-8")
    if old not in text:
        sys.exit(f"third-party: {path.name} no longer holds {old!r} to tamper with")
    path.write_text(text.replace(old, new, 1), encoding="utf-8")


# A tampering made in a copy of the checkout, and what --check must name for it.
def tamperings(root):
    tutorial = first((p.parent for p in pinned_files(root) if p.parent.name == "tutorial"), "tutorial folder")
    listed = first((p for p in pinned_files(root) if p.suffix == ".csv"), "shipped table")
    outside = "id,medv\n1,24.0\n"
    return [
        # Named as a data set, which a shipped folder does not let pass.
        ("outside data in a tutorial folder", lambda: (root / tutorial / "boston_tracts.csv").write_text(outside),
         str(tutorial / "boston_tracts.csv")),
        ("outside data in bench/", lambda: ((root / "bench").mkdir(exist_ok=True),
                                           (root / "bench" / "columbus.csv").write_text(outside)),
         "bench/columbus.csv"),
        ("a JSON file of outside data", lambda: ((root / "extra/testdata").mkdir(parents=True, exist_ok=True),
                                                (root / "extra/testdata/tracts.json").write_text('{"medv": [24.0]}')),
         "extra/testdata/tracts.json"),
        ("outside data under an own name", lambda: ((root / "extra/testdata").mkdir(parents=True, exist_ok=True),
                                                   (root / "extra/testdata/expected_tracts.csv").write_text(outside)),
         "extra/testdata/expected_tracts.csv"),
        ("a listed file given other bytes", lambda: (root / listed).write_text(outside), str(listed)),
        ("a listed file gone", lambda: (root / listed).unlink(), str(listed)),
        ("an edited ColorBrewer.txt", lambda: rewrite(root / COLORBREWER[0], "Cynthia Brewer", "C. Brewer"),
         COLORBREWER[0]),
        ("NOTICE's licence wording changed",
         lambda: rewrite(root / "NOTICE", "General Public License version 2 or later",
                         "General Public License version 3 or later"),
         "NOTICE"),
    ]


def tampering_problems():
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        pristine = pathlib.Path(folder) / "pristine"
        checkout_copy(pristine)
        found = data_problems(pristine) + pinned_text_problems(pristine)
        if found:
            return [f"the untouched copy of the checkout fails: {found!r}"]
        for i, (name, _, _) in enumerate(tamperings(pristine)):
            root = pathlib.Path(folder) / str(i)
            shutil.copytree(pristine, root)
            _, tamper, named = tamperings(root)[i]
            tamper()
            found = data_problems(root) + pinned_text_problems(root)
            if not any(named in p for p in found):
                problems.append(f"{name}: --check finds {found!r}, nothing that names {named}")
    return problems


def self_test():
    problems = []
    for package, text, want, row in PARAGRAPH_CASES:
        got = licence_of(package, text)
        if got != want:
            problems.append(f"{package} is given the licence {got!r}, not {want!r}")
        listed = licence_row(package, text)
        if listed != row:
            problems.append(f"{package} is listed as {listed!r}, not {row!r}")
    problems += data_finder_problems()
    problems += tampering_problems()
    for p in problems:
        print(f"third-party: {p}", file=sys.stderr)
    if not problems:
        print(f"third-party: {len(PARAGRAPH_CASES)} copyright files give each library its own licence, "
              f"{len(DATA_CASES)} data folders are told apart, {len(tamperings(ROOT))} tamperings are caught")
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser()
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--write", action="store_true")
    group.add_argument("--check", action="store_true")
    group.add_argument("--write-data", action="store_true", help="rewrite the list of the project's own data files")
    group.add_argument("--self-test", action="store_true", help="the choice of a copyright file's paragraph")
    parser.add_argument("programs", nargs="*", help="the shipped programs and library of a build")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if args.write_data:
        write_data()
        return 0
    if not args.programs:
        parser.error("the programs are needed")
    programs = Programs(args.programs)
    if args.write:
        write(programs)
        return 0
    return check(programs)


if __name__ == "__main__":
    sys.exit(main())
