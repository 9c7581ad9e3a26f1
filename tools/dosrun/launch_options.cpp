#include "tools/dosrun/launch_options.h"

#include "runtime/script_runtime.h"

#include <cstring>

namespace dosrun {
namespace {

constexpr uint8_t CARRIAGE_RETURN = 13;
constexpr size_t TAIL_TEXT_MAX = 126;

uint8_t upper(uint8_t c) {
    return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c;
}

std::string upper_text(std::string text) {
    for (char& c : text) {
        c = char(upper(uint8_t(c)));
    }
    return text;
}

// The value of an option written "--name VALUE" or "--name=VALUE".
bool option_value(const std::string& name, int argc, const char* const* argv, int& index,
                  std::string& value, bool& matched, std::string& error) {
    const std::string argument = argv[index];
    matched = false;
    if (argument == name) {
        matched = true;
        if (index + 1 >= argc) {
            error = name + " needs a value";
            return false;
        }
        value = argv[++index];
        return true;
    }
    if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
        argument[name.size()] == '=') {
        matched = true;
        value = argument.substr(name.size() + 1);
        return true;
    }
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
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return true;
        }
        if (argument == "--version") {
            options.version = true;
            return true;
        }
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
        if (!option_value("--drive", argc, argv, index, value, matched, error)) {
            return false;
        }
        if (matched) {
            const char letter = char(upper(uint8_t(value.empty() ? 0 : value[0])));
            if (value.size() < 3 || value[1] != '=' || letter < 'A' || letter > 'Z') {
                error = "--drive wants a letter, an equals sign and a directory: " + value;
                return false;
            }
            for (const auto& [mounted, directory] : options.drives) {
                if (mounted == letter) {
                    error = std::string("--drive ") + letter + "= is given twice";
                    return false;
                }
            }
            options.drives.emplace_back(letter, value.substr(2));
            continue;
        }
        if (!option_value("--env", argc, argv, index, value, matched, error)) {
            return false;
        }
        if (matched) {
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
    if (text.size() > TAIL_TEXT_MAX || text.find('\r') != std::string::npos) {
        return false;
    }
    tail.clear();
    tail.push_back(uint8_t(text.size()));
    tail.insert(tail.end(), text.begin(), text.end());
    tail.push_back(CARRIAGE_RETURN);
    return true;
}

void fill_fcbs(const std::vector<uint8_t>& tail, std::array<uint8_t, 37>& fcb1,
               std::array<uint8_t, 37>& fcb2) {
    for (auto* fcb : {&fcb1, &fcb2}) {
        fcb->fill(0);
        std::memset(fcb->data() + 1, ' ', 11);
    }
    // The text after the count byte, up to the carriage return.
    std::vector<uint8_t> text;
    for (size_t i = 1; i < tail.size() && tail[i] != CARRIAGE_RETURN; ++i) {
        text.push_back(tail[i]);
    }
    size_t at = 0;
    std::array<uint8_t, 37>* current = &fcb1;
    for (;;) {
        while (at < text.size() && text[at] == ' ') {
            ++at;
        }
        if (at >= text.size()) {
            return;
        }
        if (at + 1 < text.size() && text[at + 1] == ':') {
            (*current)[0] = uint8_t(upper(text[at]) - 64);
            at += 2;
        }
        for (size_t n = 0; at < text.size() && text[at] != ' ' && text[at] != '.'; ++at) {
            if (n < 8) {
                (*current)[1 + n++] = upper(text[at]);
            }
        }
        if (at < text.size() && text[at] == '.') {
            ++at;
            for (size_t n = 0; at < text.size() && text[at] != ' '; ++at) {
                if (n < 3) {
                    (*current)[9 + n++] = upper(text[at]);
                }
            }
        }
        if (at >= text.size() || current == &fcb2) {
            return;
        }
        current = &fcb2;
    }
}

std::vector<std::string> split_on_blanks(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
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

const char* dos_error_message(uint16_t error) {
    const char* message = ::dos_error_message(error);
    return message != nullptr ? message : "Cannot start the program";
}

}  // namespace dosrun
