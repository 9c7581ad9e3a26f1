/*
 * Turns dosrun's argument vector into a LaunchOptions record and builds from such values what a
 * DOS program expects at its start. Parsing goes left to right in one pass: options fill the
 * record until the program name, and what follows is kept unread as the program's arguments.
 * Failures come back as false, with a one-line reason where there is an error parameter, so the
 * caller decides how to end. The later helpers work on plain values: build_tail makes the record
 * whose text fill_fcbs then reads, and apply_environment edits a list of entries in place.
 */
#include "tools/dosrun/launch_options.h"

#include "dos/characters.h"
#include "dos/command_line.h"
#include "dos/error_texts.h"

namespace dosrun {
namespace {

using dos::CARRIAGE_RETURN;

std::string upper_text(std::string text) {
    for (char& c : text) {
        c = dos::fold_upper(c);
    }
    return text;
}

// The value of an option written "--name VALUE" or "--name=VALUE".
bool option_value(const std::string& name, int argc, const char* const* argv, int& index,
                  std::string& value, bool& matched, std::string& error) {
    // The return value and matched answer different questions: false means only that the value is
    // missing, while an argument that is some other option gives true with matched false, so the
    // caller goes on to the next name.
    const std::string argument = argv[index];
    matched = false;
    if (argument == name) {
        matched = true;
        if (index + 1 >= argc) {
            error = name + " needs a value";
            return false;
        }
        // Advancing the caller's index here makes its loop step past the value as well. The value
        // is taken as it stands, even when it begins with a dash: "--cwd --help" makes "--help"
        // the directory.
        value = argv[++index];
        return true;
    }
    // The equals sign must follow the name directly, so a longer option that merely begins with
    // this name does not match.
    if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
        argument[name.size()] == '=') {
        matched = true;
        value = argument.substr(name.size() + 1);
        return true;
    }
    return true;
}

// Compares letters exactly, so the caller must pass an upper-case letter, the form in which
// add_mount stores them.
bool given_for(const std::vector<std::pair<char, std::string>>& mounts, char letter) {
    for (const auto& [mounted, directory] : mounts) {
        if (mounted == letter) {
            return true;
        }
    }
    return false;
}

// One --drive L=DIR or --disk L=DIR: a drive's only directory, or one more
// disk for it.
bool add_mount(const std::string& name, const std::string& value, LaunchOptions& options,
               std::string& error) {
    const char letter = dos::fold_upper(value.empty() ? '\0' : value[0]);
    // The shortest valid value has three characters, such as "C=." with a one-character directory.
    // "c=/srv/dos" is stored as 'C' and "/srv/dos".
    if (value.size() < 3 || value[1] != '=' || !dos::is_letter(letter)) {
        error = name + " wants a letter, an equals sign and a directory: " + value;
        return false;
    }
    const bool disk = name == "--disk";
    // This check covers both kinds of option, so a --disk after a --drive of the same letter fails
    // here and the reverse order fails below. A letter repeated among --disk options passes, as it
    // adds a further disk.
    if (given_for(options.drives, letter)) {
        error = std::string("--drive ") + letter + "= is given " + (disk ? "with --disk" : "twice");
        return false;
    }
    if (!disk && given_for(options.disks, letter)) {
        error = std::string("--drive ") + letter + "= is given with --disk";
        return false;
    }
    (disk ? options.disks : options.drives).emplace_back(letter, value.substr(2));
    return true;
}

}  // namespace

bool parse_options(int argc, const char* const* argv, LaunchOptions& options, std::string& error) {
    int index = 1;
    for (; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--") {
            ++index;
            break;
        }
        // Returns at once, without asking for a program name, but an invalid option further left
        // has already ended the parse with its error.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return true;
        }
        if (argument == "--version") {
            options.version = true;
            return true;
        }
        // The first argument that is not an option is the program; a lone "-" counts as one too.
        if (argument.size() < 2 || argument[0] != '-') {
            break;
        }
        std::string value;
        bool matched = false;
        struct Simple {
            const char* name;
            std::string* target;
        };
        const Simple simple[] = {
            {"--cwd", &options.cwd},
            {"--printer", &options.printer_file},
            {"--print-command", &options.print_command},
            {"--screens", &options.screens_directory},
            {"--system", &options.system_directory},
        };
        bool done = false;
        for (const Simple& option : simple) {
            if (!option_value(option.name, argc, argv, index, value, matched, error)) {
                return false;
            }
            if (matched) {
                // "--cwd=" reaches this point with an empty value. Refusing it lets an empty cwd
                // keep meaning that the option was not given.
                if (value.empty()) {
                    error = std::string(option.name) + " needs a value";
                    return false;
                }
                *option.target = value;
                done = true;
                break;
            }
        }
        if (done) {
            continue;
        }
        bool mounting = false;
        for (const char* name : {"--drive", "--disk"}) {
            if (!option_value(name, argc, argv, index, value, matched, error)) {
                return false;
            }
            if (matched) {
                if (!add_mount(name, value, options, error)) {
                    return false;
                }
                mounting = true;
                break;
            }
        }
        if (mounting) {
            continue;
        }
        if (!option_value("--env", argc, argv, index, value, matched, error)) {
            return false;
        }
        if (matched) {
            // Only the first equals sign divides, so "A=B=C" sets A to "B=C". An empty value
            // passes, because apply_environment reads it as a removal.
            const size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                error = "--env wants NAME=VALUE: " + value;
                return false;
            }
            options.environment.push_back(value);
            continue;
        }
        error = "unknown option " + argument;
        return false;
    }
    if (index >= argc) {
        error = "no program named (see dosrun --help)";
        return false;
    }
    // From here on nothing is read as an option, so a dash argument after the program name goes to
    // the program.
    options.program = argv[index++];
    for (; index < argc; ++index) {
        options.arguments.push_back(argv[index]);
    }
    return true;
}

bool apply_environment(const std::vector<std::string>& settings, std::vector<std::string>& entries,
                       std::string& error) {
    for (const std::string& setting : settings) {
        const size_t equals = setting.find('=');
        if (equals == std::string::npos || equals == 0) {
            error = "--env wants NAME=VALUE: " + setting;
            return false;
        }
        const std::string name = upper_text(setting.substr(0, equals));
        const std::string value = setting.substr(equals + 1);
        std::vector<std::string> kept;
        for (const std::string& entry : entries) {
            if (upper_text(entry.substr(0, entry.find('='))) != name) {
                kept.push_back(entry);
            }
        }
        if (!value.empty()) {
            kept.push_back(name + "=" + value);
        }
        entries = std::move(kept);
    }
    return true;
}

bool build_tail(const std::vector<std::string>& arguments, std::vector<uint8_t>& tail) {
    std::string text;
    for (const std::string& argument : arguments) {
        text += ' ';
        text += argument;
    }
    // Checked before the length is narrowed to 16 bits; on failure tail keeps its former content.
    if (text.size() > dos::TAIL_TEXT_MAX) {
        return false;
    }
    std::vector<uint8_t> record(dos::TAIL_RECORD_SIZE);
    if (!dos::build_tail_record(text.data(), uint16_t(text.size()), record.data())) {
        return false;
    }
    // Cuts the fixed-size record to the count byte, the text and the carriage return: arguments A:
    // and B give " A: B", five characters, hence seven bytes.
    record.resize(text.size() + 2);
    tail = std::move(record);
    return true;
}

void fill_fcbs(const std::vector<uint8_t>& tail, std::array<uint8_t, dos::FCB_SIZE>& fcb1,
               std::array<uint8_t, dos::FCB_SIZE>& fcb2) {
    // The text after the count byte, up to the carriage return.
    std::string text;
    // Starts at 1 to skip the count byte; an empty tail gives empty text.
    for (size_t i = 1; i < tail.size() && tail[i] != CARRIAGE_RETURN; ++i) {
        text.push_back(char(tail[i]));
    }
    dos::fill_fcbs(text.c_str(), dos::ArgumentBreak::BLANK, fcb1.data(), fcb2.data());
}

std::vector<std::string> split_on_blanks(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        // Only the space character divides, and quotes have no special meaning. A run of spaces
        // yields no empty words: "lp  -s" gives "lp" and "-s".
        if (c == ' ') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) {
        words.push_back(word);
    }
    return words;
}

const char* error_text(uint16_t error) {
    const char* message = dos::dos_error_message(error);
    return message != nullptr ? message : "Cannot start the program";
}

}  // namespace dosrun
