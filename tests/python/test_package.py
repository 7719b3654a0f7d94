"""Finding the library, starting it once and unloading it at exit."""
import os
import subprocess
import sys

import zmrlib
from zmrlib import lowlevel as ll


def run(code, **env):
    full = dict(os.environ, **env)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60, env=full)


def test_the_variable_names_the_library():
    out = run("import zmrlib; print(zmrlib.lowlevel.lib.path)", ZMRLIB_LIBRARY=ll.lib.path)
    assert out.returncode == 0 and out.stdout.strip() == ll.lib.path
    # A library named explicitly that cannot load is an error, not a reason to take another one.
    out = run("import zmrlib", ZMRLIB_LIBRARY="/nonexistent/libzmr.so.8")
    assert out.returncode != 0
    assert "ImportError: zmrlib: cannot load libzmr" in out.stderr
    assert "$ZMRLIB_LIBRARY: /nonexistent/libzmr.so.8" in out.stderr and "Set ZMRLIB_LIBRARY" in out.stderr


def test_the_source_folder_imports_with_the_variable(tmp_path):
    source = os.path.join(os.environ["ZMR_SOURCE_DIR"], "python")
    out = run("import zmrlib; print(zmrlib.lowlevel.lib.path, zmrlib.host_name('2012345200012:1001'))",
              PYTHONPATH=source, ZMRLIB_LIBRARY=ll.lib.path, ZMR_SIM_HOME=str(tmp_path))
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == [ll.lib.path, "zm-00012-001001"]


def test_the_build_tree_records_its_library():
    from zmrlib import _location

    assert os.path.isabs(_location.LIBRARY) and os.path.samefile(_location.LIBRARY, ll.lib.path)


def test_started_once_and_unloaded_at_exit(tmp_path):
    # Discovery sessions stay open across calls only while the library runs:
    # a session opened by hand is still valid after the package's own work.
    code = """
import ctypes, zmrlib
from zmrlib import lowlevel as ll
zmrlib.discover([])
h = ctypes.c_int32(-1)
assert ll.lib.zmrDiscoveryOpen(ctypes.byref(h)) == 0
zmrlib.stored(); zmrlib.discover([])
assert ll.lib.zmrDiscoveryClose(h) == 0
import atexit
atexit.register(lambda: print('before unload', ll.lib.zmrDiscoveryOpen(ctypes.byref(h))))
"""
    out = run(code)
    assert out.returncode == 0, out.stderr
    # Handlers run last-registered first: the package's unload comes after this one.
    assert out.stdout.strip() == "before unload 0"
    after = run("import zmrlib, atexit\nfrom zmrlib import _core\nzmrlib.discover([])\n_core._unload()\n"
                "try:\n    zmrlib.discover([])\nexcept zmrlib.NotInitializedError as e:\n    print('refused', e.status)")
    assert after.returncode == 0, after.stderr
    assert after.stdout.strip() == "refused -1"


def test_public_names_resolve():
    for name in zmrlib.__all__:
        assert getattr(zmrlib, name) is not None
    assert zmrlib.__doc__ and zmrlib.discover.__doc__ and zmrlib.ConfigSession.__doc__
