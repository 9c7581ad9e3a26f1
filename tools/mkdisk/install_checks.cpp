/*
 * Judges what the unpacking programs will deliver, by names and by sizes. refusal_of_sets looks at
 * the names and stops at the first reason to refuse; rooms_of and floppy_warnings look at the
 * sizes, group the files as the procedures put them on floppies and leave the arithmetic to
 * floppy_use and floppy_warning. The results come back as text or rows, empty text or an empty
 * list of warnings meaning no objection, and the caller decides what stops the build.
 */
#include "tools/mkdisk/install_checks.h"

#include <algorithm>

namespace mkdisk {

namespace {

// The file INSTALL looks for after each unpacking program: without it every
// installation ends on its error screen.
struct Delivered {
    const char* set;       // "startup"
    const char* program;   // "grade1"
    const char* name;      // "MT.EXE"
    const FileSet& files;  // the set it must be in
};

// Names a member may not have, in either set: each is a file or directory
// that an installation or the kit's own programs make in the destination.
struct TakenName {
    const char* name;
    const char* reason;
};

// Written in upper case, as FileSet's names are, because holds compares exactly. An entry's reason
// ends the refusal, after "holds NAME: ".
const TakenName TAKEN_NAMES[] = {
    {"CONFIG.SYS", "it would replace the CONFIG.SYS that INSTALL copies from the install disk"},
    {"DATA", "the hard-disk installation makes the data subdirectory DATA there"},
    {"UNPACK.$$$",
     "the unpacking programs keep their unfinished files in a directory of that name"},
    {"COPY.$$$", "INSTALL's file copy keeps its unfinished file in a directory of that name"},
    {"EARLIER.$$$",
     "the hard-disk installation keeps an earlier installation in a directory of that name"},
    // Each work directory is made under its name ending in '~' and renamed
    // once its mark is whole.
    {"UNPACK.$$~", "the unpacking programs make their work directory UNPACK.$$$ under that name"},
    {"COPY.$$~", "INSTALL's file copy makes its work directory COPY.$$$ under that name"},
    {"EARLIER.$$~",
     "the hard-disk installation makes its work directory EARLIER.$$$ under that name"},
};

// "the startup set DIRECTORY".
std::string named(const char* label, const FileSet& set) {
    return std::string("the ") + label + " set" +
           (set.directory.empty() ? "" : " " + set.directory);
}

// Compares case and all, so a set whose names were not in upper case would slip past both checks
// in refusal_of_sets.
bool holds(const FileSet& set, const std::string& name) {
    return std::find(set.names.begin(), set.names.end(), name) != set.names.end();
}

// Takes pointers because an initializer list of vectors would copy each one first. The order of
// the parts does not matter to floppy_use, which adds up and counts.
std::vector<uint64_t> joined(std::initializer_list<const std::vector<uint64_t>*> parts) {
    std::vector<uint64_t> sizes;
    for (const std::vector<uint64_t>* part : parts) {
        sizes.insert(sizes.end(), part->begin(), part->end());
    }
    return sizes;
}

}  // namespace

// Missing files are looked for before taken names, and the startup set before the control set, so
// a disk with several faults is refused for one at a time.
std::string refusal_of_sets(const FileSet& startup, const FileSet& control) {
    const Delivered delivered[] = {
        {"startup", "grade1", "MT.EXE", startup},
        {"control", "grade2", "MT1.OVL", control},
    };
    for (const Delivered& file : delivered) {
        if (!holds(file.files, file.name)) {
            return named(file.set, file.files) + " has no " + file.name +
                   ", which INSTALL looks for after " + file.program +
                   ": every installation would end on its error screen";
        }
    }
    for (const TakenName& taken : TAKEN_NAMES) {
        for (const auto& [label, set] : {std::pair{"startup", &startup}, {"control", &control}}) {
            if (holds(*set, taken.name)) {
                return named(label, *set) + " holds " + taken.name + ": " + taken.reason;
            }
        }
    }
    return "";
}

std::vector<Room> rooms_of(const Delivery& delivery) {
    const std::vector<uint64_t> config = {delivery.config_bytes};
    const std::vector<uint64_t> doc = {delivery.doc_bytes};
    const std::pair<const char*, std::vector<uint64_t>> groups[] = {
        {"STARTUP set + CONFIG.SYS", joined({&delivery.startup.sizes, &config})},
        {"CONTROL set", delivery.control.sizes},
        {"both sets + CONFIG.SYS",
         joined({&delivery.startup.sizes, &delivery.control.sizes, &config})},
        {"MT.DOC", doc},
    };
    std::vector<Room> rooms;
    for (const auto& [what, sizes] : groups) {
        // The formats form the inner loop because print_summary expects the rows of one group
        // together, in the order of FLOPPY_FORMATS: four groups on three formats make twelve rows.
        for (const FloppyFormat* format : FLOPPY_FORMATS) {
            rooms.push_back({what, format, floppy_use(sizes, *format)});
        }
    }
    return rooms;
}

// Collects one warning for each set and format that do not fit, and in affected the procedures
// this stops. A last line then sums up affected, so a caller who prints the list in order ends
// with what fails and what still works.
std::vector<std::string> floppy_warnings(const Delivery& delivery) {
    const std::vector<uint64_t> config = {delivery.config_bytes};
    const std::vector<uint64_t> first_disk = joined({&delivery.startup.sizes, &config});
    const std::vector<uint64_t> one_disk =
        joined({&delivery.startup.sizes, &delivery.control.sizes, &config});
    const std::vector<uint64_t> doc = {delivery.doc_bytes};

    std::vector<std::string> warnings;
    std::vector<std::string> affected;
    // Keeps a warning that has text and tells whether there was one, so that a single call both
    // records the problem and steers the branches below.
    auto warn = [&](const std::string& text) {
        if (!text.empty()) {
            warnings.push_back(text);
        }
        return !text.empty();
    };

    const bool first_too_large =
        warn(floppy_warning("the STARTUP set and CONFIG.SYS",
                            "the two-disk installation's first disk", first_disk, FLOPPY_360K));
    const bool second_too_large =
        warn(floppy_warning("the CONTROL set", "the two-disk installation's second disk",
                            delivery.control.sizes, FLOPPY_360K));
    // Both disks were tested above, outside this condition, so a first disk that is too full does
    // not hide the warning for the second. The procedure is still named once.
    if (first_too_large || second_too_large) {
        affected.push_back("the two-disk installation (menu choice 3)");
    }

    // The one-disk installation takes a 720K disk or a high-density one.
    if (warn(floppy_warning("both sets and CONFIG.SYS", "the one-disk installation's disk",
                            one_disk, FLOPPY_720K))) {
        // Tried only after 720K has failed: a set that fits 720K fits 1.44M too, which has more
        // bytes, smaller clusters and more root entries.
        if (warn(floppy_warning("both sets and CONFIG.SYS", "the one-disk installation's disk",
                                one_disk, FLOPPY_1440K))) {
            affected.push_back("the one-disk installation (menu choice 2) on any disk");
        } else {
            affected.push_back("the one-disk installation (menu choice 2) on a 720K disk");
        }
    }

    // TUTORKIT unpacks MT.DOC onto whatever formatted floppy is put in.
    for (const FloppyFormat* format : FLOPPY_FORMATS) {
        // The formats run from smallest to largest, so the first that holds MT.DOC ends the
        // search. A document of 400,000 bytes takes 391 clusters of 1024: too many for the 354 of
        // 360K, within the 713 of 720K, so one warning results.
        if (!warn(floppy_warning("MT.DOC", "TUTORKIT's floppy", doc, *format))) {
            break;
        }
        affected.push_back(std::string("TUTORKIT onto a ") + format->name + " floppy");
    }

    if (!affected.empty()) {
        std::string text = "these would fail: ";
        for (size_t i = 0; i < affected.size(); ++i) {
            text += (i == 0 ? "" : ", ") + affected[i];
        }
        warnings.push_back(text + "; the hard-disk installation (menu choice 1) and TUTORKIT "
                                  "onto a hard disk are not affected");
    }
    return warnings;
}

}  // namespace mkdisk
