// Sums of segments of columns added into one product in a fixed order,
// whatever order the segments finish in: what keeps the product of the
// inverse and a vector the same to the bit whatever the thread count
// (tridiagonal_inverse.cpp).
#pragma once

#include "eigen_settings.hpp"

#include <Eigen/Core>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace linalg {

// The segments' buffers, handed out and summed into the product strictly
// in segment order: a segment's buffer is added once every segment before
// it has been, then reused.  A buffer is taken before a segment is, so the
// lowest segment not yet summed always has one and the pool never runs
// dry for good.
class SegmentSums {
public:
    // Room for `buffers` buffers is claimed here; the buffers themselves are
    // added by addBuffer.  Throws std::bad_alloc.
    SegmentSums(Eigen::Index n, Eigen::Index segments, std::size_t buffers)
        : n_(n),
          limit_(buffers),
          done_(static_cast<std::size_t>(segments), nullptr),
          product_(Eigen::VectorXd::Zero(n)) {
        storage_.reserve(buffers);
        free_.reserve(buffers);
    }

    // One more buffer of n doubles; false when there is no memory for it.
    bool addBuffer() {
        if (storage_.size() == limit_) {
            return false;
        }
        double* const buffer = new (std::nothrow) double[static_cast<std::size_t>(n_)];
        if (buffer == nullptr) {
            return false;
        }
        storage_.emplace_back(buffer);
        free_.push_back(buffer);
        return true;
    }

    // A buffer that was taken and not used.
    void giveBack(double* buffer) {
        const std::lock_guard<std::mutex> hold(lock_);
        free_.push_back(buffer);
        freed_.notify_all();
    }

    // A free buffer, waiting until one is given back when none is.
    double* take() {
        std::unique_lock<std::mutex> hold(lock_);
        freed_.wait(hold, [this] { return !free_.empty(); });
        double* buffer = free_.back();
        free_.pop_back();
        return buffer;
    }

    // Segment `segment` is summed in `buffer`: adds every segment that is
    // now next in order.
    void finish(Eigen::Index segment, double* buffer) {
        const std::lock_guard<std::mutex> hold(lock_);
        done_[static_cast<std::size_t>(segment)] = buffer;
        bool released = false;
        while (next_ < static_cast<Eigen::Index>(done_.size()) && done_[static_cast<std::size_t>(next_)] != nullptr) {
            double* const sum = done_[static_cast<std::size_t>(next_)];
            double* const product = product_.data();
            for (Eigen::Index i = 0; i < n_; ++i) {
                product[i] += sum[i];
            }
            free_.push_back(sum);
            released = true;
            ++next_;
        }
        if (released) {
            freed_.notify_all();
        }
    }

    Eigen::VectorXd& product() { return product_; }

private:
    Eigen::Index n_;
    std::size_t limit_;
    std::vector<std::unique_ptr<double[]>> storage_;
    std::vector<double*> free_;
    std::vector<double*> done_;
    Eigen::Index next_ = 0;
    Eigen::VectorXd product_;
    std::mutex lock_;
    std::condition_variable freed_;
};

}  // namespace linalg
