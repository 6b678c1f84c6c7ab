# What `cmake --install` puts under the prefix: libsablex with its soname,
# the public header, the programs, and the CMake package and pkg-config file
# through which another project finds and links the library.
include(CMakePackageConfigHelpers)

set(sablex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/sablex)

# The header's directory goes into the exported target only: in the build
# tree every host names include/ itself.
install(TARGETS sablex EXPORT sablexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/sablex/mrw.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sablex)

# The installed program finds the installed library beside its own
# directory, wherever the prefix is.
file(RELATIVE_PATH sablex_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(sablex_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${sablex_bin_to_lib}")
install(TARGETS sablex_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The library needs a font directory at run time; the fonts are Debian's, so
# what is installed is the script that builds one from them.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/setup-fonts.sh
  DESTINATION ${CMAKE_INSTALL_DATADIR}/sablex)

# Treeline starts its stand-in server over the class file beside its own
# executable, so the three live together outside bin/, and bin/treeline is a
# link to the program (which finds its directory through the link).
set(treeline_dir ${CMAKE_INSTALL_LIBEXECDIR}/treeline)
install(TARGETS treeline treeline-server RUNTIME DESTINATION ${treeline_dir})
install(FILES ${PROJECT_SOURCE_DIR}/browser/data/classes.txt
  DESTINATION ${treeline_dir} RENAME treeline-classes.txt)
file(RELATIVE_PATH treeline_link ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/treeline/treeline)
install(CODE "
  set(sablex_bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  message(STATUS \"Installing: \${sablex_bindir}/treeline -> ${treeline_link}\")
  file(MAKE_DIRECTORY \"\${sablex_bindir}\")
  file(CREATE_LINK \"${treeline_link}\" \"\${sablex_bindir}/treeline\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${sablex_bindir}/treeline\")
")

# The CMake package: find_package(sablex) gives the imported target
# sablex::sablex.
install(EXPORT sablexTargets NAMESPACE sablex:: DESTINATION ${sablex_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/sablexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/sablexConfig.cmake INSTALL_DESTINATION ${sablex_cmake_dir})
# The soname changes with the major version, and so does compatibility.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/sablexConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/sablexConfig.cmake
              ${PROJECT_BINARY_DIR}/sablexConfigVersion.cmake
  DESTINATION ${sablex_cmake_dir})

# The pkg-config file names absolute directories, so it is written when the
# prefix is known: at install time (`cmake --install --prefix` may change it).
foreach(d LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${d}}")
    set(sablex_pc_${d} "${CMAKE_INSTALL_${d}}")
  else()
    set(sablex_pc_${d} "\${prefix}/${CMAKE_INSTALL_${d}}")
  endif()
endforeach()
install(CODE "
  set(sablex_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(sablex_pc_libdir [==[${sablex_pc_LIBDIR}]==])
  set(sablex_pc_includedir [==[${sablex_pc_INCLUDEDIR}]==])
  set(sablex_pc_version \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/sablex.pc.in\"
                 \"${PROJECT_BINARY_DIR}/pkgconfig/sablex.pc\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/sablex.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
