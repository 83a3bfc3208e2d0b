# What `cpack` makes in the build folder: a .tar.gz and a Debian package of
# what `cmake --install` installs (the three programs, ode-plot,
# ode-convergence, ode-bvp and ode-euler, their manual pages and bash
# completions, replace-file in the package's own folder, and the package's
# README, copyright file and changelog), which lintian accepts without an
# error or a warning.
set(ODE_MAINTAINER "Seed 43d806a4 maintainers <maintainers@users.noreply.c-seed-43d806a4.example>"
  CACHE STRING "The package's maintainer, as Debian's Maintainer field names one")
set(CPACK_PACKAGE_NAME "ode-exercises")
set(CPACK_PACKAGE_VENDOR "ode-exercises")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${ODE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ODE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION [=[Three small command-line programs for exercises in the numerical
solution of ordinary differential equations, and a script that draws their
results. bvp_solver solves y'' + 200 y = 0 on [0, 1] by central differences
on 12000 intervals through the full inverse of the dense system matrix and
writes the profile under $HOME/Data/test03. euler_decay integrates y' = -y
with 100 explicit Euler steps and prints the table. class_demo exercises a
minimal class that holds one integer. ode-plot draws the profile and the
table against the exact solutions with gnuplot, and ode-convergence shows
the order of convergence of both methods, for other coefficients and end
values too. ode-bvp writes the profile of any problem of bvp_solver's kind
(coefficient, interval, end values, grid) and ode-euler the table of any
count of steps, with the programs' own classes.]=])
# CPack puts the summary first, as the synopsis, and this after it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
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

# The commands' completions work where bash-completion loads them.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")

include(CPack)
