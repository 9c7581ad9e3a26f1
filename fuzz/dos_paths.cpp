// The host layer's DOS path resolver over two mounted drives whose folders
// hold files, subdirectories, a link inside the drive and links that lead
// outside it (to a folder and to a file beside the drives). An input is a
// path for change_directory, byte 01h, and a path to resolve (either part may
// be missing). Nothing a resolution gives lies outside its drive's folder:
// an existing file or directory is inside it once links are followed, and a
// path still to be created is a plain name in a directory inside it.
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/host/dos_paths.h"
#include "platform/host/system_state.h"
#include "platform/host/testing/test_machine.h"
#include "platform/services.h"

namespace {

constexpr size_t INPUT_MAX = 512;
constexpr uint8_t PART_SEPARATOR = 1;

bool inside(const std::string& real, const std::string& root) {
    return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                            real[root.size()] == '/');
}

// The real path of an existing host file or directory lies inside root.
void check_real_path_inside(const std::string& host_path, const std::string& root) {
    char real[PATH_MAX];
    FUZZ_CHECK(::realpath(host_path.c_str(), real) != nullptr);
    if (!inside(real, root)) {
        std::fprintf(stderr, "outside the drive: %s (real %s), root %s\n", host_path.c_str(), real,
                     root.c_str());
    }
    FUZZ_CHECK(inside(real, root));
}

// A path to create: an existing directory inside root and a plain name. (A
// host entry the drive does not show may stand at that name, such as a link
// that leads outside; the services create with O_EXCL and O_NOFOLLOW, so
// they never follow it.)
void check_new_path_inside(const std::string& host_path, const std::string& root) {
    const size_t slash = host_path.find_last_of('/');
    FUZZ_CHECK(slash != std::string::npos && slash > 0);
    const std::string name = host_path.substr(slash + 1);
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    check_real_path_inside(host_path.substr(0, slash), root);
}

void check_resolution(const char* text) {
    const host::ResolvedPath resolved = host::resolve_dos_path(text);
    if (resolved.error != 0) {
        return;
    }
    FUZZ_CHECK(resolved.drive < host::DRIVE_COUNT);
    const host::DriveState& drive = host::system_state().drives[resolved.drive];
    FUZZ_CHECK(drive.mounted);
    FUZZ_CHECK(resolved.dos_path.size() >= 3 &&
               resolved.dos_path[0] == char('A' + resolved.drive) && resolved.dos_path[1] == ':' &&
               resolved.dos_path[2] == '\\');
    if (resolved.is_device) {
        // A device is never a host file, whatever directory it was named in.
        FUZZ_CHECK(resolved.host_path.empty() || inside(resolved.host_path, drive.host_root()));
        return;
    }
    FUZZ_CHECK(!resolved.host_path.empty() && resolved.host_path[0] == '/');
    if (resolved.exists) {
        check_real_path_inside(resolved.host_path, drive.host_root());
    } else {
        check_new_path_inside(resolved.host_path, drive.host_root());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    namespace fs = std::filesystem;
    const std::string base = fuzz::make_temporary_directory("fuzz-paths");
    const std::string outside = base + "/outside";
    const std::string c = base + "/c";
    const std::string d = base + "/d";
    fs::create_directories(outside + "/SUB");
    fuzz::write_host_file(outside + "/SECRET.TXT", "secret");
    fs::create_directories(c + "/SUB/DEEP");
    fs::create_directories(c + "/lower");
    fs::create_directories(d + "/DATA");
    fuzz::write_host_file(c + "/FILE.TXT", "file");
    fuzz::write_host_file(c + "/SUB/INNER.DOC", "inner");
    fuzz::write_host_file(c + "/SUB/DEEP/X.DAT", "x");
    fuzz::write_host_file(c + "/lower/mixed.Txt", "mixed");
    fuzz::write_host_file(c + "/not an 8.3 name.text", "long");
    fuzz::write_host_file(d + "/DATA/D.TXT", "d");
    fs::create_directory_symlink("SUB", c + "/INLINK");
    fs::create_directory_symlink(outside, c + "/OUTDIR");
    fs::create_symlink(outside + "/SECRET.TXT", c + "/OUTFILE.TXT");
    fs::create_directory_symlink("../outside", c + "/SUB/UP");
    fs::create_directory_symlink(c, d + "/TOC");
    fs::create_symlink("/etc/passwd", d + "/PASSWD");
    fs::create_symlink("NOWHERE", c + "/DANGLING");
    host::testing::reset_machine();
    host::testing::mount_drive('C', c);
    host::testing::mount_drive('D', d);
    host::testing::set_current_drive('C');
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INPUT_MAX) {
        return 0;
    }
    std::string input(reinterpret_cast<const char*>(data), size);
    const size_t separator = input.find(char(PART_SEPARATOR));
    const std::string directory = separator == std::string::npos ? "" : input.substr(0, separator);
    const std::string path = separator == std::string::npos ? input : input.substr(separator + 1);

    auto& state = host::system_state();
    state.current_drive = 2;
    state.drives[2].current_directory.clear();
    state.drives[3].current_directory.clear();
    if (!directory.empty()) {
        services::change_directory(directory.c_str());
        for (uint8_t drive : {uint8_t(2), uint8_t(3)}) {
            check_real_path_inside(host::host_current_directory(drive),
                                   state.drives[drive].host_root());
        }
    }
    check_resolution(path.c_str());
    return 0;
}
