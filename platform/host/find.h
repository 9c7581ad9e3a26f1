// Find first and next (4Eh, 4Fh) and the transfer area (1Ah, 2Fh).
#pragma once

namespace host {

// Makes the program segment prefix's area at 80h the transfer area and
// forgets every search, as at the start of a program.
void find_start();

}  // namespace host
