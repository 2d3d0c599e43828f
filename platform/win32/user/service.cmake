# The window layer's automation protocol is JSON.
find_package(nlohmann_json REQUIRED)
target_link_libraries(win32 PRIVATE nlohmann_json::nlohmann_json)
