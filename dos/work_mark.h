// The mark of a work directory of the kit's own (dos/file_replace.h): its
// name, its signature record and the joins of the paths inside it, shared by
// the held work directory and the one several runs share.
//
// Part of dos/: freestanding and stateless, every buffer passed in.
#pragma once

#include <stdint.h>

#include "dos/file_replace.h"
#include "platform/services.h"

namespace dos {

// A mark is read and written in records of this many bytes.
constexpr uint16_t WORK_RECORD_SIZE = 16;

// The mark's first record, the same in every mark the kit writes.
extern const char WORK_MARK_SIGNATURE[WORK_RECORD_SIZE + 1];

// out := directory, a backslash unless it ends in one or in a colon (or is
// empty: the current directory), name. False when it does not fit.
bool join_work_path(const char* directory, const char* name, char* out, uint16_t capacity);

// work.path_a := the mark's path.
bool work_mark_path(WorkDirectory& work);

// Appends one record at the mark's end; ERR_DISK_FULL when the write fell
// short.
services::Result write_work_record(uint16_t mark, const char* record);

// True when the count bytes read from a mark's start begin its signature
// (or all of them are it).
bool signature_begins_kits(const char* bytes, uint16_t count);

}  // namespace dos
