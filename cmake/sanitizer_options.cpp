// Linked into every host executable of a sanitizer build. A program of the
// virtual DOS starts with a host environment of the kit's own making, so
// ASAN_OPTIONS and UBSAN_OPTIONS never reach it; the options it needs are
// therefore built in: each process writes its reports into one folder of the
// build (one file per process), where the test run looks for them, whatever
// became of the process's standard error.
extern "C" const char* __asan_default_options() {
    return "log_path=" KIT_SANITIZER_REPORTS ":print_summary=1";
}

extern "C" const char* __ubsan_default_options() {
    return "log_path=" KIT_SANITIZER_REPORTS ":print_stacktrace=1";
}
