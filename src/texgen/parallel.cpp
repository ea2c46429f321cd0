// The texture generator's one helper thread.
#include "texgen/parallel.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// State shared by the caller and the helper thread. Every field is read and written under mutex.
struct Helper {
    std::mutex mutex;
    std::condition_variable wake, finished;
    const std::function<void()>* job = nullptr;  // set while a job is pending or running
    bool done = false;
};

thread_local bool t_isHelper = false;

// The function-local static builds the helper and starts its thread once, on the first call.
Helper& TheHelper() {
    // Never destroyed: the thread waits on it until the process ends.
    static Helper* helper = [] {
        Helper* h = new Helper;
        std::thread([h] {
            t_isHelper = true;
            std::unique_lock<std::mutex> lock(h->mutex);
            for (;;) {
                // done stays true after a job until the next call clears it, so a job still set in
                // job is not run a second time.
                h->wake.wait(lock, [h] { return h->job != nullptr && !h->done; });
                const std::function<void()>* job = h->job;
                // The lock is released while the job runs so that the caller can still take it.
                lock.unlock();
                (*job)();
                lock.lock();
                h->done = true;
                h->finished.notify_one();
            }
        }).detach();
        return h;
    }();
    return *helper;
}

}  // namespace

void RunWithHelper(const std::function<void()>& job, const std::function<void()>& own) {
    // On the helper itself, waiting for the helper would never return, so both parts run one after
    // the other.
    if (t_isHelper) {
        job();
        own();
        return;
    }
    Helper& h = TheHelper();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        // Only the address of the caller's job is stored. It stays valid because the caller does
        // not return until done is set.
        h.job = &job;
        h.done = false;
    }
    h.wake.notify_one();
    own();
    std::unique_lock<std::mutex> lock(h.mutex);
    h.finished.wait(lock, [&h] { return h.done; });
    h.job = nullptr;
}
