# The browser build's libraries. The C and C++ libraries come from scripts/web-deps (Debian's
# source packages built for WebAssembly) under CHAINRUNNER_WEB_DEPS; the header-only ones are the
# desktop's Debian headers, seen through a folder that holds only them, so the host's C library
# headers never shadow Emscripten's.
#
# The targets carry the names the desktop's pkg-config and find_package give, so the rest of the
# build does not care which side it is on. Archives are linked by path: a -lSDL2_mixer style name
# would make Emscripten fetch its own port.

if(NOT CHAINRUNNER_WEB_DEPS)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/web-deps --prefix OUTPUT_VARIABLE CHAINRUNNER_WEB_DEPS
    OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT EXISTS "${CHAINRUNNER_WEB_DEPS}/.complete")
  message(FATAL_ERROR "The browser build's libraries are not built for these pins (${CHAINRUNNER_WEB_DEPS}): "
    "run scripts/web-deps (scripts/web does it for you)")
endif()
set(_deps "${CHAINRUNNER_WEB_DEPS}")

function(chainrunner_web_lib name)
  cmake_parse_arguments(A "" "" "LIBS;INCLUDES;DEFINES;LINK" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(paths)
  foreach(l ${A_LIBS})
    list(APPEND paths "${_deps}/lib/lib${l}.a")
  endforeach()
  set(incs "${_deps}/include")
  foreach(i ${A_INCLUDES})
    list(APPEND incs "${_deps}/include/${i}")
  endforeach()
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${incs}"
    INTERFACE_LINK_LIBRARIES "${paths};${A_LINK}" INTERFACE_COMPILE_DEFINITIONS "${A_DEFINES}")
endfunction()

chainrunner_web_lib(PkgConfig::SDL2 LIBS SDL2 INCLUDES SDL2)
chainrunner_web_lib(PkgConfig::SDL2_TTF LIBS SDL2_ttf freetype z INCLUDES SDL2 freetype2 LINK PkgConfig::SDL2)
chainrunner_web_lib(PkgConfig::SDL2_IMAGE LIBS SDL2_image png16 z INCLUDES SDL2 LINK PkgConfig::SDL2)
chainrunner_web_lib(PkgConfig::SDL2_MIXER LIBS SDL2_mixer vorbisfile vorbis ogg INCLUDES SDL2 LINK PkgConfig::SDL2)
chainrunner_web_lib(PkgConfig::BULLET LIBS BulletCollision LinearMath INCLUDES bullet)
chainrunner_web_lib(PkgConfig::SQLITE3 LIBS sqlite3)
# WebGL 2 through Emscripten's GLES 3.0 headers; platform/internal/gl_api.h picks them.
add_library(PkgConfig::EPOXY INTERFACE IMPORTED GLOBAL)

set(_host "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${_host}")
foreach(dir nlohmann glm fmt CLI tweeny)
  if(NOT EXISTS "/usr/include/${dir}")
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/setup.sh")
  endif()
  file(CREATE_LINK "/usr/include/${dir}" "${_host}/${dir}" SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_host}")
add_library(glm::glm INTERFACE IMPORTED GLOBAL)
set_target_properties(glm::glm PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_host}")
add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_host}"
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY)
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_host}")
set(TWEENY_INCLUDE_DIR "${_host}/tweeny")

# Every throw must be catchable (the engine catches at the callback boundary), and the heap grows
# as levels load.
add_compile_options(-fexceptions)
add_link_options(-fexceptions -sALLOW_MEMORY_GROWTH=1)
