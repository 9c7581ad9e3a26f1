// Screens of the installer that several scenario files expect, row by row,
// as snapshots show them (character 255 as a blank, trailing blanks gone).
#pragma once

#include <string>
#include <vector>

namespace scenario {

// The done screen that ends every completed procedure.
inline const std::vector<std::string> DONE_ROWS = {
    "Done . . .",
    "",
    "Please make sure that your boot disk has the proper FILES and",
    "BUFFERS command in the CONFIG.SYS file.  Read the tutorial provided",
    "by TUTORKIT.EXE for complete instructions.  At the DOS prompt",
    "format a new floppy to store the manual and type:   TUTORKIT to",
    "prepare your Tutorial.",
    "",
    "Enjoy your TallyMark Program.",
};

// The first row of both error screens.
inline const std::string ERROR_HEADING =
    "                 * * * * * * * * * ERROR * * * * * * * * *";

}  // namespace scenario
