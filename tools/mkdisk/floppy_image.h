// FAT floppy images of the install disk, made with mtools' mformat and mcopy
// (names and modification times kept).
#pragma once

#include <filesystem>
#include <vector>

#include "tools/mkdisk/floppy_fit.h"

namespace mkdisk {

// Writes a freshly formatted image of format holding files at image, through
// a temporary file beside it, so that a failure leaves no image. Throws
// std::runtime_error, with mtools' own complaint, when mtools fails or is
// missing.
void make_floppy_image(const std::filesystem::path& image, const FloppyFormat& format,
                       const std::vector<std::filesystem::path>& files);

}  // namespace mkdisk
