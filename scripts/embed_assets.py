#!/usr/bin/env python3
"""Compresses the built page with Brotli and writes it, with the program's icon,
as a C++ source file: embed_assets.py DIST_DIR ICON_PNG OUT_CPP."""
import os
import subprocess
import sys

MIME = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
}


def brotli(data: bytes) -> bytes:
    return subprocess.run(["brotli", "-c", "-q", "11", "-"], input=data, stdout=subprocess.PIPE, check=True).stdout


def c_array(name: str, data: bytes) -> str:
    body = ",".join(str(b) for b in data)
    return f"const unsigned char {name}[] = {{{body}}};\n"


def main() -> None:
    dist, icon, out = sys.argv[1:4]
    files = []
    for root, _, names in os.walk(dist):
        for n in sorted(names):
            path = os.path.join(root, n)
            key = "/" + os.path.relpath(path, dist).replace(os.sep, "/")
            ext = os.path.splitext(n)[1]
            if ext not in MIME:
                sys.exit(f"embed_assets: unexpected file in the page build: {key}")
            files.append((key, MIME[ext], open(path, "rb").read()))
    keys = sorted(k for k, _, _ in files)
    if "/index.html" not in keys or len(files) != 3:
        sys.exit(f"embed_assets: expected index.html, one script and one style sheet, got {keys}")

    parts = ['#include "config/embedded.h"\n', "namespace {\n"]
    for i, (_, _, data) in enumerate(files):
        parts.append(c_array(f"asset{i}", brotli(data)))
    parts.append(c_array("icon_png", open(icon, "rb").read()))
    parts.append("}  // namespace\n\nnamespace hol_vane_lib {\n")
    parts.append("host::AssetSet embedded_assets() {\n    host::AssetSet set;\n")
    for i, (key, mime, _) in enumerate(files):
        parts.append(f'    set["{key}"] = host::Asset{{"{mime}", asset{i}, sizeof asset{i}}};\n')
    parts.append("    return set;\n}\n\n")
    parts.append("std::vector<unsigned char> embedded_icon_png() {\n")
    parts.append("    return std::vector<unsigned char>(icon_png, icon_png + sizeof icon_png);\n}\n")
    parts.append("}  // namespace hol_vane_lib\n")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    tmp = out + ".tmp"
    with open(tmp, "w") as f:
        f.write("".join(parts))
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
