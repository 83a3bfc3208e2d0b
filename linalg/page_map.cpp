/*
 * Finds the pages of a block that may be non-zero by asking the kernel instead of reading the
 * block. The block is widened to whole pages, /proc/self/maps must show that it is all private
 * anonymous memory, and only then do the /proc/self/pagemap entries decide page by page. Any doubt
 * on the way gives std::nullopt, never a partial list.
 */
#include "page_map.hpp"

#include "common/posix_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace linalg {

namespace {

// Whether [first, last) lies wholly in private anonymous mappings, by
// /proc/self/maps: each line "start-end perms offset dev inode [name]", an
// anonymous mapping having inode 0 and no name, "[heap]" or "[anon:...]".
bool inPrivateAnonymousMemory(std::uintptr_t first, std::uintptr_t last) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::uintptr_t covered = first;
    while (covered < last && std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        std::string perms;
        std::string offset;
        std::string device;
        unsigned long long inode = 0;
        std::string name;
        if (!(fields >> range >> perms >> offset >> device >> inode)) {
            return false;
        }
        // The name may be absent; this read then fails and leaves it empty, which counts as
        // anonymous when the inode is 0.
        fields >> name;
        const auto dash = range.find('-');
        if (dash == std::string::npos) {
            return false;
        }
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        try {
            start = static_cast<std::uintptr_t>(std::stoull(range.substr(0, dash), nullptr, 16));
            end = static_cast<std::uintptr_t>(std::stoull(range.substr(dash + 1), nullptr, 16));
        } catch (const std::exception&) {
            return false;
        }
        if (end <= covered) {
            continue;
        }
        if (start > covered) {
            return false;  // a hole before the rest of the block
        }
        const bool anonymous = inode == 0 && (name.empty() || name == "[heap]" || name.rfind("[anon:", 0) == 0);
        // The fourth permission character is 'p' for a private mapping and 's' for a shared one,
        // as in "rw-p".
        if (perms.size() < 4 || perms[3] != 'p' || !anonymous) {
            return false;
        }
        covered = end;
    }
    // Still short of last when the list could not be opened or ended too early, so both count as a
    // no.
    return covered >= last;
}

// pagemap entry bits (Documentation/admin-guide/mm/pagemap.rst).
constexpr std::uint64_t pagePresent = std::uint64_t{1} << 63;
constexpr std::uint64_t pageSwapped = std::uint64_t{1} << 62;
constexpr std::uint64_t pageFileOrShared = std::uint64_t{1} << 61;

}  // namespace

std::optional<PageList> pagesThatMayHoldData(const void* data, std::size_t bytes) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0 || bytes == 0) {
        return std::nullopt;
    }
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Rounds outwards to whole pages: with 4096-byte pages, 4000 bytes at address 5000 give first
    // = 4096 and last = 12288, two pages.
    const std::uintptr_t first = begin / page * page;
    const std::uintptr_t last = (begin + bytes + page - 1) / page * page;
    if (!inPrivateAnonymousMemory(first, last)) {
        return std::nullopt;
    }

    const common::Descriptor pagemap(::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
    if (!pagemap) {
        return std::nullopt;
    }
    const std::size_t count = (last - first) / page;
    // Filled by the read below, so not zeroed first.
    const std::unique_ptr<std::uint64_t[]> entries(new std::uint64_t[count]);
    const std::size_t wanted = count * sizeof(std::uint64_t);
    std::size_t got = 0;
    // pagemap holds one 8-byte entry per virtual page, so the entry for first sits at its page
    // number times 8. A short read is refused, since the rest of the array would be unset.
    if (common::readAllAt(pagemap.get(), reinterpret_cast<char*>(entries.get()), wanted,
                          static_cast<off_t>(first / page * sizeof(std::uint64_t)), got) != 0 ||
        got != wanted) {
        return std::nullopt;
    }

    PageList list;
    list.pageSize = page;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t entry = entries[i];
        if ((entry & pageFileOrShared) != 0) {
            return std::nullopt;  // not private anonymous memory after all
        }
        if ((entry & (pagePresent | pageSwapped)) != 0) {
            list.pages.push_back(first + i * page);
        }
    }
    return list;
}

}  // namespace linalg
