# cmake -DEXPORTS=in.def -DDEF=out.def -DLIBRARY=name.dll -P def_library_line.cmake
# The linker's export list names no module; other toolchains' librarians take
# the DLL's name for the import library from a LIBRARY line.
file(READ "${EXPORTS}" exports)
string(REGEX REPLACE "^[ \t\r\n]*LIBRARY[^\n]*\n" "" exports "${exports}")
file(WRITE "${DEF}" "LIBRARY \"${LIBRARY}\"\n${exports}")
