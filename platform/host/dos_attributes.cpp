// Attribute bytes of host entries: mode bits and user.DOSATTRIB.
#include "platform/host/dos_attributes.h"

#include <cerrno>
#include <cstdio>
#include <sys/xattr.h>

#include "platform/services.h"

namespace host {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

bool mode_is_read_only(mode_t mode) {
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

namespace {

// The hidden and system bits of a record of length bytes.
uint8_t parse_record(const char* buffer, ssize_t length) {
    if (length < 3 || buffer[0] != '0' || (buffer[1] != 'x' && buffer[1] != 'X')) {
        return 0;
    }
    // "0x" and up to two hex digits; a NUL or the end closes the number.
    unsigned value = 0;
    ssize_t at = 2;
    for (; at < length && at < 4; ++at) {
        const int digit = hex_digit(buffer[at]);
        if (digit < 0) {
            break;
        }
        value = value * 16 + unsigned(digit);
    }
    if (at == 2 || (at < length && buffer[at] != '\0')) {
        return 0;  // not the textual form
    }
    return uint8_t(value & (services::ATTR_HIDDEN | services::ATTR_SYSTEM));
}

uint8_t mode_attributes(const struct stat& status) {
    uint8_t attribute = S_ISDIR(status.st_mode) ? services::ATTR_DIRECTORY : services::ATTR_ARCHIVE;
    if (mode_is_read_only(status.st_mode)) {
        attribute |= services::ATTR_READ_ONLY;
    }
    return attribute;
}

// The record's text for the kept bits of a file or directory.
int record_text(uint8_t kept, bool directory, char (&text)[8]) {
    const unsigned value = kept | (directory ? services::ATTR_DIRECTORY : services::ATTR_ARCHIVE);
    return snprintf(text, sizeof text, "0x%02x", value);
}

constexpr size_t RECORD_ROOM = 256;  // room for the longer records some tools append

}  // namespace

uint8_t stored_hidden_system(const std::string& host_path) {
    char buffer[RECORD_ROOM];
    return parse_record(buffer,
                        getxattr(host_path.c_str(), DOS_ATTRIBUTE_XATTR, buffer, sizeof buffer));
}

uint8_t dos_attributes(const std::string& host_path, const struct stat& status) {
    return uint8_t(mode_attributes(status) | stored_hidden_system(host_path));
}

uint8_t dos_attributes(const HostTarget& target) {
    char buffer[RECORD_ROOM];
    const std::string path = descriptor_path(target.place.fd(), target.name);
    // The directory itself is reached through the descriptor's own magic
    // link, which must be followed; an entry in it must not be.
    ssize_t length = target.name == "."
                         ? getxattr(path.c_str(), DOS_ATTRIBUTE_XATTR, buffer, sizeof buffer)
                         : lgetxattr(path.c_str(), DOS_ATTRIBUTE_XATTR, buffer, sizeof buffer);
    if (length < 0 && errno == ENOENT) {
        // No /proc: by the entry's path, which only a record read can miss.
        const std::string entry = target.place.path_of(target.name);
        length = lgetxattr(entry.c_str(), DOS_ATTRIBUTE_XATTR, buffer, sizeof buffer);
    }
    return uint8_t(mode_attributes(target.status) | parse_record(buffer, length));
}

bool store_hidden_system(int fd, uint8_t attribute) {
    const uint8_t kept = attribute & (services::ATTR_HIDDEN | services::ATTR_SYSTEM);
    if (kept == 0) {
        return fremovexattr(fd, DOS_ATTRIBUTE_XATTR) == 0 || errno == ENODATA || errno == ENOTSUP;
    }
    struct stat status {};
    char text[8];
    const int length = record_text(kept, fstat(fd, &status) == 0 && S_ISDIR(status.st_mode), text);
    return fsetxattr(fd, DOS_ATTRIBUTE_XATTR, text, size_t(length), 0) == 0;
}

}  // namespace host
