# orvane_library(name dir [SUBDIRS sub ...] DEPS ...): a library made of every .cpp in dir and in
# the named subfolders of dir (an interface library while they hold headers only). Each library
# lists only its own include root, so a header is reachable only through a library that links it:
# a library under src/ is included under the orvane/ prefix, e.g. "orvane/platform/engine/Engine.h",
# inside the tree as in the installed package (see OrvanePackage.cmake), so a game's own core/ or
# platform/ headers cannot collide with ours; the build folder's include/orvane links to src/. The
# server and the simulated session are included by their folder name, e.g.
# "server/AnalyticsServer.h" or "sim/host/SimHost.h", so their root is the repository's.
set(ORVANE_PREFIXED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${ORVANE_PREFIXED_INCLUDE_DIR})
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src ${ORVANE_PREFIXED_INCLUDE_DIR}/orvane SYMBOLIC)

function(orvane_library name dir)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  foreach(sub ${ARG_SUBDIRS})
    file(GLOB sub_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/${sub}/*.cpp)
    list(APPEND sources ${sub_sources})
  endforeach()
  if(dir MATCHES "^src/")
    set(includes $<BUILD_INTERFACE:${ORVANE_PREFIXED_INCLUDE_DIR}> $<INSTALL_INTERFACE:include>)
  else()
    set(includes $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${includes})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_features(${name} PUBLIC cxx_std_20)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${includes})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    target_compile_features(${name} INTERFACE cxx_std_20)
  endif()
  set_target_properties(${name} PROPERTIES ORVANE_DIR ${dir})
endfunction()
