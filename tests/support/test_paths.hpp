// The paths a test program is given: the programs it runs, the scripts and
// the data files it reads.  tests/CMakeLists.txt names each one as a
// macro of the test program's units (BVP_SOLVER_PROGRAM, PLOT_SCRIPT, ...)
// that reads test_support::pathOf("BVP_SOLVER_PROGRAM"), and compiles the
// paths themselves into a small unit of each test program's own.  So no
// absolute path of a checkout or a build tree is compiled into the tests'
// own units, which come out alike from any clone of the repository, and a
// compiler cache (ccache) shared by the clones compiles each of them once.
#pragma once

namespace test_support {

// The path given to this test program under name; a name it was not given
// ends the program with a message naming it.
const char* pathOf(const char* name);

}  // namespace test_support
