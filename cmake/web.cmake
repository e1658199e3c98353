# The viewer in the browser, built by emscripten (tools/build-web.sh runs
# this under emcmake): the viewer's own sources with src/web's for its
# platform, into the site's page, script and program; and the benchmark's
# page (quendrik-web-bench-page). Highway is used from its headers alone,
# its one target chosen by the caller (QUENDRIK_HWY_TARGET: WASM from
# Highway 1.1 on, EMU128 before); the page's SDL 1.2 is emscripten's own.
set(QUENDRIK_HWY_INCLUDE "" CACHE PATH "A folder holding Highway's headers (hwy/) and nothing else")
set(QUENDRIK_HWY_TARGET "-DHWY_COMPILE_ONLY_EMU128" CACHE STRING "Highway's target, as a define")
set(QUENDRIK_PALETTE "Color Maps/A Distant Fire.png")

# Exact doubles as on the desktop (the project's -ffp-contract=off above);
# threads for the render workers.
set(QUENDRIK_WEB_FLAGS -msimd128 -pthread ${QUENDRIK_HWY_TARGET} -sUSE_SDL=1)

add_library(quendrik_web_render STATIC ${QUENDRIK_RENDER_SOURCES} src/web/threads.cpp)
target_include_directories(quendrik_web_render PUBLIC src ${QUENDRIK_HWY_INCLUDE})
target_compile_options(quendrik_web_render PUBLIC ${QUENDRIK_WEB_FLAGS})
target_link_options(quendrik_web_render PUBLIC -pthread -sUSE_SDL=1 -sASYNCIFY
                    -sPTHREAD_POOL_SIZE=navigator.hardwareConcurrency -sINITIAL_MEMORY=128MB
                    -sMINIFY_HTML=0)

# The site: the shell page around the program, which runs its display loop
# on the page's thread and sleeps there between events (Asyncify), draws on
# one worker per core, saves into a folder in memory from which the page
# keeps each picture (pre.js), and reads the palette with stb_image. The
# memory is fixed: pictures of one size, made once.
list(REMOVE_ITEM QUENDRIK_VIEWER_SOURCES ${QUENDRIK_RENDER_SOURCES})
list(REMOVE_ITEM QUENDRIK_WEB_SOURCES src/web/threads.cpp)
add_executable(quendrik-site src/app/main.cpp ${QUENDRIK_VIEWER_SOURCES} ${QUENDRIK_WEB_SOURCES})
target_link_libraries(quendrik-site PRIVATE quendrik_web_render)
set_target_properties(quendrik-site PROPERTIES OUTPUT_NAME index SUFFIX .html
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site)
target_link_options(quendrik-site PRIVATE
  --shell-file ${PROJECT_SOURCE_DIR}/web/shell.html --pre-js ${PROJECT_SOURCE_DIR}/web/pre.js
  -sSTB_IMAGE=1
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_stbi_load,_stbi_load_from_memory,_stbi_image_free
  -sEXPORTED_RUNTIME_METHODS=FS
  --embed-file "${PROJECT_SOURCE_DIR}/${QUENDRIK_PALETTE}@/site/${QUENDRIK_PALETTE}")
set_property(TARGET quendrik-site APPEND PROPERTY LINK_DEPENDS
             ${PROJECT_SOURCE_DIR}/web/shell.html ${PROJECT_SOURCE_DIR}/web/pre.js
             "${PROJECT_SOURCE_DIR}/${QUENDRIK_PALETTE}")

# The benchmark: the renderers alone, on the page's workers, timed on the
# page's thread, which sleeps while they draw; emscripten's own page around
# it, its lines on the console.
add_executable(quendrik-web-bench-page bench/web_bench.cpp)
target_link_libraries(quendrik-web-bench-page PRIVATE quendrik_web_render)
set_target_properties(quendrik-web-bench-page PROPERTIES OUTPUT_NAME index SUFFIX .html
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
