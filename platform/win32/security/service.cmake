# Security and power: the journals are JSON lines.
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_package(nlohmann_json REQUIRED)
endif()
target_link_libraries(win32 PRIVATE nlohmann_json::nlohmann_json)
