# nlohmann-json in a cross build. The library is headers only and the same
# for every processor, so Debian's copy serves every toolchain: its headers
# are copied into the build tree (so that none of the host's other headers
# enter the cross compiler's search path) and a package configuration that
# points at them answers find_package(nlohmann_json).
find_path(DECMACH_HOST_JSON nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT DECMACH_HOST_JSON)
  message(FATAL_ERROR "nlohmann-json (Debian's nlohmann-json3-dev) is needed for the servers and the tools")
endif()
set(host_json ${PROJECT_BINARY_DIR}/host-json)
file(COPY ${DECMACH_HOST_JSON}/nlohmann DESTINATION ${host_json}/include)
file(WRITE ${host_json}/nlohmann_jsonConfig.cmake
  "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
  "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
  "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES\n"
  "    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES \"${host_json}/include\"\n"
  "    INTERFACE_INCLUDE_DIRECTORIES \"${host_json}/include\")\n"
  "endif()\n")
file(WRITE ${host_json}/nlohmann_jsonConfigVersion.cmake
  "set(PACKAGE_VERSION 3.11.2)\n"
  "set(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
set(nlohmann_json_DIR ${host_json} CACHE PATH "nlohmann-json's package configuration" FORCE)
