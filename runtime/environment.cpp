// Lookup of a variable in the program's environment block.
#include "runtime/runtime_state.h"

EnvValue env_lookup(const char* name) {
    return dos::find_variable(runtime_state.launcher.exec_block.environment_segment, name);
}
