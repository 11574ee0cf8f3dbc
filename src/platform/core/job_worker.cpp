/*
 * Runs a body on a named thread and turns exceptions that escape it into log lines; failures
 * JobWorker catches per job are worded here too.
 */
#include "platform/core/job_worker.h"

#include <pthread.h>

#include <system_error>

#include "platform/core/log.h"

namespace bailo {

bool WorkerThread::start(std::string name, std::function<void()> body) {
    // A body that has returned still counts as running until join() is called.
    if (thread_.joinable()) {
        log::error("Worker ", name, ": already running");
        return false;
    }
    name_ = std::move(name);
    try {
        // The thread logs from its own copy of the name, not from name_.
        thread_ = std::thread([label = name_, body = std::move(body)] {
            // The kernel keeps 15 characters and refuses longer names outright.
            pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
            try {
                if (body) body();
            } catch (const std::exception& e) {
                log::error("Worker ", label, ": stopped by an error: ", e.what());
            } catch (...) { log::error("Worker ", label, ": stopped by an error"); }
        });
    } catch (const std::system_error& e) {
        log::error("Worker ", name_, ": cannot start its thread: ", e.what());
        return false;
    }
    return true;
}

void WorkerThread::join() {
    // std::thread::join() throws when not joinable; the check lets join() be repeated.
    if (thread_.joinable()) thread_.join();
}

namespace detail {
void logJobFailure(const std::string& worker, const char* what) {
    // Null comes from JobWorker's catch (...), where no message is available.
    if (what)
        log::error("Worker ", worker, ": a job failed: ", what);
    else
        log::error("Worker ", worker, ": a job failed");
}
} // namespace detail

} // namespace bailo
