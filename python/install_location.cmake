# Run by cmake --install: records in the installed package where the installed
# library is, relative to the package, so that the tree stays relocatable.
# Input: ZMR_PY_SITEDIR (relative to the prefix, or absolute), ZMR_PY_LIBFILE
# (relative to the prefix).
set(site "${ZMR_PY_SITEDIR}")
if(NOT IS_ABSOLUTE "${site}")
  set(site "${CMAKE_INSTALL_PREFIX}/${site}")
endif()
file(RELATIVE_PATH rel "${site}/zmrlib" "${CMAKE_INSTALL_PREFIX}/${ZMR_PY_LIBFILE}")
set(out "$ENV{DESTDIR}${site}/zmrlib/_location.py")
message(STATUS "Installing: ${out}")
file(WRITE "${out}" "# Written by cmake --install; do not edit.\nLIBRARY = \"${rel}\"\n")
