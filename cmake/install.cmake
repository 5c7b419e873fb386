# What an integrator receives: the library, its header, on Windows the import library, and a CMake package.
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
