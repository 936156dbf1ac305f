# Reads the STRINGTABLE of the resource script RC and writes OUT, a C++ table
# of its texts as UTF-16 literals for the native LoadStringW.
file(STRINGS ${RC} lines ENCODING UTF-8)
set(body "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*([0-9]+)[ \t]*,[ \t]*L?\"(.*)\"[ \t]*$")
    string(APPEND body "    {${CMAKE_MATCH_1}, u\"${CMAKE_MATCH_2}\"},\n")
  endif()
endforeach()
file(WRITE ${OUT} "// Generated from the monitor's resource script; do not edit.\n"
  "#include \"win32.h\"\n"
  "struct QvStringEntry { UINT uId; const WCHAR *pText; };\n"
  "extern const QvStringEntry QvStringTable[] = {\n${body}    {0, nullptr},\n};\n")
