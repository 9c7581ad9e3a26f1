// Screen snapshots for dosrun's --screens (snapshots.cpp).
#pragma once

namespace host {

// Writes the next --screens snapshot (NNN.txt and NNN.cells) if snapshots
// are on, and starts counting the bells of the next one.
void take_screen_snapshot();

}  // namespace host
