"""What a build adds to the zmrlib package, for pip: the version from the
project's one version source (project() in CMakeLists.txt) and _build.py, the
compiler's record layouts and the product range, written by layout_probe.cpp
compiled with the C++ compiler ($CXX, else c++). The package finds libzmr
through ZMRLIB_LIBRARY or the system's loader (an installed libzmr8)."""
import os
import re
import shlex
import subprocess
import tempfile
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    cmake = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"project\(zmrlib VERSION ([0-9]+)\.([0-9]+)\.([0-9]+)", cmake).groups()


def build_module():
    major, minor, patch = project_version()
    with tempfile.TemporaryDirectory() as tmp:
        header = (ROOT / "include" / "zmrlib_version.h.in").read_text(encoding="utf-8")
        for name, value in (("MAJOR", major), ("MINOR", minor), ("PATCH", patch)):
            header = header.replace(f"@PROJECT_VERSION_{name}@", value)
        Path(tmp, "zmrlib_version.h").write_text(header, encoding="utf-8")
        probe = Path(tmp, "layout_probe")
        compiler = shlex.split(os.environ.get("CXX", "c++"))
        subprocess.run(compiler + ["-std=c++20", "-I", str(ROOT / "include"), "-I", tmp, "-I", str(ROOT / "src"),
                                   str(HERE / "layout_probe.cpp"), "-o", str(probe)], check=True)
        return subprocess.run([str(probe)], check=True, capture_output=True, text=True).stdout


class BuildPy(build_py):
    def run(self):
        super().run()
        Path(self.build_lib, "zmrlib", "_build.py").write_text(build_module(), encoding="utf-8")


setup(version=".".join(project_version()), cmdclass={"build_py": BuildPy})
