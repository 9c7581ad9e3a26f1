// copy_file of a 64 MiB file through the virtual DOS, beside dd with the
// same block size and cp, on the same disk in the same run.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "bench_support.h"

namespace {

constexpr size_t FILE_SIZE = 64u << 20;
constexpr int ROUNDS = 5;

int run_shell(const std::string& command) {
    return std::system(command.c_str());
}

}  // namespace

int main() {
    bench::ScratchDrive drive;
    const bench::fs::path source = drive.root() / "SOURCE.DAT";
    {
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>(i * 131 + 7);
        }
        std::ofstream out(source, std::ios::binary);
        for (size_t written = 0; written < FILE_SIZE; written += block.size()) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const std::string src = source.string();
    const std::string dd_target = (drive.root() / "DD.DAT").string();
    const std::string cp_target = (drive.root() / "CP.DAT").string();

    std::vector<double> copy_times;
    std::vector<double> dd_times;
    std::vector<double> cp_times;
    for (int round = 0; round < ROUNDS; ++round) {
        bench::fs::remove(drive.root() / "COPY.DAT");
        copy_times.push_back(
            bench::seconds_for([] { copy_file("SOURCE.DAT", "COPY.DAT", CopyWhen::ALWAYS); }));
        bench::fs::remove(dd_target);
        dd_times.push_back(bench::seconds_for(
            [&] { run_shell("dd if='" + src + "' of='" + dd_target + "' bs=65520 status=none"); }));
        bench::fs::remove(cp_target);
        cp_times.push_back(
            bench::seconds_for([&] { run_shell("cp '" + src + "' '" + cp_target + "'"); }));
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double copy_median = median(copy_times);
    const double dd_median = median(dd_times);
    const double cp_median = median(cp_times);
    const bool same = bench::fs::file_size(drive.root() / "COPY.DAT") == FILE_SIZE;
    std::printf("64 MiB copy, median of %d alternating rounds\n", ROUNDS);
    std::printf("  copy_file          %8.3f s  (%s)\n", copy_median,
                same ? "size ok" : "SIZE WRONG");
    std::printf("  dd bs=65520        %8.3f s\n", dd_median);
    std::printf("  cp                 %8.3f s\n", cp_median);
    std::printf("  copy_file / dd     %8.2f\n", copy_median / dd_median);
    std::printf("  copy_file / cp     %8.2f\n", copy_median / cp_median);
    return same ? 0 : 1;
}
