// The observer that may take the place of starting processes.
#include "platform/host/exec_observer.h"

#include <utility>

namespace host {
namespace {

// Empty unless a test machine has put one in place.
ExecObserver g_observer;

}  // namespace

void set_exec_observer(ExecObserver observer) {
    g_observer = std::move(observer);
}

const ExecObserver& exec_observer() {
    return g_observer;
}

}  // namespace host
