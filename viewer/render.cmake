# fluxskel_render: the viewer's scene drawing in an offscreen OSMesa context
# and a PNG writer, for fluxskel-batch --snapshot. Built when OSMesa, GLU and
# libpng are found, with or without the windowed viewer. Its GL calls must
# resolve to libOSMesa: it links OSMesa before GLU and never the GLX/GLVND
# libraries, and no program links it together with the viewer's window.
#
# fluxskel_snapshot: the render library as the shared module that
# fluxskel-batch opens beside itself for its pictures (the batch does not
# link OSMesa). It carries its own copy of the core code it draws with, and
# exports its entry point only.
option(FLUXSKEL_SNAPSHOT "Offscreen snapshots in fluxskel-batch (OSMesa, libpng)" ON)
if(FLUXSKEL_SNAPSHOT AND NOT TARGET fluxskel_render)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(OSMESA QUIET IMPORTED_TARGET osmesa)
  endif()
  find_library(FLUXSKEL_GLU_LIBRARY GLU)
  find_package(PNG QUIET)
  if(OSMESA_FOUND AND FLUXSKEL_GLU_LIBRARY AND PNG_FOUND)
    set(FLUXSKEL_RENDER_DIR ${CMAKE_SOURCE_DIR}/viewer)
    add_library(fluxskel_render STATIC
      ${FLUXSKEL_RENDER_DIR}/scene.cpp
      ${FLUXSKEL_RENDER_DIR}/depth_tiles.cpp
      ${FLUXSKEL_RENDER_DIR}/surface_view.cpp
      ${FLUXSKEL_RENDER_DIR}/legend.cpp
      ${FLUXSKEL_RENDER_DIR}/graph_view.cpp
      ${FLUXSKEL_RENDER_DIR}/font.cpp
      ${FLUXSKEL_RENDER_DIR}/contact_sheet.cpp
      ${FLUXSKEL_RENDER_DIR}/offscreen.cpp
      ${FLUXSKEL_RENDER_DIR}/png_writer.cpp
      ${FLUXSKEL_RENDER_DIR}/snapshot_render.cpp)
    target_link_libraries(fluxskel_render PUBLIC fluxskel_core PkgConfig::OSMESA ${FLUXSKEL_GLU_LIBRARY} PNG::PNG)
    set_target_properties(fluxskel_core fluxskel_render PROPERTIES POSITION_INDEPENDENT_CODE ON)

    add_library(fluxskel_snapshot MODULE ${FLUXSKEL_RENDER_DIR}/snapshot_module.cpp ${CMAKE_SOURCE_DIR}/tools/snapshot.cpp)
    target_link_libraries(fluxskel_snapshot PRIVATE fluxskel_render)
    target_compile_definitions(fluxskel_snapshot PRIVATE FLUXSKEL_HAVE_SNAPSHOT)
    target_link_options(fluxskel_snapshot PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
    set_target_properties(fluxskel_snapshot PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

    if(FLUXSKEL_TESTS)
      enable_testing()
      find_package(GTest REQUIRED)
      include(GoogleTest)
      add_executable(snapshot_unit_test
        ${CMAKE_SOURCE_DIR}/tests/snapshot/offscreen_test.cpp
        ${CMAKE_SOURCE_DIR}/tests/snapshot/png_writer_test.cpp
        ${CMAKE_SOURCE_DIR}/tests/snapshot/options_test.cpp
        ${CMAKE_SOURCE_DIR}/tests/snapshot/contact_sheet_test.cpp
        ${CMAKE_SOURCE_DIR}/tools/snapshot.cpp)
      target_compile_definitions(snapshot_unit_test PRIVATE FLUXSKEL_HAVE_SNAPSHOT)
      target_link_libraries(snapshot_unit_test PRIVATE fluxskel_render GTest::gtest_main)
      gtest_discover_tests(snapshot_unit_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
    endif()
  else()
    message(STATUS "fluxskel-batch without --snapshot: OSMesa, GLU or libpng not found "
                   "(Debian: libosmesa6-dev libglu1-mesa-dev libpng-dev)")
  endif()
endif()
