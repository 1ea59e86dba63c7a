#!/usr/bin/env python3
"""The layer order as a test: every #include "..." of the sources against the table of folders in
docs/design.md ("Layers and build"). A file sees its own folder and what the folders it uses see;
tests/<folder>/ also sees tests/support/ and tests/<folder>/; a fuzz harness sees what its
"// Library: <folder>" sees and fuzz/; a detail/ header is included only by its own library and
that library's tests, never by a header that is installed. Benchmarks stand beside the order.

Usage: layering_test.py [BUILD_DIR]   (the build folder is not used; CTest passes it)
       layering_test.py --self-test   checks the checker on a small tree with known faults
"""
import os
import re
import sys
import tempfile

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
TABLE_ROW = re.compile(r"^\|\s*`([a-z0-9_/]+)`\s*\|([^|]*)\|")
LIBRARY_MARKER = re.compile(r"^// Library: (\S+)", re.M)
# Top folders that are not layers. Benchmarks see everything; samples, scripts and docs hold no C++.
BESIDE_THE_ORDER = {"tests", "fuzz", "bench", "samples", "scripts", "docs", "cmake", "build"}


def read_order(design_md):
    """The table of "## Layers and build": folder -> the folders it uses directly."""
    text = open(design_md, encoding="utf-8").read()
    section = text.split("## Layers and build", 1)
    if len(section) < 2:
        raise SystemExit(f"{design_md}: no section \"Layers and build\"")
    order = {}
    for line in section[1].split("\n## ", 1)[0].splitlines():
        row = TABLE_ROW.match(line)
        if row:
            order[row.group(1)] = re.findall(r"`([a-z0-9_/]+)`", row.group(2))
    if not order:
        raise SystemExit(f"{design_md}: the layer table is empty")
    for folder, uses in order.items():
        for used in uses:
            if used not in order:
                raise SystemExit(f"{design_md}: {folder} uses {used}, which is not in the table")
    return order


def visible_folders(order):
    """Folder -> every folder it sees (itself and what its uses see); a cycle is an error."""
    seen, active = {}, set()

    def visit(folder):
        if folder in seen:
            return seen[folder]
        if folder in active:
            raise SystemExit(f"docs/design.md: the layer table has a cycle through {folder}")
        active.add(folder)
        result = {folder}
        for used in order[folder]:
            result |= visit(used)
        active.discard(folder)
        seen[folder] = result
        return result

    return {folder: visit(folder) for folder in order}


class Checker:
    def __init__(self, root):
        self.root = root
        self.order = read_order(os.path.join(root, "docs", "design.md"))
        self.visible = visible_folders(self.order)
        # Longest first, so that "scanner/app" wins over "scanner".
        self.units = sorted(self.order, key=len, reverse=True)
        self.faults = []

    def unit_of(self, path):
        for unit in self.units:
            if path == unit or path.startswith(unit + "/"):
                return unit
        return None

    def library_of(self, path):
        """The top folder of a layer path ("platform/ado/detail/X.h" -> "platform")."""
        unit = self.unit_of(path)
        return unit.split("/")[0] if unit else None

    def what_sees(self, path, text):
        """(the layers the file sees, the other folders it sees, its own library for detail/ rules);
        None for a file outside the order's rules (benchmarks)."""
        top = path.split("/")[0]
        unit = self.unit_of(path)
        if unit:
            return self.visible[unit], set(), self.library_of(path)
        if top == "tests":
            parts = path.split("/")
            folder = parts[1] if len(parts) > 2 else None
            if folder == "support":
                return set(self.order), {"tests/support"}, None
            if folder == "package":  # a consumer of the installed headers
                return set(self.order), set(), None
            if folder in self.order:
                return self.visible[folder], {"tests/support", "tests/" + folder}, folder
            self.fault(path, None, f"tests/{folder} is not the folder of a library in the layer table")
            return None
        if top == "fuzz":
            marker = LIBRARY_MARKER.search(text)
            if not marker:
                return set(), {"fuzz"}, None
            library = marker.group(1)
            if library not in self.order:
                self.fault(path, None, f"names the library {library}, which is not in the layer table")
                return None
            return self.visible[library], {"fuzz", "tests/support", "tests/" + library}, library
        if top == "bench":
            return None
        self.fault(path, None, f"the folder {top} is not in the layer table of docs/design.md")
        return None

    def fault(self, path, included, why):
        self.faults.append((path, included, why))

    def check_file(self, path):
        text = open(os.path.join(self.root, path), encoding="utf-8", errors="replace").read()
        sees = self.what_sees(path, text)
        if sees is None:
            return
        layers, others, own_library = sees
        installed = self.unit_of(path) is not None and "/detail/" not in path and "/app/" not in path \
            and path.endswith((".h", ".hpp", ".inc"))
        for included in INCLUDE.findall(text):
            if "/" not in included or included.startswith("/"):
                continue  # a header beside the file, or a system header by its full path
            unit = self.unit_of(included)
            if unit is None:
                if not any(included == o or included.startswith(o + "/") for o in others):
                    self.fault(path, included, "outside the folders it sees")
                continue
            if unit not in layers:
                where = self.unit_of(path) or path.split("/")[0]
                self.fault(path, included,
                           f"{unit} is not below {where} (it sees {', '.join(sorted(layers)) or 'no layer'})")
            elif "/detail/" in included:
                if installed:
                    self.fault(path, included, "an installed header includes a private detail/ header")
                elif self.library_of(included) != own_library:
                    self.fault(path, included, f"private to {self.library_of(included)}")

    def run(self):
        for folder, subfolders, files in os.walk(self.root):
            relative = os.path.relpath(folder, self.root)
            if relative == ".":
                subfolders[:] = [d for d in subfolders if not d.startswith((".", "build"))]
                continue
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    self.check_file(os.path.join(relative, name).replace(os.sep, "/"))
        return self.faults


def self_test():
    """A small tree with one include of each kind of fault and one of each allowed kind."""
    design = """# Design
## Layers and build
| Folder | Uses | What |
|---|---|---|
| `base` | | bottom |
| `mid` | `base` | middle |
| `top` | `mid` | top |
| `side` | `base` | beside mid |
| `top/app` | `top` | program |
## Next
| `ignored` | | not in the section |
"""
    files = {
        "docs/design.md": design,
        "base/B.h": "",
        "base/detail/Own.h": "",
        "base/B.cpp": '#include "base/B.h"\n#include "base/detail/Own.h"\n',
        "base/Public.h": '#include "base/detail/Own.h"\n',            # installed header, private include
        "mid/M.h": '#include "base/B.h"\n',
        "mid/Up.cpp": '#include "top/T.h"\n',                          # upwards
        "mid/Side.cpp": '#include "side/S.h"\n',                       # sideways
        "mid/Private.cpp": '#include "base/detail/Own.h"\n',           # another library's detail
        "side/S.h": "",
        "top/T.h": '#include "mid/M.h"\n#include "base/B.h"\n',
        "top/ToApp.cpp": '#include "top/app/Window.h"\n',              # a library includes its program
        "top/app/Window.h": '#include "top/T.h"\n',
        "tests/mid/m_test.cpp": '#include "mid/M.h"\n#include "tests/support/S.h"\n#include "tests/top/x.h"\n',
        "tests/base/b_test.cpp": '#include "base/detail/Own.h"\n',
        "tests/support/S.h": '#include "top/T.h"\n',
        "fuzz/x_fuzz.cpp": '// Library: mid\n#include "mid/M.h"\n#include "fuzz/F.h"\n#include "top/T.h"\n',
        "fuzz/F.h": "",
        "bench/b_bench.cpp": '#include "top/app/Window.h"\n',
        "odd/O.cpp": "",                                               # a folder not in the order
    }
    expected = {
        ("base/Public.h", "base/detail/Own.h"),
        ("mid/Up.cpp", "top/T.h"),
        ("mid/Side.cpp", "side/S.h"),
        ("mid/Private.cpp", "base/detail/Own.h"),
        ("top/ToApp.cpp", "top/app/Window.h"),
        ("tests/mid/m_test.cpp", "tests/top/x.h"),
        ("fuzz/x_fuzz.cpp", "top/T.h"),
        ("odd/O.cpp", None),
    }
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        checker = Checker(root)
        if "ignored" in checker.order:
            print("self-test: a table row after the section was read")
            return 1
        found = {(path, included) for path, included, _ in checker.run()}
    if found != expected:
        print("self-test: missed", sorted(expected - found, key=str), "flagged wrongly", sorted(found - expected, key=str))
        return 1
    print(f"self-test: the {len(expected)} planted faults are found, nothing else")
    return 0


def main(argv):
    if "--self-test" in argv:
        return self_test()
    if self_test():
        return 1
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    faults = Checker(root).run()
    for path, included, why in faults:
        print(f"{path}: " + (f"includes {included}: " if included else "") + why)
    if faults:
        print(f"layering: {len(faults)} include(s) against the order of docs/design.md")
        return 1
    print("layering: every include follows the order of docs/design.md")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
