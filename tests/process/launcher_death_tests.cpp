// dosrun killed while a program three deep changes a directory again and
// again, one kind of change at a time (PROBE churn): once dosrun has been
// reaped, at most the one change already past its check may still land,
// whatever the kind: a rename, a delete, a directory made or removed, a
// file's stamp, a file extended by a write of nothing, a temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>

#include "tests/harness/host_files.h"
#include "tests/harness/host_process.h"
#include "tests/harness/settings.h"
#include "tests/process/probe_drive.h"

namespace fs = std::filesystem;

namespace {

// How far the churn has got, by what the directory shows.
using Progress = std::function<long(const fs::path&)>;

long count_starting(const fs::path& directory, char letter) {
    long count = 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
        count += entry.path().filename().string()[0] == letter ? 1 : 0;
    }
    return count;
}

std::string numbered(char letter, long number) {
    char name[24];  // room for any long, though the names have 7 digits
    std::snprintf(name, sizeof name, "%c%07ld", letter, number);
    return name;
}

long renamed_to(const fs::path& directory) {
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name[0] == 'R') {
            return std::stol(name.substr(1));
        }
    }
    return -1;
}

// The step of the churn's stamp: two seconds from 1990-01-01 00:00:00 in
// each day, a year a day.
long stamp_step(const fs::path& directory) {
    struct stat status {};
    if (::stat((directory / "S0000000").c_str(), &status) != 0) {
        return -1;
    }
    std::tm local{};
    localtime_r(&status.st_mtime, &local);
    if (local.tm_year + 1900 >= 2020) {
        return -1;  // just made: no stamp given yet
    }
    return long(local.tm_year + 1900 - 1990) * 43200 +
           (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 2;
}

long size_of(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? -1 : long(size);
}

struct Churn {
    const char* kind;
    char pool;       // the letter of the files ('F') or directories ('D') made first, or 0
    long pool_size;  // enough that a run seldom ends before the kill, few enough
                     // that each removal stays quick
    Progress progress;
};

void PrintTo(const Churn& churn, std::ostream* out) {
    *out << churn.kind;
}

const Churn CHURNS[] = {
    {"rename", 0, 0, renamed_to},
    {"delete", 'F', 1500, [](const fs::path& d) { return 1500 - count_starting(d, 'F'); }},
    {"rmdir", 'D', 300, [](const fs::path& d) { return 300 - count_starting(d, 'D'); }},
    {"mkdir", 0, 0, [](const fs::path& d) { return count_starting(d, 'M'); }},
    {"stamp", 0, 0, stamp_step},
    {"extend", 0, 0, [](const fs::path& d) { return size_of(d / "E0000000"); }},
    {"temp", 0, 0,
     [](const fs::path& d) {
         return long(std::distance(fs::directory_iterator(d), fs::directory_iterator()));
     }},
};

class LauncherDeath : public process_test::ProbeDriveTest,
                      public ::testing::WithParamInterface<Churn> {
  protected:
    // dosrun on drive A:, its standard input a pipe that never delivers.
    harness::Command silent_dosrun(const std::vector<std::string>& arguments) const {
        std::vector<std::string> words = {"--drive", "A=" + drive_a_.string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        harness::Command command = harness::dosrun_command(words);
        command.keyboard = harness::Keyboard::SILENT_PIPE;
        command.environment = {"TMPDIR=" + temporary_dir_.string()};
        command.base = harness::Environment::EMPTY;
        return command;
    }

    const fs::path temporary_dir_ = root_ / "tmp";
    const fs::path work_ = drive_a_ / "W";
};

TEST_P(LauncherDeath, NothingChangesOnceDosrunIsReaped) {
    const Churn& churn = GetParam();
    fs::create_directories(temporary_dir_);
    const int runs = harness::positive_setting("KIT_KILL_RUNS", 15);
    int changed_after = 0;
    int judged_runs = 0;
    int in_flight = 0;  // runs in which the one change under way landed after
    long most_after = 0;
    for (int run = 0; run < runs; ++run) {
        fs::remove_all(work_);
        fs::create_directories(work_);
        for (long i = 0; i < churn.pool_size; ++i) {
            const fs::path made = work_ / numbered(churn.pool, i);
            if (churn.pool == 'D') {
                fs::create_directory(made);
            } else {
                harness::write_host_file(made, "");
            }
        }
        const long start = churn.progress(work_);
        harness::Process dosrun(silent_dosrun(
            {"A:PROBE", "run", "PROBE.COM", "run", "PROBE.COM", "churn", churn.kind, "A:\\W"}));
        ASSERT_GT(dosrun.pid(), 0);
        // Under way: a few changes seen.
        for (int i = 0; i < 20000 && churn.progress(work_) < start + 20; ++i) {
            ::usleep(100);
        }
        ASSERT_GE(churn.progress(work_), start + 20) << "the churn never got going";
        const pid_t program = harness::first_child_of(dosrun.pid());
        const pid_t child = program > 0 ? harness::first_child_of(program) : -1;
        const pid_t grandchild = child > 0 ? harness::first_child_of(child) : -1;
        ::kill(dosrun.pid(), SIGKILL);
        ASSERT_EQ(dosrun.wait().signal, SIGKILL);
        const long reaped = churn.progress(work_);
        ::usleep(50000);
        const long after = churn.progress(work_) - reaped;
        // A churn that ran out before the kill (a loaded machine) shows
        // nothing either way.
        const bool judged = churn.pool == 0 || reaped < churn.pool_size;
        judged_runs += judged ? 1 : 0;
        changed_after += judged && after > 1 ? 1 : 0;
        in_flight += judged && after == 1 ? 1 : 0;
        most_after = judged ? std::max(most_after, after) : most_after;
        for (const pid_t left : {program, child, grandchild}) {
            if (left > 0) {
                ::kill(left, SIGKILL);  // should the test fail, nothing is left running
            }
        }
    }
    std::printf("killed dosrun, %s: %d of %d runs went on changing (at most %ld changes), "
                "%d had one change land after\n",
                churn.kind, changed_after, judged_runs, most_after, in_flight);
    EXPECT_EQ(changed_after, 0) << "of " << judged_runs << " runs, changed after dosrun was reaped";
    EXPECT_GE(judged_runs, runs / 2) << "the churn ran out before the kill in most runs";
}

INSTANTIATE_TEST_SUITE_P(Churns, LauncherDeath, ::testing::ValuesIn(CHURNS),
                         [](const ::testing::TestParamInfo<Churn>& info) {
                             return std::string(info.param.kind);
                         });

}  // namespace
