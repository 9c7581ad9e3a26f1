#include "tools/mkdisk/floppy_fit.h"

namespace mkdisk {

// 512-byte sectors: 360K has 720 (2 a cluster, 1 reserved, two FATs of 2,
// 112 root entries in 7); 720K has 1440 (2 a cluster, FATs of 3, 112
// entries); 1.44M has 2880 (1 a cluster, FATs of 9, 224 entries in 14).
const FloppyFormat FLOPPY_360K = {"360K", 1024, (720 - 1 - 4 - 7) / 2, 112, "360"};
const FloppyFormat FLOPPY_720K = {"720K", 1024, (1440 - 1 - 6 - 7) / 2, 112, "720"};
const FloppyFormat FLOPPY_1440K = {"1.44M", 512, 2880 - 1 - 18 - 14, 224, "1440"};
const FloppyFormat* const FLOPPY_FORMATS[3] = {&FLOPPY_360K, &FLOPPY_720K, &FLOPPY_1440K};

FloppyUse floppy_use(const std::vector<uint64_t>& file_sizes, const FloppyFormat& format) {
    uint64_t clusters = 0;
    for (uint64_t size : file_sizes) {
        clusters += (size + format.cluster_bytes - 1) / format.cluster_bytes;
    }
    FloppyUse use;
    use.bytes_needed = clusters * format.cluster_bytes;
    use.capacity = uint64_t(format.clusters) * format.cluster_bytes;
    use.entries_needed = static_cast<uint32_t>(file_sizes.size());
    use.fits = clusters <= format.clusters && file_sizes.size() <= format.root_entries;
    return use;
}

std::string floppy_warning(const std::string& what, const std::string& purpose,
                           const std::vector<uint64_t>& file_sizes, const FloppyFormat& format) {
    const FloppyUse use = floppy_use(file_sizes, format);
    if (use.fits) {
        return "";
    }
    std::string text = what + " would not fit " + purpose + " (a " + format.name + " floppy): ";
    if (use.bytes_needed > use.capacity) {
        text += "they take " + std::to_string(use.bytes_needed) + " bytes of its " +
                std::to_string(use.capacity);
    } else {
        text += "they are " + std::to_string(use.entries_needed) + " files, and its root holds " +
                std::to_string(format.root_entries);
    }
    return text;
}

}  // namespace mkdisk
