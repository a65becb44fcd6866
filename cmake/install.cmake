# The library with its plug-ins, the headers, the crash reporter, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/veltro_av)

set_target_properties(veltro_av PROPERTIES EXPORT_NAME av)
install(TARGETS veltro_av EXPORT veltro_av INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS pivra plox LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS cinder)
install(DIRECTORY include/veltro TYPE INCLUDE)

install(EXPORT veltro_av NAMESPACE veltro:: FILE veltro_avConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(veltro_avConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/veltro_avConfigVersion.cmake DESTINATION ${package_dir})

# Relative to the file itself, so that the prefix can be chosen when installing.
file(RELATIVE_PATH headers_from_pc ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(cmake/veltro_av.pc.in veltro_av.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/veltro_av.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
