// The segments' sums go into the product in segment order whatever order
// they finish in, and the pool of buffers serves any number of workers.
#include "linalg/segment_sums.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Eigen::Index;

TEST(SegmentSums, AddsTheSegmentsInTheirOrderWhateverOrderTheyFinishIn) {
    // 1e16 + 1 rounds back to 1e16, so ((1e16 + 1) - 1e16) is 0, while any
    // other order of the three sums gives 1 or 2.
    const double sums[] = {1e16, 1.0, -1e16};
    const int finishing[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}};
    for (const auto& order : finishing) {
        linalg::SegmentSums pool(1, 3, 3);
        for (int b = 0; b < 3; ++b) {
            ASSERT_TRUE(pool.addBuffer());
        }
        EXPECT_FALSE(pool.addBuffer()) << "no more buffers than room was claimed for";
        double* buffers[3];
        for (double*& buffer : buffers) {
            buffer = pool.take();
        }
        for (const int segment : order) {
            buffers[segment][0] = sums[segment];
            pool.finish(segment, buffers[segment]);
        }
        EXPECT_EQ(pool.product()(0), 0.0) << "finished " << order[0] << order[1] << order[2];
    }
}

TEST(SegmentSums, ServesMoreWorkersThanBuffersWithoutDeadlock) {
    // Two buffers, six workers, each taking a buffer, then the next segment,
    // as the inverse's workers do; segment s adds s to every entry.
    constexpr Index n = 8;
    constexpr Index segments = 500;
    linalg::SegmentSums pool(n, segments, 2);
    ASSERT_TRUE(pool.addBuffer());
    ASSERT_TRUE(pool.addBuffer());
    std::atomic<Index> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w) {
        workers.emplace_back([&] {
            for (;;) {
                double* const buffer = pool.take();
                const Index segment = next.fetch_add(1);
                if (segment >= segments) {
                    pool.giveBack(buffer);
                    return;
                }
                for (Index i = 0; i < n; ++i) {
                    buffer[i] = static_cast<double>(segment);
                }
                pool.finish(segment, buffer);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double expected = static_cast<double>(segments * (segments - 1) / 2);
    for (Index i = 0; i < n; ++i) {
        EXPECT_EQ(pool.product()(i), expected) << "entry " << i;
    }
}

}  // namespace
