// HOSTENV.COM: a plain host executable (not a program of the kit) that, when
// it starts, writes its host environment into STARTED.TXT beside itself.
// Placed on a drive it shows what host environment a program receives;
// placed outside the drives, a STARTED.TXT there shows it was started.
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>

extern char** environ;

int main() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return 1;
    }
    std::string directory(self, size_t(length));
    directory.resize(directory.find_last_of('/'));
    std::ofstream out(directory + "/STARTED.TXT", std::ios::binary);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        out << *entry << "\n";
    }
    return 0;
}
