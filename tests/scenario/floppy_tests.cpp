#include "tests/scenario/scenario_harness.h"
