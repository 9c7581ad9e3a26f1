// The mark's name, its signature and the paths inside a work directory.
#include "dos/work_mark.h"

#include "dos/texts.h"

namespace dos {

// Forms the paths inside a work directory, and appends and checks the fixed-size records of its
// mark. The mark's path is built in work.path_a, so what that buffer held is lost. A record goes
// behind the earlier ones, wherever the handle's position stood.
const char WORK_MARK_NAME[] = "MARK.$$$";
const char WORK_MARK_SIGNATURE[WORK_RECORD_SIZE + 1] = "KIT WORK FILES\r\n";

// On failure out may already hold the directory without the name.
bool join_work_path(const char* directory, const char* name, char* out, uint16_t capacity) {
    if (!copy_text(directory, out, capacity)) {
        return false;
    }
    const uint16_t length = length_to_nul(out);
    const char last = length == 0 ? '\\' : out[length - 1];  // "": the current directory
    // "C:" gives "C:MARK.$$$", but "C:\WORK" gives "C:\WORK\MARK.$$$".
    if (last != '\\' && last != ':' && !append_text("\\", out, capacity)) {
        return false;
    }
    return append_text(name, out, capacity);
}

bool work_mark_path(WorkDirectory& work) {
    return join_work_path(work.path, WORK_MARK_NAME, work.path_a, work.capacity);
}

services::Result write_work_record(uint16_t mark, const char* record) {
    if (!services::seek_handle(mark, 0, services::SEEK_FROM_END).ok()) {
        return services::Result{0, services::ERR_INVALID_HANDLE};
    }
    const services::Result written = services::write_handle(mark, record, WORK_RECORD_SIZE);
    if (!written.ok()) {
        return written;
    }
    // DOS reports a full disk as a successful write of fewer bytes.
    if (written.value < WORK_RECORD_SIZE) {
        return services::Result{0, services::ERR_DISK_FULL};
    }
    return written;
}

// A count of 0 passes, so a caller that needs the whole signature checks the count itself.
bool signature_begins_kits(const char* bytes, uint16_t count) {
    if (count > WORK_RECORD_SIZE) {
        return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        if (bytes[i] != WORK_MARK_SIGNATURE[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace dos
