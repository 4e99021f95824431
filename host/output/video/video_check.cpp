/*
 * Picks the check by the extension in lower case; any name but .mp4 or .mov gets the Matroska one.
 */
#include "host/output/video/video_check.h"

#include "host/output/video/matroska_check.h"
#include "host/output/video/mp4_check.h"
#include "host/system/lower_case.h"

std::optional<std::string> VideoFileFault(const std::filesystem::path& file) {
    const std::string extension = LowerCase(file.extension().string());
    if (extension == ".mp4" || extension == ".mov") return Mp4Fault(file);
    return MatroskaFault(file);
}
