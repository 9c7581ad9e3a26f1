// A work directory several runs share at once (dos/file_replace.h): the
// mark that says it is the kit's, and its removal by the last run in it.
#include "dos/file_replace.h"
#include "dos/work_mark.h"

namespace dos {

services::Result mark_shared_work_directory(WorkDirectory& work) {
    work.held = false;
    if (!work_mark_path(work)) {
        return services::Result{0, services::ERR_PATH_NOT_FOUND};
    }
    const services::Result made = services::create_file(work.path_a, 0);
    if (!made.ok()) {
        return made;
    }
    // A file just made: the signature goes at its start.
    const services::Result written =
        services::write_handle(made.value, WORK_MARK_SIGNATURE, WORK_RECORD_SIZE);
    services::close_handle(made.value);
    if (written.ok() && written.value < WORK_RECORD_SIZE) {
        return services::Result{0, services::ERR_DISK_FULL};
    }
    return written;
}

void give_up_shared_work_directory(WorkDirectory& work) {
    if (!work_mark_path(work) || !services::delete_file(work.path_a).ok()) {
        return;
    }
    if (!services::remove_directory(work.path).ok()) {
        mark_shared_work_directory(work);  // another run's files are still there
    }
}

bool is_shared_work_directory(WorkDirectory& work) {
    if (!work_mark_path(work)) {
        return false;
    }
    // Read without a sharing mode: another run may be reading it too.
    const services::Result opened = services::open_file(work.path_a, services::OPEN_READ);
    if (!opened.ok()) {
        return false;
    }
    char signature[WORK_RECORD_SIZE];
    const services::Result read = services::read_handle(opened.value, signature, WORK_RECORD_SIZE);
    services::close_handle(opened.value);
    return read.ok() && read.value == WORK_RECORD_SIZE &&
           signature_begins_kits(signature, WORK_RECORD_SIZE);
}

}  // namespace dos
