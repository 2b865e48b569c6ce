# SPDX-License-Identifier: MIT
# Reads the picture formats both programs read (resources/input-formats.txt) into the variables
# that the desktop entry, the metainfo and the manual pages are configured with:
#   RAKUNE_INPUT_FORMATS_FILE  the table itself
#   RAKUNE_MIME_TYPES          "image/bmp;...;", the desktop entry's MimeType= value
#   RAKUNE_MEDIA_TYPES         one AppStream <mediatype> element per type, a line each
#   RAKUNE_MAN_INPUT_FORMATS   the formats as man(7) paragraphs: name, suffixes, type, package
#   RAKUNE_INPUT_PACKAGES      the Debian packages of the readers, each once
#   RAKUNE_INPUT_SUFFIXES      every format's file name suffixes, "bmp rle png ...", for the
#                              folder walk of rakune-cli -r
set(RAKUNE_INPUT_FORMATS_FILE ${CMAKE_CURRENT_LIST_DIR}/input-formats.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${RAKUNE_INPUT_FORMATS_FILE})
file(STRINGS ${RAKUNE_INPUT_FORMATS_FILE} rakune_format_lines REGEX "^[^#]")
set(RAKUNE_MIME_TYPES "")
set(rakune_media_types "")
set(RAKUNE_MAN_INPUT_FORMATS "")
set(RAKUNE_INPUT_PACKAGES "")
set(RAKUNE_INPUT_SUFFIXES "")
foreach(line IN LISTS rakune_format_lines)
    string(REPLACE "|" ";" fields "${line}")
    list(LENGTH fields count)
    if(NOT count EQUAL 4)
        message(FATAL_ERROR "${RAKUNE_INPUT_FORMATS_FILE}: not four columns: ${line}")
    endif()
    list(TRANSFORM fields STRIP)
    list(GET fields 0 name)
    list(GET fields 1 suffixes)
    list(GET fields 2 type)
    list(GET fields 3 package)
    string(APPEND RAKUNE_MIME_TYPES "${type};")
    list(APPEND rakune_media_types "<mediatype>${type}</mediatype>")
    list(APPEND RAKUNE_INPUT_PACKAGES ${package})
    string(APPEND RAKUNE_INPUT_SUFFIXES " ${suffixes}")
    # man(7): hyphens that are hyphens, and the suffixes as ".bmp, .rle".
    string(REGEX REPLACE "([^ ]+)" ".\\1" dotted "${suffixes}")
    string(REPLACE " " ", " dotted "${dotted}")
    string(REPLACE "-" "\\-" man_type "${type}")
    string(REPLACE "-" "\\-" man_package "${package}")
    string(APPEND RAKUNE_MAN_INPUT_FORMATS
        ".TP\n.B ${name}\n\\&${dotted}; ${man_type}; package\n.B ${man_package}\n")
endforeach()
list(REMOVE_DUPLICATES RAKUNE_INPUT_PACKAGES)
string(STRIP "${RAKUNE_INPUT_SUFFIXES}" RAKUNE_INPUT_SUFFIXES)
# Indented as the line of the metainfo template that holds it.
list(JOIN rakune_media_types "\n    " RAKUNE_MEDIA_TYPES)
string(REGEX REPLACE "\n$" "" RAKUNE_MAN_INPUT_FORMATS "${RAKUNE_MAN_INPUT_FORMATS}")
