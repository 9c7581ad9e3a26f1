// The virtual machine dosrun builds from its command line, step by step:
// the drives, the printer, the screens directory, the DOS environment, the
// current drive and directory, and the parameter block the program is
// started with. A step that cannot be taken ends dosrun with its own error
// (exit_status.h), saying which option and why.
#pragma once

#include "platform/services.h"
#include "tools/dosrun/launch_options.h"

namespace dosrun {

// Mounts each --drive and --disk directory, held open for the whole run,
// and the system drive Z: unless an option mounted it.
void mount_the_drives(const LaunchOptions& options);

// PRN: the print command, checked at once that it can be started, or the
// printer file, whose directory must exist.
void set_up_the_printer(const LaunchOptions& options);

// The --screens directory, made when missing.
void set_up_the_screens_directory(const LaunchOptions& options);

// dosrun's own process memory with the DOS environment: COMSPEC and PATH,
// then each --env in turn.
void give_dosrun_its_environment(const LaunchOptions& options);

// The current drive: the first mounted, else the first given, else the
// program's; --cwd, when given, names the drive and its directory.
void choose_the_current_drive(const LaunchOptions& options);

// The parameter block for load-and-execute: the environment, the tail record
// of the arguments and the two file control blocks, kept for the whole run
// as a DOS program keeps them.
services::ExecBlock& the_parameter_block(const LaunchOptions& options);

}  // namespace dosrun
