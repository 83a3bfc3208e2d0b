// One check of a method's order of convergence, for every method: the
// largest error on a sequence of grids, each twice as fine as the one
// before, must shrink at the expected order.
#pragma once

#include "tools/reference/reference.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace test_support {

// error(n) is the method's largest error on n steps or intervals; each
// observed order between neighbouring sizes must lie within tolerance of
// `order`.
inline void expectOrderOfConvergence(const std::function<double(unsigned long)>& error,
                                     const std::vector<unsigned long>& doublingSizes, double order,
                                     double tolerance = 0.1) {
    ASSERT_GE(doublingSizes.size(), 2U);
    double coarse = error(doublingSizes.front());
    for (std::size_t i = 1; i < doublingSizes.size(); ++i) {
        ASSERT_EQ(doublingSizes[i], 2 * doublingSizes[i - 1]);
        const double fine = error(doublingSizes[i]);
        EXPECT_NEAR(reference::observedOrder(coarse, fine), order, tolerance)
            << "from " << doublingSizes[i - 1] << " to " << doublingSizes[i];
        coarse = fine;
    }
}

}  // namespace test_support
