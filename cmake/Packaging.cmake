# What `cpack` makes in the build folder: a .tar.gz and a Debian package of
# what `cmake --install` installs (the three programs and ode-plot).
set(CPACK_PACKAGE_NAME "ode-exercises")
set(CPACK_PACKAGE_VENDOR "ode-exercises")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "ode-exercises maintainers <ode-exercises@localhost>")
set(CPACK_GENERATOR "TGZ;DEB")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CMAKE_SYSTEM_PROCESSOR}")

set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs need only the C++ runtime (dpkg-shlibdeps finds it where
# dpkg-dev is installed); ode-plot needs gnuplot with its PNG terminal.
find_program(ODE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ODE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "gnuplot-nox | gnuplot")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, gnuplot-nox | gnuplot")
endif()

include(CPack)
