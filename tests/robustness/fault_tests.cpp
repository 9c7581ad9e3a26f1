// Faults of disks, files and machines; filled in below.
#include "tests/robustness/robustness_harness.h"
