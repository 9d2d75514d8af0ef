# orva_embed_file(<target> <file> HEADER <name.h> NAMESPACE <namespace> NAME <constant>)
# Builds <file> into <target> byte for byte: generates <name.h>, on the
# target's private include path, holding
#     namespace <namespace> { inline constexpr std::string_view <constant>; }
# with every byte written as a \xNN escape, so that no text of the file can
# end or change the literal. Editing the file makes the build configure again
# and rewrite the header.
function(orva_embed_file target file)
  cmake_parse_arguments(ARG "" "HEADER;NAMESPACE;NAME" "" ${ARGN})
  if(NOT ARG_HEADER OR NOT ARG_NAMESPACE OR NOT ARG_NAME)
    message(FATAL_ERROR "orva_embed_file(${target} ${file}) needs HEADER, NAMESPACE and NAME")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${file})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  file(CONFIGURE OUTPUT ${dir}/${ARG_HEADER}
    CONTENT "#pragma once
// Generated from @source@ by orva_embed_file (cmake/OrvaEmbed.cmake); do not edit.
#include <string_view>
namespace @ARG_NAMESPACE@ {
inline constexpr std::string_view @ARG_NAME@{\"@escaped@\", @size@};
} // namespace @ARG_NAMESPACE@
" @ONLY)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
