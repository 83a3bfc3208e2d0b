// The profile's records as Jacobi::Save writes them, for the class and for
// ode-bvp, which writes the same records after a comment line: one line
// "i*h y[i]" per grid point, the distance from the left end and the value,
// each number as the stream in its default state would write it
// (common/number_format.hpp), the distance from linalg's strict
// arithmetic, "\n" after every record.
#pragma once

#include "linalg/eigen_settings.hpp"
#include "common/number_format.hpp"
#include "linalg/central_differences.hpp"
#include "linalg/ieee_arithmetic.hpp"

#include <Eigen/Core>

#include <cstddef>
#include <string>

namespace bvp {

inline std::string profileRecords(const Eigen::VectorXd& y, double h) {
    const linalg::IeeeArithmetic ieee;  // subnormal values formatted as they are
    constexpr std::size_t longestRecord = 2 * common::longestNumber + 2;
    std::string records(static_cast<std::size_t>(y.size()) * longestRecord, '\0');
    char* out = records.data();
    for (Eigen::Index i = 0; i < y.size(); ++i) {
        out = common::formatNumber(out, linalg::gridDistance(i, h));
        *out++ = ' ';
        out = common::formatNumber(out, y(i));
        *out++ = '\n';
    }
    records.resize(static_cast<std::size_t>(out - records.data()));
    return records;
}

}  // namespace bvp
