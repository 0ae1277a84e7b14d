# qm_embed_assets(<library> ENTRIES "<served path> <file relative to the project> [hashed]" ...)
# Builds <library>: the listed files plus every client template (client/**/*.mustache,
# named by their path under client/ without the extension), brotli-packed into the binary.
function(qm_embed_assets target)
  cmake_parse_arguments(A "" "" "ENTRIES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(MAKE_DIRECTORY ${out})
  set(lines "")
  set(deps "")
  foreach(entry IN LISTS A_ENTRIES)
    separate_arguments(parts UNIX_COMMAND "${entry}")
    list(GET parts 0 served)
    list(GET parts 1 file)
    set(flags "")
    list(LENGTH parts n)
    if(n GREATER 2)
      list(GET parts 2 flags)
    endif()
    string(APPEND lines "${served} ${PROJECT_SOURCE_DIR}/${file} ${flags}\n")
    list(APPEND deps ${PROJECT_SOURCE_DIR}/${file})
  endforeach()
  file(GLOB_RECURSE templates CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/client ${PROJECT_SOURCE_DIR}/client/*.mustache)
  foreach(tpl IN LISTS templates)
    string(REGEX REPLACE "\\.mustache$" "" name ${tpl})
    string(APPEND lines "tpl:${name} ${PROJECT_SOURCE_DIR}/client/${tpl} template\n")
    list(APPEND deps ${PROJECT_SOURCE_DIR}/client/${tpl})
  endforeach()
  file(WRITE ${out}/manifest.txt.in "${lines}")
  configure_file(${out}/manifest.txt.in ${out}/manifest.txt COPYONLY)  # touched only when it changes

  add_custom_command(
    OUTPUT ${out}/assets_index.cpp ${out}/assets_blob.bin ${out}/assets_blob.S
    COMMAND qm_assetpack ${out}/manifest.txt ${out}
    DEPENDS qm_assetpack ${out}/manifest.txt ${deps}
    COMMENT "Packing the asset set"
    VERBATIM)
  set_source_files_properties(${out}/assets_blob.S PROPERTIES OBJECT_DEPENDS ${out}/assets_blob.bin)
  add_library(${target} STATIC ${out}/assets_index.cpp ${out}/assets_blob.S)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
