#include "central_differences.hpp"

#include "ieee_arithmetic.hpp"

namespace linalg {

CentralDifferences centralDifferences(double c, double xStart, double xEnd, double yStart, double yEnd,
                                      Eigen::Index interior) {
    const IeeeArithmetic ieee;
    const double h = (xEnd - xStart) / static_cast<double>(interior + 1);
    const double ch = c * h;
    // With a single interior point both end values belong to its equation.
    const double first = interior == 1 ? yStart + yEnd : yStart;
    return {h, 2.0 - ch * h, first, interior == 1 ? first : yEnd};
}

double gridDistance(Eigen::Index i, double h) {
    const IeeeArithmetic ieee;
    return static_cast<double>(i) * h;
}

}  // namespace linalg
