// FAT images as the DOS scenarios check them after a run: a FAT12 or FAT16
// volume read from its bytes (a floppy image, or the first partition of a
// hard-disk image), the cluster chain of a file on it, and fsck.fat's
// verdict with DOSBox 0.74's known fault told apart from every other.
//
// DOSBox 0.74's known faults, each counted as such only when the image holds
// exactly what that fault leaves:
//  - a file whose size is a whole number of clusters gets a chain one
//    cluster longer than its size, as its own COPY leaves it; fsck.fat
//    reports a chain longer than the file;
//  - making a directory in one that does not exist (which fails, as it
//    should) leaves the new directory's cluster allocated: zeroed, the end
//    of a chain of its own that nothing points to, as its own MD leaves it;
//    fsck.fat reports unused clusters it would reclaim.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dos_test {

class FatVolume {
  public:
    // The volume of an image: at its start, or where the first partition of
    // its partition table begins. Empty when neither holds a FAT volume.
    static std::optional<FatVolume> open(const std::filesystem::path& image);

    uint64_t offset() const { return offset_; }  // of the volume in the image, in bytes
    uint32_t cluster_bytes() const { return cluster_bytes_; }
    uint32_t clusters() const { return cluster_count_; }  // numbered 2 to clusters() + 1

    // A file's size and its chain's length in clusters, by its path from the
    // root ("/GRADES/MT.EXE", as fsck.fat names it). Empty when not found.
    struct Chain {
        uint32_t size;
        uint32_t clusters;
        uint32_t last;  // the chain's last cluster (0: none)
    };
    std::optional<Chain> chain(const std::string& path) const;

    // Clusters allocated in the FAT that no file or directory reaches.
    std::vector<uint32_t> lost_clusters() const;
    // A lost cluster as a failed directory making leaves it: zeroed, and a
    // chain's end (so that among lost clusters, a chain of one).
    bool left_by_failed_directory(uint32_t cluster) const;

  private:
    std::string bytes_;
    uint64_t offset_ = 0;
    uint32_t sector_bytes_ = 0;
    uint32_t cluster_bytes_ = 0;
    uint64_t fat_start_ = 0;
    uint64_t root_start_ = 0;
    uint32_t root_entries_ = 0;
    uint64_t data_start_ = 0;
    uint32_t cluster_count_ = 0;
    bool fat16_ = false;

    uint32_t next_cluster(uint32_t cluster) const;
    bool end_of_chain(uint32_t cluster) const;
    std::vector<uint32_t> chain_of(uint32_t first) const;
    std::string directory_bytes(uint32_t first_cluster) const;  // 0: the root
    void mark_reached(uint32_t directory, std::vector<bool>& reached, int depth) const;
};

// What fsck.fat -n said of an image.
struct ImageCheck {
    std::string report;  // fsck.fat's words, for a failure message
    // DOSBox 0.74's known faults: files with a chain one cluster too long,
    // each "PATH: SIZE bytes in N clusters of C bytes", and clusters a failed
    // directory making left, each "cluster N".
    std::vector<std::string> long_chains;
    std::vector<std::string> lost_clusters;
    // Everything else fsck.fat found wrong (or could not check).
    std::vector<std::string> other_faults;
};

// Checks an image with fsck.fat -n, which changes nothing in it.
ImageCheck check_image(const std::filesystem::path& image);

}  // namespace dos_test
