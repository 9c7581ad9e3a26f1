// Encoding and decoding of the state file.
#include "platform/host/state_file.h"

#include <array>
#include <cerrno>
#include <concepts>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

#include "platform/host/exec_records.h"
#include "platform/host/far_memory.h"
#include "platform/host/system_state.h"
#include "platform/services.h"

namespace host::state_file {
namespace {

constexpr char MAGIC[8] = {'T', 'M', 'D', 'O', 'S', 'S', 'T', 'F'};

// Generous bounds for texts that have no limit of their own in DOS terms:
// host paths and the print command's words.
constexpr size_t MAX_TEXT_BYTES = 64 * 1024;
constexpr size_t MAX_PENDING_KEYS = 1u << 20;
constexpr size_t MAX_COMMAND_WORDS = 256;
// A DOS current directory never reaches 64 characters.
constexpr size_t MAX_CURRENT_DIRECTORY_BYTES = 128;
// More disks than anyone changes between by hand.
constexpr uint32_t MAX_DISKS_IN_A_DRIVE = 64;
// A terminfo name is short; a long one is a damaged file.
constexpr size_t MAX_TERMINAL_TYPE_BYTES = 256;

// Writes each field as transfer hands it over; the bounds are the reader's.
class Writer {
  public:
    void flag(bool value) { put(value ? 1 : 0); }
    template <class Number>
    void number(Number value) {
        using Bits = std::make_unsigned_t<Number>;
        const Bits bits = Bits(value);
        for (size_t i = 0; i < sizeof(Number); ++i) {
            put(uint8_t(bits >> (8 * i)));
        }
    }
    template <class Bytes>
    void run(const Bytes& value, size_t /*limit*/) {
        number(uint32_t(value.size()));
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }
    template <size_t N>
    void fixed(const std::array<uint8_t, N>& value) {
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }
    void words(const std::vector<std::string>& value, size_t /*word_limit*/,
               size_t /*text_limit*/) {
        number(uint32_t(value.size()));
        for (const std::string& word : value) {
            run(word, 0);
        }
    }
    void check(bool /*holds*/, const char* /*reason*/) {}
    std::vector<uint8_t> take() { return std::move(bytes_); }

  private:
    void put(uint8_t value) { bytes_.push_back(value); }
    std::vector<uint8_t> bytes_;
};

// Reads each field as transfer asks for it; every read checks what remains
// and the field's bound, and the first failure sticks with its reason.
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

    void flag(bool& value) {
        const uint8_t byte = get();
        if (byte > 1) {
            fail("a yes/no field holds another value");
        }
        value = byte == 1;
    }
    template <class Number>
    void number(Number& value) {
        using Bits = std::make_unsigned_t<Number>;
        Bits bits = 0;
        for (size_t i = 0; i < sizeof(Number); ++i) {
            bits = Bits(bits | Bits(Bits(get()) << (8 * i)));
        }
        value = Number(bits);
    }
    // A length-prefixed run of bytes of at most limit, as a text or a byte
    // string.
    template <class Bytes>
    void run(Bytes& value, size_t limit) {
        uint32_t length = 0;
        number(length);
        value.clear();
        if (!ok()) {
            return;
        }
        if (length > limit) {
            fail("a field is longer than allowed");
            return;
        }
        if (length > bytes_.size() - position_) {
            fail("the file ends early");
            return;
        }
        const auto* start = bytes_.data() + position_;
        value.assign(start, start + length);
        position_ += length;
    }
    template <size_t N>
    void fixed(std::array<uint8_t, N>& value) {
        for (uint8_t& byte : value) {
            byte = get();
        }
    }
    void words(std::vector<std::string>& value, size_t word_limit, size_t text_limit) {
        uint32_t count = 0;
        number(count);
        value.clear();
        if (count > word_limit) {
            fail("the print command has too many words");
        }
        for (uint32_t i = 0; ok() && i < count; ++i) {
            run(value.emplace_back(), text_limit);
        }
    }
    void check(bool holds, const char* reason) {
        if (ok() && !holds) {
            fail(reason);
        }
    }

  private:
    uint8_t get() {
        if (!ok() || position_ >= bytes_.size()) {
            fail("the file ends early");
            return 0;
        }
        return bytes_[position_++];
    }

    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
    std::string error_;
};

// A record of type T, const when it is being written.
template <class Record, class T>
concept Of = std::same_as<std::remove_const_t<Record>, T>;

// The fields of each record, in the file's order, through a Writer or a
// Reader: one list serves both directions. Each names every field of its
// record in a structured binding, so that a field added to a record and
// given no place here does not compile.

template <class Io, Of<ScreenState> Screen>
void transfer(Io& io, Screen& screen) {
    auto& [cells, cursor_row, cursor_column, video_mode] = screen;
    for (auto& row : cells) {
        for (auto& cell : row) {
            auto& [character, attribute] = cell;
            io.number(character);
            io.number(attribute);
        }
    }
    io.number(cursor_row);
    io.number(cursor_column);
    io.number(video_mode);
}

template <class Io, Of<SystemState> State>
void transfer(Io& io, State& state) {
    auto& [drives, current_drive, screen, terminal_shows, pending_keys, scan_code_next,
           keyboard_input_ended, screens_taken, bells_since_snapshot, terminal_view,
           terminal_attribute, drives_held_by_parents] = state;
    for (auto& drive : drives) {
        auto& [mounted, disks, disk_in_drive, current_directory] = drive;
        io.flag(mounted);
        uint32_t count = uint32_t(disks.size());
        io.number(count);
        io.check(count <= MAX_DISKS_IN_A_DRIVE, "a drive has too many disks");
        io.check(count > 0 || !mounted, "a mounted drive has no disk");
        if constexpr (!std::is_const_v<std::remove_reference_t<decltype(disks)>>) {
            if (io.ok()) {
                disks.resize(count);
            }
        }
        for (auto& disk : disks) {
            auto& [host_path, fd] = disk;
            io.run(host_path, MAX_TEXT_BYTES);
            io.number(fd);
            io.check(fd >= -1, "a disk's descriptor is out of range");
        }
        io.number(disk_in_drive);
        io.check(disk_in_drive < count || count == 0, "the disk in a drive is out of range");
        io.run(current_directory, MAX_CURRENT_DIRECTORY_BYTES);
    }
    io.number(current_drive);
    io.check(current_drive < DRIVE_COUNT, "the current drive is out of range");
    transfer(io, screen);
    transfer(io, terminal_shows);
    io.run(pending_keys, MAX_PENDING_KEYS);
    io.flag(scan_code_next);
    io.flag(keyboard_input_ended);
    io.number(screens_taken);
    io.number(bells_since_snapshot);
    io.number(drives_held_by_parents);
    io.check(drives_held_by_parents < (1u << DRIVE_COUNT), "a held drive is out of range");
    auto& [view_rows, view_columns, view_top] = terminal_view;
    io.number(view_rows);
    io.number(view_columns);
    io.number(view_top);
    io.check(view_top < SCREEN_ROWS, "the terminal's window is out of range");
    // Last of the machine state, where a damaged file's test finds it.
    io.number(terminal_attribute);
    io.check(terminal_attribute >= -1 && terminal_attribute <= 0xFF,
             "the terminal's attribute is out of range");
}

template <class Io, Of<LauncherSettings> Settings>
void transfer(Io& io, Settings& settings) {
    auto& [printer, screens_directory, terminal_active, terminal_type] = settings;
    auto& [file, command] = printer;
    io.run(file, MAX_TEXT_BYTES);
    io.words(command, MAX_COMMAND_WORDS, MAX_TEXT_BYTES);
    io.run(screens_directory, MAX_TEXT_BYTES);
    io.flag(terminal_active);
    io.run(terminal_type, MAX_TERMINAL_TYPE_BYTES);
}

template <class Io, Of<ExecRequest> Request>
void transfer(Io& io, Request& request) {
    auto& [program_path, environment, command_tail, fcb1, fcb2, files] = request;
    io.run(program_path, PROGRAM_PATH_MAX);
    io.run(environment, ENVIRONMENT_MAX_BYTES);
    io.run(command_tail, TAIL_MAX_BYTES);
    io.fixed(fcb1);
    io.fixed(fcb2);
    uint32_t count = uint32_t(files.size());
    io.number(count);
    io.check(count <= HANDLE_COUNT - FIRST_INHERITED_HANDLE, "it hands on too many files");
    if constexpr (!std::is_const_v<std::remove_reference_t<decltype(files)>>) {
        if (io.ok()) {
            files.resize(count);
        }
    }
    uint32_t handles_seen = 0;
    for (auto& file : files) {
        auto& [handle, fd, access, position] = file;
        io.number(handle);
        io.number(fd);
        io.number(access);
        io.number(position);
        io.check(handle >= FIRST_INHERITED_HANDLE && handle < HANDLE_COUNT &&
                     (handles_seen & (1u << handle)) == 0,
                 "a file it hands on has a handle out of range");
        handles_seen |= 1u << (handle & 31);
        io.check(fd >= 0 && access <= services::OPEN_READ_WRITE,
                 "a file it hands on is out of range");
    }
    io.check(environment_is_valid(environment), "its environment is not ended by an empty entry");
    io.check(command_tail.size() >= 2, "its command tail is too short");
}

template <class Io, Of<ExecOutcome> Outcome>
void transfer(Io& io, Outcome& outcome) {
    auto& [return_code, termination_type] = outcome;
    io.number(return_code);
    io.number(termination_type);
    io.check(termination_type <= 3, "its termination type is out of range");
}

void write_header(Writer& out, Kind kind) {
    for (char c : MAGIC) {
        out.number(uint8_t(c));
    }
    out.number(VERSION);
    out.number(uint8_t(kind));
}

bool read_header(Reader& in, Kind expected) {
    for (char c : MAGIC) {
        uint8_t byte = 0;
        in.number(byte);
        if (byte != uint8_t(c)) {
            in.fail("it is not a machine state file");
            return false;
        }
    }
    uint16_t version = 0;
    in.number(version);
    if (version != VERSION) {
        in.fail("it was written by another version");
        return false;
    }
    uint8_t kind = 0;
    in.number(kind);
    if (kind != uint8_t(expected)) {
        in.fail("it holds another kind of record");
        return false;
    }
    return in.ok();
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

std::vector<uint8_t> encode_request(const LauncherSettings& settings, const SystemState& state,
                                    const ExecRequest& request) {
    Writer out;
    write_header(out, Kind::REQUEST);
    transfer(out, settings);
    transfer(out, state);
    transfer(out, request);
    return out.take();
}

std::vector<uint8_t> encode_outcome(const SystemState& state, const ExecOutcome& outcome) {
    Writer out;
    write_header(out, Kind::OUTCOME);
    transfer(out, state);
    transfer(out, outcome);
    return out.take();
}

bool decode_request(const std::vector<uint8_t>& bytes, LauncherSettings& settings,
                    SystemState& state, ExecRequest& request, std::string& error) {
    Reader in(bytes);
    LauncherSettings decoded_settings;
    SystemState decoded_state;
    ExecRequest decoded;
    if (read_header(in, Kind::REQUEST)) {
        transfer(in, decoded_settings);
        transfer(in, decoded_state);
        transfer(in, decoded);
    }
    if (!finish(in, error)) {
        return false;
    }
    settings = std::move(decoded_settings);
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
        transfer(in, decoded_state);
        transfer(in, decoded);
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
