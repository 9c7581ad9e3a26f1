// A work directory several runs share at once (dos/file_replace.h): the
// mark that says it is the kit's, and its removal by the last run in it.
#include "dos/file_replace.h"
#include "dos/work_mark.h"

namespace dos_rules {

dos::Result mark_shared_work_directory(WorkDirectory& work) {
    work.held = false;
    if (!work_mark_path(work)) {
        return dos::Result{0, dos::ERR_PATH_NOT_FOUND};
    }
    const dos::Result made = dos::create_file(work.path_a, 0);
    if (!made.ok()) {
        return made;
    }
    // A file just made: the signature goes at its start.
    const dos::Result written =
        dos::write_handle(made.value, WORK_MARK_SIGNATURE, WORK_RECORD_SIZE);
    dos::close_handle(made.value);
    if (written.ok() && written.value < WORK_RECORD_SIZE) {
        return dos::Result{0, dos::ERR_DISK_FULL};
    }
    return written;
}

void give_up_shared_work_directory(WorkDirectory& work) {
    if (!work_mark_path(work) || !dos::delete_file(work.path_a).ok()) {
        return;
    }
    if (!dos::remove_directory(work.path).ok()) {
        mark_shared_work_directory(work);  // another run's files are still there
    }
}

bool is_shared_work_directory(WorkDirectory& work) {
    if (!work_mark_path(work)) {
        return false;
    }
    // Read without a sharing mode: another run may be reading it too.
    const dos::Result opened = dos::open_file(work.path_a, dos::OPEN_READ);
    if (!opened.ok()) {
        return false;
    }
    char signature[WORK_RECORD_SIZE];
    const dos::Result read = dos::read_handle(opened.value, signature, WORK_RECORD_SIZE);
    dos::close_handle(opened.value);
    return read.ok() && read.value == WORK_RECORD_SIZE &&
           signature_begins_kits(signature, WORK_RECORD_SIZE);
}

}  // namespace dos_rules
