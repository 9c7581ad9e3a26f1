// Decoding what a terminal sends into DOS keys: the extended keys' escape
// sequences (terminfo's and the common ANSI and xterm forms), UTF-8 typed
// characters into code page 437, and the unknown sequences dropped whole.
#include <string>
#include <string_view>
#include <term.h>
#include <vector>

#include "dos/characters.h"
#include "platform/host/cp437.h"
#include "platform/host/keyboard.h"

namespace host {

namespace {

using dos::ESCAPE;
constexpr uint8_t DEL = 0x7F;

// The key a single byte from the terminal stands for.
std::string plain_key(uint8_t byte) {
    if (byte == DEL) {
        return "\b";
    }
    if (byte == '\n') {
        return "\r";
    }
    return std::string(1, char(byte));
}

// A character typed as UTF-8: its code page 437 byte, or UNTYPABLE for one
// that code page 437 lacks and for bytes that are no UTF-8 (a stray
// continuation byte, an overlong form, a surrogate), never the raw bytes.
DecodeResult decode_utf8_key(std::string_view input, bool input_complete) {
    const uint8_t lead = uint8_t(input[0]);
    size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return {DecodeStatus::UNTYPABLE, 1, {}};
    }
    for (size_t i = 1; i < length; ++i) {
        if (i >= input.size()) {
            if (!input_complete) {
                return {DecodeStatus::NEED_MORE, 0, {}};
            }
            return {DecodeStatus::UNTYPABLE, i, {}};
        }
        const uint8_t next = uint8_t(input[i]);
        if ((next & 0xC0) != 0x80) {
            return {DecodeStatus::UNTYPABLE, i, {}};  // the next byte starts afresh
        }
        code = code << 6 | (next & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const int byte = overlong || surrogate || code > 0x10FFFF ? -1 : unicode_to_cp437(code);
    if (byte < 0) {
        return {DecodeStatus::UNTYPABLE, length, {}};
    }
    return {DecodeStatus::KEY, length, std::string(1, char(byte))};
}

// The scan code of function key F(key + 1), key 0 to 11, with a modifier
// whose F1 and F11 codes are given (F1 to F10 and F11, F12 run apart).
uint8_t function_key_code(uint8_t f1, uint8_t f11, int key) {
    return key < 10 ? uint8_t(f1 + key) : uint8_t(f11 + (key - 10));
}

// F1 to F12 with Shift, Ctrl or Alt, as xterm and the terminals like it
// send them (a modifier parameter: 2 Shift, 3 Alt, 5 Ctrl) and rxvt sends
// them with Ctrl (a final '^'). By their bytes, not by terminfo's kf13 and
// above, which terminal types number each their own way.
std::vector<KeySequence> modified_function_keys() {
    static const char* const XTERM_F1_TO_F4 = "PQRS";
    static const int NUMBERED[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    const struct {
        char parameter;
        uint8_t first;   // F1's scan code with the modifier
        uint8_t eleven;  // F11's
    } MODIFIERS[] = {
        {'2', SCAN_SHIFT_F1, SCAN_SHIFT_F11},
        {'3', SCAN_ALT_F1, SCAN_ALT_F11},
        {'5', SCAN_CTRL_F1, SCAN_CTRL_F11},
    };
    std::vector<KeySequence> table;
    for (const auto& modifier : MODIFIERS) {
        for (int key = 0; key < 12; ++key) {
            const uint8_t scan = function_key_code(modifier.first, modifier.eleven, key);
            const std::string number = std::to_string(NUMBERED[key]);
            if (key < 4) {
                table.push_back(
                    {std::string("\x1B[1;") + modifier.parameter + XTERM_F1_TO_F4[key], scan});
                table.push_back(
                    {std::string("\x1BO") + modifier.parameter + XTERM_F1_TO_F4[key], scan});
            }
            table.push_back({"\x1B[" + number + ";" + modifier.parameter + "~", scan});
            if (modifier.parameter == '5') {
                table.push_back({"\x1B[" + number + "^", scan});
            }
        }
    }
    return table;
}

}  // namespace

std::string key_of(uint8_t scan_code) {
    return std::string(1, '\0') + char(scan_code);
}

bool is_csi_parameter(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x3F;
}
bool is_final(uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

const std::vector<KeySequence>& ansi_key_sequences() {
    static const std::vector<KeySequence> unmodified = {
        {"\x1B[A", SCAN_UP},       {"\x1B[B", SCAN_DOWN},       {"\x1B[C", SCAN_RIGHT},
        {"\x1B[D", SCAN_LEFT},     {"\x1BOA", SCAN_UP},         {"\x1BOB", SCAN_DOWN},
        {"\x1BOC", SCAN_RIGHT},    {"\x1BOD", SCAN_LEFT},       {"\x1B[H", SCAN_HOME},
        {"\x1B[F", SCAN_END},      {"\x1BOH", SCAN_HOME},       {"\x1BOF", SCAN_END},
        {"\x1B[1~", SCAN_HOME},    {"\x1B[7~", SCAN_HOME},      {"\x1B[4~", SCAN_END},
        {"\x1B[8~", SCAN_END},     {"\x1B[2~", SCAN_INSERT},    {"\x1B[3~", SCAN_DELETE},
        {"\x1B[5~", SCAN_PAGE_UP}, {"\x1B[6~", SCAN_PAGE_DOWN}, {"\x1BOP", SCAN_F1},
        {"\x1BOQ", SCAN_F1 + 1},   {"\x1BOR", SCAN_F1 + 2},     {"\x1BOS", SCAN_F1 + 3},
        {"\x1B[11~", SCAN_F1},     {"\x1B[12~", SCAN_F1 + 1},   {"\x1B[13~", SCAN_F1 + 2},
        {"\x1B[14~", SCAN_F1 + 3}, {"\x1B[15~", SCAN_F1 + 4},   {"\x1B[17~", SCAN_F1 + 5},
        {"\x1B[18~", SCAN_F1 + 6}, {"\x1B[19~", SCAN_F1 + 7},   {"\x1B[20~", SCAN_F1 + 8},
        {"\x1B[21~", SCAN_F10},    {"\x1B[23~", SCAN_F11},      {"\x1B[24~", SCAN_F12},
        {"\x1B[[A", SCAN_F1},      {"\x1B[[B", SCAN_F1 + 1},    {"\x1B[[C", SCAN_F1 + 2},
        {"\x1B[[D", SCAN_F1 + 3},  {"\x1B[[E", SCAN_F1 + 4},
    };
    static const std::vector<KeySequence> table = [] {
        std::vector<KeySequence> keys = unmodified;
        const std::vector<KeySequence> modified = modified_function_keys();
        keys.insert(keys.end(), modified.begin(), modified.end());
        return keys;
    }();
    return table;
}

std::vector<KeySequence> terminal_key_sequences() {
    static const struct {
        const char* capability;
        uint8_t scan_code;
    } CAPABILITIES[] = {
        {"kf1", SCAN_F1},       {"kf2", SCAN_F1 + 1},    {"kf3", SCAN_F1 + 2},
        {"kf4", SCAN_F1 + 3},   {"kf5", SCAN_F1 + 4},    {"kf6", SCAN_F1 + 5},
        {"kf7", SCAN_F1 + 6},   {"kf8", SCAN_F1 + 7},    {"kf9", SCAN_F1 + 8},
        {"kf10", SCAN_F10},     {"kf11", SCAN_F11},      {"kf12", SCAN_F12},
        {"kcuu1", SCAN_UP},     {"kcud1", SCAN_DOWN},    {"kcub1", SCAN_LEFT},
        {"kcuf1", SCAN_RIGHT},  {"khome", SCAN_HOME},    {"kend", SCAN_END},
        {"kpp", SCAN_PAGE_UP},  {"knp", SCAN_PAGE_DOWN}, {"kich1", SCAN_INSERT},
        {"kdch1", SCAN_DELETE},
    };
    std::vector<KeySequence> table;
    if (cur_term != nullptr) {
        for (const auto& entry : CAPABILITIES) {
            const char* value = tigetstr(entry.capability);
            // Only escape sequences: a terminal whose key sends a plain byte
            // (kbs as DEL, say) keeps that byte's own meaning.
            if (value != nullptr && value != reinterpret_cast<char*>(-1) && value[0] == ESCAPE &&
                value[1] != '\0') {
                table.push_back({value, entry.scan_code});
            }
        }
    }
    const auto& ansi = ansi_key_sequences();
    table.insert(table.end(), ansi.begin(), ansi.end());
    return table;
}

DecodeResult decode_terminal_key(std::string_view input, bool input_complete,
                                 const std::vector<KeySequence>& sequences) {
    size_t matched = 0;
    uint8_t matched_scan = 0;
    bool longer_possible = false;
    for (const auto& sequence : sequences) {
        const std::string_view bytes = sequence.bytes;
        if (bytes.size() > matched && input.substr(0, bytes.size()) == bytes) {
            matched = bytes.size();
            matched_scan = sequence.scan_code;
        } else if (bytes.size() > input.size() && bytes.substr(0, input.size()) == input) {
            longer_possible = true;
        }
    }
    if (longer_possible && !input_complete) {
        return {DecodeStatus::NEED_MORE, 0, {}};
    }
    if (matched > 0) {
        return {DecodeStatus::KEY, matched, key_of(matched_scan)};
    }
    const uint8_t first = uint8_t(input[0]);
    if (first >= 0x80) {
        return decode_utf8_key(input, input_complete);
    }
    if (first != uint8_t(ESCAPE)) {
        return {DecodeStatus::KEY, 1, plain_key(first)};
    }
    if (input.size() == 1) {
        if (!input_complete) {
            return {DecodeStatus::NEED_MORE, 0, {}};
        }
        return {DecodeStatus::KEY, 1, "\x1B"};
    }
    const uint8_t introducer = uint8_t(input[1]);
    if (introducer == '[') {
        size_t i = 2;
        while (i < input.size() && is_csi_parameter(uint8_t(input[i]))) {
            if (++i >= MAX_SEQUENCE_BYTES) {
                return {DecodeStatus::TOO_LONG, i, {}};
            }
        }
        if (i < input.size()) {
            // A final byte ends the unknown sequence; anything else (a
            // control byte) ends it unfinished and stays a key of its own.
            return {DecodeStatus::IGNORED, is_final(uint8_t(input[i])) ? i + 1 : i, {}};
        }
        if (!input_complete) {
            return {DecodeStatus::NEED_MORE, 0, {}};
        }
        if (i == 2) {
            return {DecodeStatus::KEY, 1, "\x1B"};
        }
        return {DecodeStatus::IGNORED, i, {}};
    }
    if (introducer == 'O') {
        if (input.size() >= 3) {
            return {DecodeStatus::IGNORED, is_final(uint8_t(input[2])) ? 3u : 2u, {}};
        }
        if (!input_complete) {
            return {DecodeStatus::NEED_MORE, 0, {}};
        }
    }
    return {DecodeStatus::KEY, 1, "\x1B"};
}

}  // namespace host
