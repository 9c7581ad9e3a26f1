// delete_files of N matching files in a directory of 2N, for two sizes: the
// ratio of the times shows how the deletion grows with the directory.
#include <cstdio>
#include <fstream>

#include "bench_support.h"

namespace {

double delete_half(int matching) {
    bench::ScratchDrive drive;
    char name[16];
    for (int i = 0; i < matching; ++i) {
        std::snprintf(name, sizeof name, "M%07d.DEL", i);
        std::ofstream(drive.root() / name) << 'd';
        std::snprintf(name, sizeof name, "K%07d.KEP", i);
        std::ofstream(drive.root() / name) << 'k';
    }
    const double seconds = bench::seconds_for([] { delete_files("*.DEL"); });
    size_t left = 0;
    for (const auto& entry : bench::fs::directory_iterator(drive.root())) {
        (void)entry;
        ++left;
    }
    if (left != static_cast<size_t>(matching)) {
        std::printf("  N = %d: %zu files left, expected %d\n", matching, left, matching);
    }
    return seconds;
}

}  // namespace

int main() {
    const double small = delete_half(5000);
    const double large = delete_half(10000);
    std::printf("delete_files of N matching files among 2N\n");
    std::printf("  N =  5000   %8.3f s\n", small);
    std::printf("  N = 10000   %8.3f s\n", large);
    std::printf("  ratio       %8.2f  (2 is linear)\n", large / small);
    return 0;
}
