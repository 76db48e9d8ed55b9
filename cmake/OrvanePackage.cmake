# What `cmake --install` puts in a prefix for a game to build against: the services libraries,
# their headers under include/orvane/, and the OrvaneServices package. A game writes
#   find_package(OrvaneServices REQUIRED)
#   target_link_libraries(game PRIVATE Orvane::services)
# and includes "orvane/core/OrvaneManager.h" and the like. Targets are Orvane::<library> without the
# orvane_ prefix (Orvane::engine, Orvane::pipeline, ...); Orvane::services is all of them.
include(CMakePackageConfigHelpers)

set(ORVANE_SERVICES_LIBRARIES orvane_common orvane_engine orvane_sqlite orvane_settings orvane_crypto orvane_files orvane_formats
    orvane_http orvane_sdk orvane_core orvane_pipeline orvane_events orvane_ads orvane_remote orvane_integration)

add_library(orvane_services INTERFACE)
target_link_libraries(orvane_services INTERFACE ${ORVANE_SERVICES_LIBRARIES})

# A library built with the sanitizers cannot be linked without their run-time libraries; every
# services library depends on orvane_common, so it carries the option for all of them.
if(ORVANE_SANITIZE)
  target_link_options(orvane_common INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
endif()

foreach(library ${ORVANE_SERVICES_LIBRARIES} orvane_services)
  string(REPLACE "orvane_" "" exported ${library})
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${exported})
endforeach()

foreach(library ${ORVANE_SERVICES_LIBRARIES})
  get_target_property(dir ${library} ORVANE_DIR)
  string(REGEX REPLACE "^src/" "" relative ${dir})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${dir}/ DESTINATION include/orvane/${relative} FILES_MATCHING PATTERN "*.h")
endforeach()

install(TARGETS ${ORVANE_SERVICES_LIBRARIES} orvane_services EXPORT OrvaneServicesTargets ARCHIVE DESTINATION lib)
install(EXPORT OrvaneServicesTargets NAMESPACE Orvane:: DESTINATION lib/cmake/OrvaneServices)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/OrvaneServicesConfig.cmake.in
  ${CMAKE_BINARY_DIR}/OrvaneServicesConfig.cmake INSTALL_DESTINATION lib/cmake/OrvaneServices)
install(FILES ${CMAKE_BINARY_DIR}/OrvaneServicesConfig.cmake DESTINATION lib/cmake/OrvaneServices)
