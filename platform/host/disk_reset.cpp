// Disk reset (0Dh). The virtual DOS keeps no disk buffers: every write
// reaches the drive's host directory when it is made, and every read asks
// the host again. There is nothing to write out or forget; the reset is
// recorded in the usage log, where tests see where a program asks for it.
#include <errno.h>

#include "platform/host/usage_log.h"
#include "platform/services.h"

namespace services {

void reset_disks() {
    host::log_disk_reset(program_invocation_short_name);
}

}  // namespace services
