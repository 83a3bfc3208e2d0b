#include "central_differences.hpp"

#include "ieee_arithmetic.hpp"

namespace linalg {

CentralDifferences centralDifferences(double c, double xStart, double xEnd, Eigen::Index interior) {
    const IeeeArithmetic ieee;
    const double h = (xEnd - xStart) / static_cast<double>(interior + 1);
    const double ch = c * h;
    return {h, 2.0 - ch * h};
}

}  // namespace linalg
