# Writes the icon table of assets/icons/material-codepoints.tsv as C++ array rows, for the
# library to look glyphs up in without reading and parsing the file while the program runs.
# Usage: cmake -DTABLE=<tsv> -DOUTPUT=<inc> -P scripts/icon-table.cmake
# Each row is {toolkit code point, font code point}, in the order of the file (sorted by the
# toolkit code point; where one appears twice, the later row is the one that counts). Rows
# without a font code point are left out.
file(STRINGS "${TABLE}" lines)
list(POP_FRONT lines)  # header
set(rows "")
set(previous -1)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([0-9a-fA-F]+)\t[^\t]*\t[^\t]*\t([0-9a-fA-F]+)")
        continue()
    endif()
    math(EXPR code "0x${CMAKE_MATCH_1}")
    if(code LESS previous)
        message(FATAL_ERROR "${TABLE}: ${CMAKE_MATCH_1} is out of order")
    endif()
    set(previous ${code})
    string(APPEND rows "{0x${CMAKE_MATCH_1}u, 0x${CMAKE_MATCH_2}u},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${rows}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
