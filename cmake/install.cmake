# What an integrator receives: the library and its header; on Windows MinGW's import library, and one in Microsoft's
# format with its .def file for Visual Studio; and a CMake package, which links MinGW's:
#
#   find_package(QORCommunication REQUIRED)
#   target_link_libraries(host PRIVATE QOR::Communication)

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(package ${CMAKE_INSTALL_LIBDIR}/cmake/QORCommunication)
set(version_file ${PROJECT_BINARY_DIR}/generated/QORCommunicationConfigVersion.cmake)
write_basic_package_version_file(${version_file} COMPATIBILITY SameMajorVersion)

add_library(QOR::Communication ALIAS QORCommunication)
set_target_properties(QORCommunication PROPERTIES EXPORT_NAME Communication)

install(TARGETS QORCommunication EXPORT QORCommunication INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qor TYPE INCLUDE)
install(EXPORT QORCommunication NAMESPACE QOR:: DESTINATION ${package} FILE QORCommunicationConfig.cmake)
install(FILES ${version_file} DESTINATION ${package})

if(WIN32)
    get_target_property(library QORCommunication QOR_MSVC_IMPORT_LIBRARY)
    get_target_property(table QORCommunication QOR_MSVC_MODULE_DEFINITION)
    install(FILES ${library} ${table} TYPE LIB)
endif()
