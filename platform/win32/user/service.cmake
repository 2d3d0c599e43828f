# The window layer's automation protocol is JSON.
find_package(nlohmann_json REQUIRED)
target_link_libraries(win32 PRIVATE nlohmann_json::nlohmann_json)
# The Qt backend is loaded at run time when chosen.
target_link_libraries(win32 PRIVATE ${CMAKE_DL_LIBS})
