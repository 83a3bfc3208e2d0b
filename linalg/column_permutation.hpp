// Reordering the columns of a dense matrix in place.
#pragma once

#include "eigen_settings.hpp"

#include <Eigen/Core>

#include <vector>

namespace linalg {

// Reorders the columns of X in place so that column i becomes what column
// source(i) was; source must be a permutation of 0 ... X.cols() - 1.
// Follows each cycle of the permutation with one column of scratch, so each
// column is copied once (twice for the first of a cycle).
inline void gatherColumns(Eigen::MatrixXd& X, const Eigen::VectorXi& source) {
    const Eigen::Index n = X.cols();
    std::vector<bool> placed(static_cast<std::size_t>(n), false);
    // Scratch as a std::vector mapped for Eigen: a VectorXd here draws a
    // false use-after-free warning from GCC 12.
    std::vector<double> scratch(static_cast<std::size_t>(X.rows()));
    Eigen::Map<Eigen::VectorXd> first(scratch.data(), X.rows());
    for (Eigen::Index start = 0; start < n; ++start) {
        if (placed[static_cast<std::size_t>(start)] || source(start) == start) {
            continue;
        }
        first = X.col(start);
        Eigen::Index i = start;
        while (source(i) != start) {
            X.col(i) = X.col(source(i));
            placed[static_cast<std::size_t>(i)] = true;
            i = source(i);
        }
        X.col(i) = first;
        placed[static_cast<std::size_t>(i)] = true;
    }
}

}  // namespace linalg
