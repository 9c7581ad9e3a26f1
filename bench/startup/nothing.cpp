// The least program of the kit: it starts on the host platform, as INSTALL
// does, and ends at once. Its start-up is the floor the installer's is
// measured against.
#include "platform/services.h"

void program_main() {}
