/*
 * Measures the heap bytes, resident memory and open descriptors of the running process and puts
 * such a measurement into words. MeasureProcessUsage trims the heap first, then collects the three
 * figures through the helpers. Under the address sanitizer the heap figure comes from the
 * sanitizer's runtime, and the resident size is given as 0 because ResidentSizeIsMeaningful says
 * no.
 */
#include "process_usage.h"

#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
#define GRIDWHIRL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRIDWHIRL_UNDER_ASAN 1
#endif
#endif

#ifdef GRIDWHIRL_UNDER_ASAN
// From the sanitizer runtime (gcc's and clang's alike; gcc ships no header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

size_t HeapBytesInUse() {
#ifdef GRIDWHIRL_UNDER_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;  // small chunks in the arenas plus mapped ones
#endif
}

size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t totalPages = 0;
    size_t residentPages = 0;
    // The first two fields are counts of pages, not bytes; if the file cannot be read, the result
    // is 0.
    statm >> totalPages >> residentPages;
    return residentPages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

int OpenDescriptors() {
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count - 1;  // the listing's own descriptor
}

}  // namespace

bool ResidentSizeIsMeaningful() {
#ifdef GRIDWHIRL_UNDER_ASAN
    return false;
#else
    return true;
#endif
}

ProcessUsage MeasureProcessUsage() {
    // Returns freed memory to the system, so that pages the allocator merely keeps count less
    // towards the resident size.
    malloc_trim(0);
    return {HeapBytesInUse(), ResidentSizeIsMeaningful() ? ResidentBytes() : 0, OpenDescriptors()};
}

std::string DescribeUsage(const ProcessUsage& usage) {
    std::ostringstream text;
    text << usage.heapBytes << " heap bytes, " << usage.residentBytes / 1024 << " KiB resident, "
         << usage.openDescriptors << " open descriptors";
    return text.str();
}
