// The numbers of the central-difference system of y'' + c y = 0: the grid
// spacing, the diagonal, the right-hand side's end entries and the grid's
// distances, computed in the library's own source with strict floating
// point, so that they come out the same to the bit whatever flags the
// includer compiles with (at -O2 -march=native GCC would otherwise fuse
// 2 - (c h) h into one multiply-add, and x87 arithmetic would round i h
// twice).
#pragma once

#include "eigen_settings.hpp"

#include <Eigen/Core>

namespace linalg {

struct CentralDifferences {
    double h;         // (xEnd - xStart) / (interior + 1)
    double diagonal;  // 2 - (c h) h: c times h, that times h, the result subtracted from 2
    double first;     // the right-hand side's first entry: yStart, or yStart + yEnd for one interior point
    double last;      // its last entry: yEnd (with one interior point, the same entry as first)
};

// For `interior` unknowns (at least 1) on [xStart, xEnd] with the end
// values yStart and yEnd, the grid of interior + 1 intervals; interior + 1
// is formed as an integer, then converted.
CentralDifferences centralDifferences(double c, double xStart, double xEnd, double yStart, double yEnd,
                                      Eigen::Index interior);

// The distance of grid point i from the left end: i h.
double gridDistance(Eigen::Index i, double h);

}  // namespace linalg
