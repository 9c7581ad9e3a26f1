// Encoding and decoding of the state file.
#include "platform/host/state_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/exec_records.h"
#include "platform/host/far_memory.h"
#include "platform/host/system_state.h"

namespace host::state_file {
namespace {

constexpr char MAGIC[8] = {'T', 'M', 'D', 'O', 'S', 'S', 'T', 'F'};

// Generous bounds for texts that have no limit of their own in DOS terms:
// host paths and the print command's words.
constexpr size_t MAX_TEXT_BYTES = 64 * 1024;
constexpr size_t MAX_PENDING_KEYS = 1u << 20;
constexpr size_t MAX_COMMAND_WORDS = 256;

class Writer {
  public:
    void byte(uint8_t value) { bytes_.push_back(value); }
    void word(uint16_t value) {
        byte(uint8_t(value));
        byte(uint8_t(value >> 8));
    }
    void dword(uint32_t value) {
        word(uint16_t(value));
        word(uint16_t(value >> 16));
    }
    void text(const std::string& value) {
        dword(uint32_t(value.size()));
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }
    void bytes(const std::vector<uint8_t>& value) {
        dword(uint32_t(value.size()));
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<uint8_t> bytes_;
};

// Reads from a byte string; every read checks what remains, and the first
// failure sticks with its reason.
class Reader {
  public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool at_end() const { return position_ == bytes_.size(); }
    void fail(const std::string& reason) {
        if (error_.empty()) {
            error_ = reason;
        }
    }

    uint8_t byte() {
        if (!ok() || position_ >= bytes_.size()) {
            fail("the file ends early");
            return 0;
        }
        return bytes_[position_++];
    }
    uint16_t word() {
        const uint16_t low = byte();
        return uint16_t(low | (byte() << 8));
    }
    uint32_t dword() {
        const uint32_t low = word();
        return low | (uint32_t(word()) << 16);
    }
    bool flag() {
        const uint8_t value = byte();
        if (value > 1) {
            fail("a yes/no field holds another value");
        }
        return value == 1;
    }
    // A length-prefixed run of bytes of at most limit.
    bool run(size_t limit, const uint8_t*& start, size_t& length) {
        length = dword();
        if (!ok()) {
            return false;
        }
        if (length > limit) {
            fail("a field is longer than allowed");
            return false;
        }
        if (length > bytes_.size() - position_) {
            fail("the file ends early");
            return false;
        }
        start = bytes_.data() + position_;
        position_ += length;
        return true;
    }
    std::string text(size_t limit) {
        const uint8_t* start = nullptr;
        size_t length = 0;
        if (!run(limit, start, length)) {
            return {};
        }
        return std::string(reinterpret_cast<const char*>(start), length);
    }
    std::vector<uint8_t> bytes(size_t limit) {
        const uint8_t* start = nullptr;
        size_t length = 0;
        if (!run(limit, start, length)) {
            return {};
        }
        return std::vector<uint8_t>(start, start + length);
    }
    void fixed(uint8_t* out, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            out[i] = byte();
        }
    }

  private:
    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
    std::string error_;
};

void write_header(Writer& out, Kind kind) {
    for (char c : MAGIC) {
        out.byte(uint8_t(c));
    }
    out.word(VERSION);
    out.byte(uint8_t(kind));
}

void write_screen(Writer& out, const ScreenState& screen) {
    for (const auto& row : screen.cells) {
        for (const Cell& cell : row) {
            out.byte(cell.character);
            out.byte(cell.attribute);
        }
    }
    out.byte(screen.cursor_row);
    out.byte(screen.cursor_column);
    out.byte(screen.video_mode);
}

void write_system(Writer& out, const SystemState& state) {
    for (const DriveState& drive : state.drives) {
        out.byte(drive.mounted ? 1 : 0);
        out.text(drive.host_root);
        out.text(drive.current_directory);
    }
    out.byte(state.current_drive);
    write_screen(out, state.screen);
    write_screen(out, state.terminal_shows);
    out.text(state.pending_keys);
    out.byte(state.keyboard_input_ended ? 1 : 0);
    out.text(state.printer.file);
    out.dword(uint32_t(state.printer.command.size()));
    for (const std::string& word : state.printer.command) {
        out.text(word);
    }
    out.text(state.screens_directory);
    out.dword(state.screens_taken);
    out.byte(state.terminal_active ? 1 : 0);
    out.text(state.terminal_type);
    out.byte(state.scan_code_next ? 1 : 0);
    out.dword(state.bells_since_snapshot);
    out.word(uint16_t(state.terminal_attribute));
}

bool read_header(Reader& in, Kind expected) {
    for (char c : MAGIC) {
        if (in.byte() != uint8_t(c)) {
            in.fail("it is not a machine state file");
            return false;
        }
    }
    if (in.word() != VERSION) {
        in.fail("it was written by another version");
        return false;
    }
    if (in.byte() != uint8_t(expected)) {
        in.fail("it holds another kind of record");
        return false;
    }
    return in.ok();
}

void read_screen(Reader& in, ScreenState& screen) {
    for (auto& row : screen.cells) {
        for (Cell& cell : row) {
            cell.character = in.byte();
            cell.attribute = in.byte();
        }
    }
    screen.cursor_row = in.byte();
    screen.cursor_column = in.byte();
    screen.video_mode = in.byte();
}

void read_system(Reader& in, SystemState& state) {
    for (DriveState& drive : state.drives) {
        drive.mounted = in.flag();
        drive.host_root = in.text(MAX_TEXT_BYTES);
        // A DOS current directory never reaches 64 characters.
        drive.current_directory = in.text(128);
    }
    state.current_drive = in.byte();
    if (state.current_drive >= DRIVE_COUNT) {
        in.fail("the current drive is out of range");
    }
    read_screen(in, state.screen);
    read_screen(in, state.terminal_shows);
    state.pending_keys = in.text(MAX_PENDING_KEYS);
    state.keyboard_input_ended = in.flag();
    state.printer.file = in.text(MAX_TEXT_BYTES);
    const uint32_t words = in.dword();
    if (words > MAX_COMMAND_WORDS) {
        in.fail("the print command has too many words");
    }
    state.printer.command.clear();
    for (uint32_t i = 0; in.ok() && i < words; ++i) {
        state.printer.command.push_back(in.text(MAX_TEXT_BYTES));
    }
    state.screens_directory = in.text(MAX_TEXT_BYTES);
    state.screens_taken = in.dword();
    state.terminal_active = in.flag();
    // A terminfo name is short; a long one is a damaged file.
    state.terminal_type = in.text(256);
    state.scan_code_next = in.flag();
    state.bells_since_snapshot = in.dword();
    state.terminal_attribute = int16_t(in.word());
    if (state.terminal_attribute < -1 || state.terminal_attribute > 0xFF) {
        in.fail("the terminal's attribute is out of range");
    }
}

bool finish(Reader& in, std::string& error) {
    if (in.ok() && !in.at_end()) {
        in.fail("it has bytes after its end");
    }
    if (!in.ok()) {
        error = in.error();
        return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> encode_request(const SystemState& state, const ExecRequest& request) {
    Writer out;
    write_header(out, Kind::REQUEST);
    write_system(out, state);
    out.text(request.program_path);
    out.bytes(request.environment);
    out.bytes(request.command_tail);
    for (uint8_t b : request.fcb1) {
        out.byte(b);
    }
    for (uint8_t b : request.fcb2) {
        out.byte(b);
    }
    return out.take();
}

std::vector<uint8_t> encode_outcome(const SystemState& state, const ExecOutcome& outcome) {
    Writer out;
    write_header(out, Kind::OUTCOME);
    write_system(out, state);
    out.byte(outcome.return_code);
    out.byte(outcome.termination_type);
    return out.take();
}

bool decode_request(const std::vector<uint8_t>& bytes, SystemState& state, ExecRequest& request,
                    std::string& error) {
    Reader in(bytes);
    SystemState decoded_state;
    ExecRequest decoded;
    if (read_header(in, Kind::REQUEST)) {
        read_system(in, decoded_state);
        decoded.program_path = in.text(PROGRAM_PATH_MAX);
        decoded.environment = in.bytes(ENVIRONMENT_MAX_BYTES);
        decoded.command_tail = in.bytes(TAIL_MAX_BYTES);
        in.fixed(decoded.fcb1.data(), decoded.fcb1.size());
        in.fixed(decoded.fcb2.data(), decoded.fcb2.size());
        if (in.ok() && !environment_is_valid(decoded.environment)) {
            in.fail("its environment is not ended by an empty entry");
        }
        if (in.ok() && decoded.command_tail.size() < 2) {
            in.fail("its command tail is too short");
        }
    }
    if (!finish(in, error)) {
        return false;
    }
    state = std::move(decoded_state);
    request = std::move(decoded);
    return true;
}

bool decode_outcome(const std::vector<uint8_t>& bytes, SystemState& state, ExecOutcome& outcome,
                    std::string& error) {
    Reader in(bytes);
    SystemState decoded_state;
    ExecOutcome decoded;
    if (read_header(in, Kind::OUTCOME)) {
        read_system(in, decoded_state);
        decoded.return_code = in.byte();
        decoded.termination_type = in.byte();
        if (in.ok() && decoded.termination_type > 3) {
            in.fail("its termination type is out of range");
        }
    }
    if (!finish(in, error)) {
        return false;
    }
    state = std::move(decoded_state);
    outcome = decoded;
    return true;
}

bool peek_kind(const std::vector<uint8_t>& bytes, Kind& kind) {
    if (bytes.size() < sizeof MAGIC + 3 || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0) {
        return false;
    }
    kind = Kind(bytes[sizeof MAGIC + 2]);
    return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = temporary + ": " + (n < 0 ? std::strerror(errno) : "short write");
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        done += size_t(n);
    }
    if (::close(fd) != 0) {
        error = temporary + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        if (bytes.size() + size_t(n) > MAX_FILE_BYTES) {
            error = path + ": the file is too large to be a machine state";
            ::close(fd);
            return false;
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

}  // namespace host::state_file
