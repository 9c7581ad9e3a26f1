// DOS attributes of host files.
//
// Read-only is a file whose owner, group and other write bits are all clear:
// the mode bits alone decide, whoever runs the program (root may write to
// anything, so what access() says is no guide). Hidden and system live in the
// extended attribute user.DOSATTRIB as "0x" and the attribute byte in hex,
// the form other tools that keep DOS attributes on Linux read and write. On a
// file system without extended attributes nothing is hidden or system.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>

#include "platform/host/host_walk.h"

namespace host {

constexpr const char* DOS_ATTRIBUTE_XATTR = "user.DOSATTRIB";

// True when no write bit of the mode is set.
bool mode_is_read_only(mode_t mode);

// The hidden and system bits (02h, 04h) recorded for the host file; 0 when
// none are recorded or the record cannot be read.
uint8_t stored_hidden_system(const std::string& host_path);

// The attribute byte DOS would show for a host entry: 01h from the mode's
// write bits, 02h and 04h from the extended attribute, 10h for a directory,
// 20h (archive) for a file.
uint8_t dos_attributes(const std::string& host_path, const struct stat& status);

// The same for what a walk found: the record is read through the open
// directory, never through a link.
uint8_t dos_attributes(const HostTarget& target);

// Records the hidden and system bits of attribute (with archive for a file)
// for the open file, or removes the record when neither is set. Gives false
// when the file system refuses; the caller treats that as "not hidden".
bool store_hidden_system(int fd, uint8_t attribute);

}  // namespace host
