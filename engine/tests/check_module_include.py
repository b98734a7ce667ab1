#!/usr/bin/env python3
"""Compiles a one-line file that includes an engine header exactly as a module's own sources are
compiled (their command line from compile_commands.json), and checks the include builds or is
refused as the module's declared dependencies say.

    check_module_include.py BUILD_DIR MODULE HEADER builds|fails
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile


def module_command(build_dir, module):
    """The compile command of one non-test source of engine/<module>, and its directory."""
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    marker = os.sep + os.path.join("engine", module) + os.sep
    for entry in entries:
        path = entry["file"]
        if marker in path and os.sep + "tests" + os.sep not in path and path.endswith(".cpp"):
            args = entry.get("arguments") or shlex.split(entry["command"])
            return entry["directory"], path, args
    sys.exit(f"no source of engine/{module} in {build_dir}/compile_commands.json")


def probe_command(args, source, probe):
    """The same flags, compiling `probe` for syntax only (no object, no dependency file)."""
    out = []
    skip = False
    for i, arg in enumerate(args):
        if skip:
            skip = False
            continue
        if i == 0 and os.path.basename(arg).startswith("ccache"):
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-c", "-MD", "-MMD") or arg == source:
            continue
        out.append(arg)
    return out + ["-fsyntax-only", probe]


def main():
    build_dir, module, header, expect = sys.argv[1:5]
    if expect not in ("builds", "fails"):
        sys.exit(f"expectation must be builds or fails, not {expect}")
    directory, source, args = module_command(build_dir, module)
    with tempfile.TemporaryDirectory() as tmp:
        probe = os.path.join(tmp, "probe.cpp")
        with open(probe, "w") as f:
            f.write(f'#include "engine/{header}"\n')
        result = subprocess.run(probe_command(args, source, probe), cwd=directory, capture_output=True, text=True)
    what = f"engine/{module} including engine/{header}"
    if expect == "builds":
        if result.returncode != 0:
            sys.exit(f"{what} should build:\n{result.stderr}")
    else:
        if result.returncode == 0:
            sys.exit(f"{what} built, but {module} does not declare that module")
        if f"engine/{header}: No such file or directory" not in result.stderr:
            sys.exit(f"{what} failed for another reason than the missing module:\n{result.stderr}")
    print(f"{what}: {expect} as declared")


if __name__ == "__main__":
    main()
