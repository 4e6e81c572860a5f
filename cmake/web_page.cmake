# The page: chainrunner.html/.js/.wasm and chainrunner.data, the packed assets, sound clips and
# fonts, which the page loads into its in-memory file system before main runs.

set(_pack
  "${CMAKE_SOURCE_DIR}/assets@/assets"
  "${SFX_DIR}@/sfx")
# The fonts the renderer looks for, from their Debian packages, packed into the assets' fonts folder.
# Every face stays (the renderer and the scenes use all four), cut down to the characters the game
# can show, which web/subset_fonts.py reads from the scenes and sources (the whole faces cover
# thousands of glyphs besides and were 40% of the data pack).
find_program(CHAINRUNNER_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
execute_process(COMMAND "${CHAINRUNNER_DEBIAN_PYTHON}" -c "import fontTools.subset" RESULT_VARIABLE _fonttools
                OUTPUT_QUIET ERROR_QUIET)
if(NOT _fonttools EQUAL 0)
  message(FATAL_ERROR "Debian's python3-fonttools is missing (it cuts the page's fonts down): run scripts/setup.sh --web")
endif()
set(_font_sources)
set(_fonts)
foreach(font dejavu/DejaVuSans.ttf dejavu/DejaVuSans-Bold.ttf dejavu/DejaVuSansMono.ttf comfortaa/Comfortaa-Bold.ttf)
  set(file /usr/share/fonts/truetype/${font})
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: run scripts/setup.sh")
  endif()
  get_filename_component(name "${font}" NAME)
  list(APPEND _font_sources "${file}")
  list(APPEND _fonts "${CMAKE_BINARY_DIR}/fonts/${name}")
  list(APPEND _pack "${CMAKE_BINARY_DIR}/fonts/${name}@/assets/fonts/${name}")
endforeach()
file(GLOB_RECURSE _text_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*.json)
foreach(dir app game ui ads audio platform)
  file(GLOB_RECURSE _dir_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  list(APPEND _text_files ${_dir_files})
endforeach()
add_custom_command(OUTPUT ${_fonts}
  COMMAND "${CHAINRUNNER_DEBIAN_PYTHON}" "${CMAKE_SOURCE_DIR}/web/subset_fonts.py" "${CMAKE_SOURCE_DIR}"
          "${CMAKE_BINARY_DIR}/fonts" ${_font_sources}
  DEPENDS ${CMAKE_SOURCE_DIR}/web/subset_fonts.py ${_font_sources} ${_text_files} VERBATIM)
add_custom_target(web_fonts DEPENDS ${_fonts})
add_dependencies(chainrunner web_fonts)
set(_pack_options)
foreach(p ${_pack})
  list(APPEND _pack_options "SHELL:--preload-file \"${p}\"")
endforeach()

option(CHAINRUNNER_WEB_NAMES "Keep function names in the module, so faults in the console name C++ frames" OFF)
set_target_properties(chainrunner PROPERTIES SUFFIX ".html")
if(CHAINRUNNER_WEB_NAMES)
  target_link_options(chainrunner PRIVATE --profiling-funcs)
endif()
target_link_options(chainrunner PRIVATE
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sENVIRONMENT=web -sMINIFY_HTML=0
  -sINITIAL_MEMORY=67108864
  -lidbfs.js
  # SDL's browser audio resumes the page's audio context on the first tap or key (browsers start
  # it suspended) through this helper of Emscripten's, and its video calls back through dynCall
  # (the list is in a file: a dollar sign does not survive the build tool and the shell).
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/web/library_funcs.json"
  -sEXPORTED_RUNTIME_METHODS=ccall,cwrap,FS,UTF8ToString
  "SHELL:--shell-file ${CMAKE_SOURCE_DIR}/web/shell.html"
  "SHELL:--exclude-file ${SFX_DIR}/stamp"
  ${_pack_options})

# Relink (and repack) when the shell, an asset or a clip changes.
file(GLOB_RECURSE _asset_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
set_property(TARGET chainrunner APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/shell.html ${_asset_files}
  ${SFX_DIR}/stamp ${_fonts})

# Manifest, icons, the service worker with this build's digests, and the compressed copies the
# server sends (web/pack.mjs), after every link.
find_program(NODE_EXECUTABLE NAMES node nodejs REQUIRED)
add_custom_command(TARGET chainrunner POST_BUILD
  COMMAND "${NODE_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/web/pack.mjs" "$<TARGET_FILE_DIR:chainrunner>"
  VERBATIM)
file(GLOB _icons CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/icons/*.png)
set_property(TARGET chainrunner APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/sw.js
  ${CMAKE_SOURCE_DIR}/web/pack.mjs ${CMAKE_SOURCE_DIR}/web/manifest.webmanifest ${_icons})
