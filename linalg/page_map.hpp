// Which pages of a block of memory may hold anything but zeros, as the
// kernel knows it without touching them.
//
// A page of private anonymous memory (what malloc hands out for large
// blocks) that has never been written, or was given back with
// MADV_DONTNEED, reads as zeros and is neither present in memory nor
// swapped out.  /proc/self/pagemap tells, for every page of the process,
// whether it is present or swapped; every other page of such memory is
// zero.  So a search for non-zero entries need only read the pages that
// pagemap marks.
//
// Exact where it answers: every page that may hold a non-zero byte is
// listed (present ones, which include pages that were only read and so map
// the shared zero page, and swapped ones).  Where the kernel cannot tell
// (no /proc, pagemap unreadable, memory that is shared or backed
// by a file, a mapping that changes meanwhile) it does not answer, and the
// caller must read everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace linalg {

struct PageList {
    std::uintptr_t pageSize = 0;
    // The start addresses of the pages, within [data, data + bytes) or
    // overlapping it, that may hold a non-zero byte, in ascending order.
    std::vector<std::uintptr_t> pages;
};

// The pages of [data, data + bytes) that may hold anything but zeros, or
// std::nullopt when the kernel cannot tell.  Reads /proc/self/maps and
// /proc/self/pagemap (8 bytes per page of the block).
std::optional<PageList> pagesThatMayHoldData(const void* data, std::size_t bytes);

}  // namespace linalg
