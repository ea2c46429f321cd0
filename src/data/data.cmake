# The compiled-in data (qv_data): the sources in data/ plus EmbeddedModule and EmbeddedModuleLength
# (declared in music/music.h), which the build generates from the committed module
# (data/module.xm) with embed.cmake.
set(QUORVEX_MODULE_XM ${CMAKE_CURRENT_LIST_DIR}/module.xm)
set(QUORVEX_MODULE_CPP ${CMAKE_CURRENT_BINARY_DIR}/data/module_data.cpp)
add_custom_command(
  OUTPUT ${QUORVEX_MODULE_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${QUORVEX_MODULE_XM} -DOUTPUT=${QUORVEX_MODULE_CPP}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed.cmake
  DEPENDS ${QUORVEX_MODULE_XM} ${CMAKE_CURRENT_LIST_DIR}/embed.cmake
  COMMENT "Embedding data/module.xm"
  VERBATIM)

file(GLOB qv_data_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(qv_data STATIC ${qv_data_sources} ${QUORVEX_MODULE_CPP})
target_include_directories(qv_data PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qv_data PUBLIC Threads::Threads)
