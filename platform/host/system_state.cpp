// The system-wide state of this process and the launcher's settings.
#include "platform/host/system_state.h"

#include <utility>

namespace host {

SystemState& system_state() {
    static SystemState state;
    return state;
}

LauncherSettings& launcher_settings() {
    static LauncherSettings settings;
    return settings;
}

const DiskRoot& DriveState::disk() const {
    static const DiskRoot none;
    return disk_in_drive < disks.size() ? disks[disk_in_drive] : none;
}

SystemState state_after_child(const SystemState& parent, SystemState child) {
    for (size_t d = 0; d < child.drives.size(); ++d) {
        DriveState kept = parent.drives[d];
        if (kept.mounted && child.drives[d].mounted) {
            kept.current_directory = std::move(child.drives[d].current_directory);
            // A disk change made while the child ran stays: the same disks,
            // another one in the drive.
            if (child.drives[d].disk_in_drive < kept.disks.size()) {
                kept.disk_in_drive = child.drives[d].disk_in_drive;
            }
        }
        child.drives[d] = std::move(kept);
    }
    child.drives_held_by_parents = parent.drives_held_by_parents;
    if (child.current_drive >= DRIVE_COUNT || !parent.drives[child.current_drive].mounted) {
        child.current_drive = parent.current_drive;
    }
    return child;
}

}  // namespace host
