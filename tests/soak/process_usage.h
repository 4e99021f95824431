// What this process holds right now, for the soak test's check that a long
// run does not grow: heap bytes in use, resident memory, open descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ProcessUsage {
    size_t heapBytes;       // allocated and not yet freed, whoever allocated them
    size_t residentBytes;   // 0 where it says nothing (under AddressSanitizer)
    int openDescriptors;
};

// Measured after handing freed memory back to the system, so that the
// resident size shows what is really held.
ProcessUsage MeasureProcessUsage();

// Under AddressSanitizer the resident size grows by design (freed memory is
// held in quarantine, the shadow fills in), so only the heap count and the
// descriptors can be compared there.
bool ResidentSizeIsMeaningful();

std::string DescribeUsage(const ProcessUsage& usage);
