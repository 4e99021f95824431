// Depends on: Linux extended attributes (listxattr, getxattr, fsetxattr).
#include "settings_file/extended_attributes.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cstring>
#include <vector>

// Asks the kernel for the size of the name list and then of each value before fetching it, and
// sets each value on toFd; failures are skipped silently, so the caller learns nothing of them.
void CopyExtendedAttributes(const char* fromPath, int toFd) {
    const ssize_t listSize = listxattr(fromPath, nullptr, 0);
    if (listSize <= 0) return;
    std::vector<char> names(static_cast<size_t>(listSize));
    const ssize_t got = listxattr(fromPath, names.data(), names.size());
    if (got <= 0) return;
    std::vector<char> value;
    // Names lie end to end, each closed by a NUL: with "user.a" first, the next starts at 0 + 6 +
    // 1 = 7.
    for (size_t at = 0; at < static_cast<size_t>(got); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        const ssize_t size = getxattr(fromPath, name, nullptr, 0);
        if (size < 0) continue;
        value.resize(static_cast<size_t>(size));
        const ssize_t read = getxattr(fromPath, name, value.data(), value.size());
        if (read < 0) continue;
        // Flags 0 creates the attribute or replaces one already there.
        fsetxattr(toFd, name, value.data(), static_cast<size_t>(read), 0);
    }
}
