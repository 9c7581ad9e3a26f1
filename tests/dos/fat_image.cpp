/*
 * Reads a FAT12 or FAT16 volume from an image held whole in memory, and sorts what fsck.fat says
 * of it into two known kinds of damage and the rest. Opening a volume works out where its FAT,
 * root directory and data area begin, and all later lookups build on those positions. Chains read
 * from the FAT give a directory's bytes, whose entries give further chains. The check runs
 * fsck.fat, groups its lines into findings, and accepts one as known only when both its wording
 * and the volume's own bytes agree.
 */
#include "tests/dos/fat_image.h"

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "tests/harness/host_files.h"

namespace dos_test {

namespace fs = std::filesystem;

namespace {

// Little-endian. The casts keep a byte of 0x80 or more from being sign-extended where char is
// signed. The caller sees to it that at + 1 lies inside the bytes.
uint32_t u16(const std::string& bytes, uint64_t at) {
    return uint8_t(bytes[at]) | uint32_t(uint8_t(bytes[at + 1])) << 8;
}

uint32_t u32(const std::string& bytes, uint64_t at) {
    return u16(bytes, at) | u16(bytes, at + 2) << 16;
}

// The x86 short and near jumps, one of which begins a FAT boot sector; this tells one from a
// partition table.
bool is_jump(uint8_t byte) {
    return byte == 0xEB || byte == 0xE9;
}

// A directory entry's 8.3 name as fsck.fat writes it: "NAME.EXT", blanks
// removed.
std::string entry_name(const std::string& entry) {
    std::string name = entry.substr(0, 8);
    std::string extension = entry.substr(8, 3);
    // Blanks pad the fields at their ends, so "PART    " and "BIN" become "PART.BIN". A name
    // without an extension gets no dot.
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    while (!extension.empty() && extension.back() == ' ') {
        extension.pop_back();
    }
    return extension.empty() ? name : name + "." + extension;
}

std::vector<std::string> path_components(const std::string& path) {
    std::vector<std::string> parts;
    std::istringstream words(path);
    std::string part;
    while (std::getline(words, part, '/')) {
        // Dropping empty parts lets a path begin with a slash: "/SUB/DEEP.BIN" gives SUB and
        // DEEP.BIN.
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

}  // namespace

std::optional<FatVolume> FatVolume::open(const fs::path& image) {
    FatVolume volume;
    volume.bytes_ = harness::read_host_file(image);
    const std::string& bytes = volume.bytes_;
    if (bytes.size() < 512) {
        return std::nullopt;
    }
    // A boot sector can end in 55 AA too, so the signature counts as a partition table's only when
    // no jump comes first. A partition starting at sector 63 gives offset 63 * 512 = 32256.
    if (!is_jump(uint8_t(bytes[0])) && uint8_t(bytes[510]) == 0x55 && uint8_t(bytes[511]) == 0xAA) {
        volume.offset_ = uint64_t(u32(bytes, 446 + 8)) * 512;  // the first partition's start
    }
    const uint64_t boot = volume.offset_;
    // The offset may come from a partition table and point past the image's end, so the range is
    // tested before the byte is read.
    if (boot + 512 > bytes.size() || !is_jump(uint8_t(bytes[boot]))) {
        return std::nullopt;
    }
    volume.sector_bytes_ = u16(bytes, boot + 11);
    const uint32_t cluster_sectors = uint8_t(bytes[boot + 13]);
    const uint32_t reserved = u16(bytes, boot + 14);
    const uint32_t fats = uint8_t(bytes[boot + 16]);
    volume.root_entries_ = u16(bytes, boot + 17);
    // A 16-bit sector count of zero means that the count is in the 32-bit field.
    const uint32_t total =
        u16(bytes, boot + 19) != 0 ? u16(bytes, boot + 19) : u32(bytes, boot + 32);
    const uint32_t fat_sectors = u16(bytes, boot + 22);
    // The first two are divisors below. A FAT size of zero here is also how FAT32 marks itself, so
    // such a volume is refused.
    if (volume.sector_bytes_ == 0 || cluster_sectors == 0 || fat_sectors == 0) {
        return std::nullopt;
    }
    volume.cluster_bytes_ = volume.sector_bytes_ * cluster_sectors;
    volume.fat_start_ = boot + uint64_t(reserved) * volume.sector_bytes_;
    volume.root_start_ = volume.fat_start_ + uint64_t(fats) * fat_sectors * volume.sector_bytes_;
    // Rounded up to whole sectors: 112 entries take 3584 bytes, which is 7 sectors of 512.
    const uint32_t root_sectors =
        (volume.root_entries_ * 32 + volume.sector_bytes_ - 1) / volume.sector_bytes_;
    volume.data_start_ = volume.root_start_ + uint64_t(root_sectors) * volume.sector_bytes_;
    // With 1440 sectors, 1 reserved, two FATs of 3 and a root of 7, 1426 are left; at 2 sectors a
    // cluster that makes 713 clusters, numbered 2 to 714.
    const uint32_t data_sectors = total - reserved - fats * fat_sectors - root_sectors;
    volume.cluster_count_ = data_sectors / cluster_sectors;
    // The cluster count alone decides the width of a FAT entry.
    volume.fat16_ = volume.cluster_count_ >= 4085;
    // The FATs and the root directory must lie inside the image. Clusters are not covered by this,
    // so their readers test the range themselves.
    if (volume.data_start_ > bytes.size()) {
        return std::nullopt;
    }
    return volume;
}

uint32_t FatVolume::next_cluster(uint32_t cluster) const {
    if (fat16_) {
        return u16(bytes_, fat_start_ + uint64_t(cluster) * 2);
    }
    // FAT12 packs two entries into three bytes. Cluster 4 is the low 12 bits of the pair at byte
    // 6, cluster 5 the high 12 bits of the pair at byte 7.
    const uint32_t pair = u16(bytes_, fat_start_ + uint64_t(cluster) * 3 / 2);
    return cluster % 2 == 1 ? pair >> 4 : pair & 0xFFF;
}

bool FatVolume::end_of_chain(uint32_t cluster) const {
    // One test covers free (0), reserved (1), end marks and numbers out of range. What passes it
    // can index a table of cluster_count_ + 2 entries, as mark_reached does.
    return cluster < 2 || cluster >= cluster_count_ + 2;
}

// The clusters of a chain, stopping at its end, at a cluster out of range,
// or after as many clusters as the volume has (a loop).
std::vector<uint32_t> FatVolume::chain_of(uint32_t first) const {
    std::vector<uint32_t> clusters;
    for (uint32_t cluster = first; !end_of_chain(cluster) && clusters.size() <= cluster_count_;
         cluster = next_cluster(cluster)) {
        clusters.push_back(cluster);
    }
    return clusters;
}

std::string FatVolume::directory_bytes(uint32_t first_cluster) const {
    // The root directory has a fixed place before the data area and no chain, so 0, which is no
    // data cluster, can stand for it.
    if (first_cluster == 0) {
        return bytes_.substr(root_start_, uint64_t(root_entries_) * 32);
    }
    std::string directory;
    for (uint32_t cluster : chain_of(first_cluster)) {
        // Data clusters are numbered from 2, so cluster 2 lies at data_start_. One that runs past
        // the image's end is left out.
        const uint64_t at = data_start_ + uint64_t(cluster - 2) * cluster_bytes_;
        if (at + cluster_bytes_ <= bytes_.size()) {
            directory += bytes_.substr(at, cluster_bytes_);
        }
    }
    return directory;
}

std::optional<FatVolume::Chain> FatVolume::chain(const std::string& path) const {
    uint32_t directory = 0;  // the root
    const std::vector<std::string> parts = path_components(path);
    for (size_t depth = 0; depth < parts.size(); ++depth) {
        const std::string entries = directory_bytes(directory);
        bool found = false;
        // A first byte of zero ends the directory; what follows it is not read as entries.
        for (size_t at = 0; at + 32 <= entries.size() && entries[at] != 0; at += 32) {
            const std::string entry = entries.substr(at, 32);
            const uint8_t attributes = uint8_t(entry[11]);
            // 0xE5 marks a deleted entry. The 0x08 bit marks a volume label, and is set in
            // long-name entries as well.
            if (uint8_t(entry[0]) == 0xE5 || (attributes & 0x08) != 0 ||
                entry_name(entry) != parts[depth]) {
                continue;
            }
            const uint32_t first = u16(entry, 26);
            if (depth + 1 < parts.size()) {
                directory = first;
                // A file in the middle of a path ends the search as not found.
                found = (attributes & 0x10) != 0;
                break;
            }
            const std::vector<uint32_t> clusters = chain_of(first);
            // An empty file has first cluster 0, hence no clusters and a last of 0.
            return Chain{u32(entry, 28), uint32_t(clusters.size()),
                         clusters.empty() ? 0 : clusters.back()};
        }
        if (!found) {
            return std::nullopt;
        }
    }
    // Reached only when the path has no components, as for "/".
    return std::nullopt;
}

// Walks the directory tree from a directory (0: the root), marking every
// cluster its entries' chains hold; "." and ".." are not followed.
void FatVolume::mark_reached(uint32_t directory, std::vector<bool>& reached, int depth) const {
    // Bounds the recursion when damaged directories lead back to one another.
    if (depth > 32) {
        return;
    }
    const std::string entries = directory_bytes(directory);
    for (size_t at = 0; at + 32 <= entries.size() && entries[at] != 0; at += 32) {
        const uint8_t attributes = uint8_t(entries[at + 11]);
        if (uint8_t(entries[at]) == 0xE5 || entries[at] == '.' || (attributes & 0x08) != 0) {
            continue;
        }
        const uint32_t first = u16(entries, at + 26);
        for (uint32_t cluster : chain_of(first)) {
            reached[cluster] = true;
        }
        // A first cluster of 0 would be taken for the root and start the whole walk again.
        if ((attributes & 0x10) != 0 && first != 0) {
            mark_reached(first, reached, depth + 1);
        }
    }
}

std::vector<uint32_t> FatVolume::lost_clusters() const {
    std::vector<bool> reached(cluster_count_ + 2, false);
    mark_reached(0, reached, 0);
    std::vector<uint32_t> lost;
    for (uint32_t cluster = 2; cluster < cluster_count_ + 2; ++cluster) {
        // A nonzero entry means the cluster is not free. The result is in ascending order.
        if (next_cluster(cluster) != 0 && !reached[cluster]) {
            lost.push_back(cluster);
        }
    }
    return lost;
}

bool FatVolume::left_by_failed_directory(uint32_t cluster) const {
    // End marks run from 0xFF8 (FAT12) or 0xFFF8 (FAT16) upwards. The first cluster of a lost
    // chain of two holds a link instead, so it is refused.
    if (end_of_chain(cluster) || next_cluster(cluster) < (fat16_ ? 0xFFF8u : 0xFF8u)) {
        return false;
    }
    const uint64_t at = data_start_ + uint64_t(cluster - 2) * cluster_bytes_;
    if (at + cluster_bytes_ > bytes_.size()) {
        return false;
    }
    // Zeroed when the first nonzero byte lies beyond the cluster; npos, for none up to the image's
    // end, passes as well.
    return bytes_.find_first_not_of('\0', at) >= at + cluster_bytes_;
}

namespace {

// One thing fsck.fat reported: an unindented line and the indented lines
// after it.
struct Finding {
    std::string head;
    // In the order printed, without their two leading blanks.
    std::vector<std::string> details;
};

// DOSBox 0.74's long chain as fsck.fat words it, and as the image holds it.
bool is_long_chain(const Finding& finding, const FatVolume& volume, std::string& named) {
    if (finding.head.empty() || finding.head[0] != '/' || finding.details.size() != 2) {
        return false;
    }
    const auto chain = volume.chain(finding.head);
    // fsck.fat counts the chain's bytes in whole clusters: a file whose
    // chain it calls longer than the size itself is one of whole clusters.
    if (!chain || chain->size == 0) {
        return false;
    }
    const std::string size = std::to_string(chain->size);
    // The division rounds down, so the count fits one cluster too many only for whole clusters:
    // 4096 bytes at 1024 make 4 + 1 = 5. For 1500 bytes at 512 it gives 3, the proper length, and
    // a chain of 4 is refused.
    if (finding.details[0] !=
            "File size is " + size + " bytes, cluster chain length is > " + size + " bytes." ||
        finding.details[1] != "Truncating file to " + size + " bytes." ||
        chain->clusters != chain->size / volume.cluster_bytes() + 1) {
        return false;
    }
    named = finding.head + ": " + size + " bytes in " + std::to_string(chain->clusters) +
            " clusters of " + std::to_string(volume.cluster_bytes()) + " bytes";
    return true;
}

// DOSBox 0.74's lost directory clusters: fsck.fat's count of unused
// clusters, each of them as a failed directory making leaves it.
bool are_lost_directory_clusters(const Finding& finding, const FatVolume& volume,
                                 std::vector<std::string>& named) {
    const std::vector<uint32_t> lost = volume.lost_clusters();
    const size_t count = lost.size();
    // The count comes from this code's own walk of the tree, so matching words mean that fsck.fat
    // found as many, for example "Reclaimed 1 unused cluster (1024 bytes)."
    const std::string words = "Reclaimed " + std::to_string(count) + " unused cluster" +
                              (count == 1 ? "" : "s") + " (" +
                              std::to_string(count * volume.cluster_bytes()) + " bytes).";
    if (count == 0 || finding.head != words || !finding.details.empty()) {
        return false;
    }
    // All clusters are tested before any is named, because the caller passes its result list
    // directly and a refusal must leave it unchanged.
    for (uint32_t cluster : lost) {
        if (!volume.left_by_failed_directory(cluster)) {
            return false;
        }
    }
    for (uint32_t cluster : lost) {
        named.push_back("cluster " + std::to_string(cluster));
    }
    return true;
}

}  // namespace

ImageCheck check_image(const fs::path& image) {
    ImageCheck check;
    const auto volume = FatVolume::open(image);
    if (!volume) {
        check.other_faults.push_back(image.string() + " holds no FAT volume");
        return check;
    }
    // fsck.fat checks a volume at the start of its file.
    fs::path checked = image;
    if (volume->offset() != 0) {
        checked = image.string() + ".volume";
        harness::write_host_file(checked, harness::read_host_file(image).substr(volume->offset()));
    }
    const fs::path output = image.string() + ".fsck";
    const std::string command = std::string(FSCK_FAT) + " -n " +
                                harness::shell_word(checked.string()) + " > " +
                                harness::shell_word(output.string()) + " 2>&1";
    const int status = std::system(command.c_str());
    // An fsck.fat that did not exit normally counts as 128, which is reported as a fault below.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    check.report = harness::read_host_file(output);
    if (checked != image) {
        fs::remove(checked);
    }

    std::vector<Finding> findings;
    for (const std::string& line : harness::lines_of(check.report)) {
        // The banner, the closing notice and the summary line are no findings, so a clean image
        // yields none. The summary begins with the path fsck.fat was given, which may be the
        // copy's.
        if (line.empty() || line.starts_with("fsck.fat ") ||
            line == "Leaving filesystem unchanged." ||
            (line.starts_with(checked.string() + ": ") && line.find(" files, ") != line.npos)) {
            continue;
        }
        if (line.starts_with("  ") && !findings.empty()) {
            findings.back().details.push_back(line.substr(2));
        } else {
            // An indented line with no finding before it also lands here, so it is not lost.
            findings.push_back(Finding{line, {}});
        }
    }
    for (const Finding& finding : findings) {
        std::string named;
        if (is_long_chain(finding, *volume, named)) {
            // The branch below adds nothing itself, since its test has already filled
            // check.lost_clusters.
            check.long_chains.push_back(named);
        } else if (are_lost_directory_clusters(finding, *volume, check.lost_clusters)) {
            continue;
        } else {
            std::string text = finding.head;
            for (const std::string& detail : finding.details) {
                text += " / " + detail;
            }
            check.other_faults.push_back(text);
        }
    }
    // Exit code 1 is expected when there are findings to account for it. Without any, or with a
    // higher code, the check itself is reported, so a failed run cannot pass for a clean image.
    if (code > 1 || (code == 1 && findings.empty())) {
        check.other_faults.push_back("fsck.fat ended with " + std::to_string(code));
    }
    return check;
}

}  // namespace dos_test
