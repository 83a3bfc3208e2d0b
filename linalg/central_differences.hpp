// The grid spacing and the diagonal of the central-difference system of
// y'' + c y = 0, computed in the library's own source with strict floating
// point, so that they come out the same to the bit whatever flags the
// includer compiles with (at -O2 -march=native GCC would otherwise fuse
// 2 - (c h) h into one multiply-add).
#pragma once

#include "eigen_settings.hpp"

#include <Eigen/Core>

namespace linalg {

struct CentralDifferences {
    double h;         // (xEnd - xStart) / (interior + 1)
    double diagonal;  // 2 - (c h) h: c times h, that times h, the result subtracted from 2
};

// For `interior` unknowns on [xStart, xEnd], the grid of interior + 1
// intervals; interior + 1 is formed as an integer, then converted.
CentralDifferences centralDifferences(double c, double xStart, double xEnd, Eigen::Index interior);

}  // namespace linalg
