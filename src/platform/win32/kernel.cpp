// Win32 kernel stand-ins: process heap, performance counter (real or fixed-step), threads,
// Sleep and process exit.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/win32.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/threading.h>
#endif

// >>config
static PlatformConfig g_config;

void PlatformConfigure(const PlatformConfig& config) { g_config = config; }
void PlatformSetAudioMode(AudioMode audio) { g_config.audio = audio; }
const PlatformConfig& PlatformGetConfig() { return g_config; }

// >>clock
namespace {

// A thread sleeping on the virtual clock until wake; the advancing thread marks it woken (and counts
// it as running) before it waits for the clock threads to sleep again.
struct Sleeper {
    int64_t wake;
    bool woken;
};

struct VirtualClock {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t now = 0;        // counts since start
    int64_t frameBase = 0;  // time of frame 0 of the current frame run
    int64_t frames = 0;     // frames advanced since frameBase
    int running = 0;        // clock threads not sleeping on the virtual clock
    uint64_t generation = 0;
    std::vector<Sleeper*> sleepers;
};

VirtualClock g_clock;
thread_local bool t_onVirtualClock = false;  // this thread sleeps on the virtual clock
struct ThreadRecord {
    std::thread thread;
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
    bool onVirtualClock;
    bool firstSleepDone;  // guarded by the clock's mutex
};
thread_local ThreadRecord* t_record = nullptr;  // the running clock thread's record until it first sleeps
void (*g_listeners[2])(int64_t, int64_t) = {nullptr, nullptr};

const auto g_realStart = std::chrono::steady_clock::now();
int64_t g_realOffset = 0;  // added to the real clock once the fixed clock has handed over to it

}  // namespace

int64_t PlatformClockNow() {
    if (g_config.fixedClock) {
        std::lock_guard<std::mutex> lock(g_clock.mutex);
        return g_clock.now;
    }
    auto elapsed = std::chrono::steady_clock::now() - g_realStart;
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    return static_cast<int64_t>(static_cast<__int128>(ns) * kClockFrequency / 1000000000) + g_realOffset;
}

void PlatformLeaveFixedClock() {
    if (!g_config.fixedClock) return;
    int64_t fixedNow = PlatformClockNow();
    g_config.fixedClock = false;
    g_realOffset = 0;
    g_realOffset = fixedNow - PlatformClockNow();
}

void PlatformClockSetListener(ClockListenerSlot slot, void (*listener)(int64_t, int64_t)) {
    g_listeners[static_cast<int>(slot)] = listener;
}

static void AdvanceTo(std::unique_lock<std::mutex>& lock, int64_t target) {
    int64_t from = g_clock.now;
    if (target <= from) return;
    g_clock.now = target;
    // Listeners see the interval while every clock thread is asleep.
    lock.unlock();
    for (auto* listener : g_listeners)
        if (listener) listener(from, target);
    lock.lock();
    // Wake the sleepers whose time has come and wait until they all sleep again or end. They count
    // as running from here on, so the wait below cannot end before they have run.
    for (Sleeper* sleeper : g_clock.sleepers)
        if (!sleeper->woken && sleeper->wake <= g_clock.now) {
            sleeper->woken = true;
            g_clock.running++;
        }
    g_clock.generation++;
    g_clock.changed.notify_all();
    g_clock.changed.wait(lock, [] { return g_clock.running == 0; });
}

void PlatformClockAdvanceFrame() {
    if (!g_config.fixedClock) return;
    std::unique_lock<std::mutex> lock(g_clock.mutex);
    g_clock.frames++;
    int fps = g_config.fps > 0 ? g_config.fps : 60;
    AdvanceTo(lock, g_clock.frameBase + g_clock.frames * kClockFrequency / fps);
}

void PlatformClockAdvance(int64_t counts) {
    if (!g_config.fixedClock) return;
    std::unique_lock<std::mutex> lock(g_clock.mutex);
    AdvanceTo(lock, g_clock.now + counts);
    g_clock.frameBase = g_clock.now;
    g_clock.frames = 0;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    count->QuadPart = PlatformClockNow();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    frequency->QuadPart = kClockFrequency;
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    if (!g_config.fixedClock) {
#ifdef __EMSCRIPTEN__
        // The browser's main thread must not block: it returns to the page while it waits.
        if (emscripten_is_main_browser_thread()) {
            emscripten_sleep(milliseconds);
            return;
        }
#endif
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    int64_t counts = static_cast<int64_t>(milliseconds) * kClockFrequency / 1000;
    if (counts < 1) counts = 1;
    if (!t_onVirtualClock) {
        // The main thread's time passes on the virtual clock, waking the clock threads it waits for.
        PlatformClockAdvance(counts);
        return;
    }
    std::unique_lock<std::mutex> lock(g_clock.mutex);
    if (t_record) {
        t_record->firstSleepDone = true;  // the creator may go on (notified below)
        t_record = nullptr;
    }
    Sleeper sleeper{g_clock.now + counts, false};
    g_clock.sleepers.push_back(&sleeper);
    g_clock.running--;
    g_clock.changed.notify_all();
    g_clock.changed.wait(lock, [&sleeper] { return sleeper.woken; });  // counted as running by the waker
    std::erase(g_clock.sleepers, &sleeper);
}

// >>heap
static int g_heapToken;

HANDLE GetProcessHeap() { return &g_heapToken; }

LPVOID HeapAlloc(HANDLE, DWORD flags, size_t bytes) {
    void* block = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (!block) {
        std::fprintf(stderr, "quorvex: out of memory (%zu bytes)\n", bytes);
        std::abort();
    }
    return block;
}

BOOL HeapFree(HANDLE, DWORD, LPVOID block) {
    std::free(block);
    return TRUE;
}

// >>module
static int g_moduleToken;
HMODULE GetModuleHandleA(LPCSTR) { return reinterpret_cast<HMODULE>(&g_moduleToken); }

// >>threads

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD, DWORD* threadId) {
    auto* record = new ThreadRecord{{}, start, parameter, g_config.fixedClock, false};
    if (record->onVirtualClock) {
        std::lock_guard<std::mutex> lock(g_clock.mutex);
        g_clock.running++;
    }
    bool onVirtualClock = record->onVirtualClock;
    record->thread = std::thread([record, start, parameter, onVirtualClock] {
        t_onVirtualClock = onVirtualClock;
        t_record = onVirtualClock ? record : nullptr;
        start(parameter);
        if (onVirtualClock) {
            std::lock_guard<std::mutex> lock(g_clock.mutex);
            if (t_record) t_record->firstSleepDone = true;
            g_clock.running--;
            g_clock.changed.notify_all();
        }
    });
    record->thread.detach();
    if (onVirtualClock) {
        // The new thread runs until it first sleeps (or ends) before the creator goes on, so that what
        // it does in that first stretch does not depend on when the clock next advances.
        std::unique_lock<std::mutex> lock(g_clock.mutex);
        g_clock.changed.wait(lock, [record] { return record->firstSleepDone; });
    }
    if (threadId) *threadId = 1;
    return record;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    // Raising a thread above normal needs real-time privileges that a desktop user rarely has;
    // the streaming thread keeps up at normal priority, so a refusal is not reported.
    (void)thread;
    (void)priority;
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    delete static_cast<ThreadRecord*>(handle);
    return TRUE;
}

// >>exit
static std::vector<void (*)()> g_atExit;
static void (*g_exitHook)(UINT) = nullptr;

void PlatformAtExit(void (*fn)()) { g_atExit.push_back(fn); }
void PlatformSetExitHook(void (*hook)(UINT)) { g_exitHook = hook; }

void ExitProcess(UINT exitCode) {
    while (!g_atExit.empty()) {
        auto fn = g_atExit.back();
        g_atExit.pop_back();
        fn();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (g_exitHook) {
        g_exitHook(exitCode);
        std::abort();  // a hook must not return
    }
    std::exit(static_cast<int>(exitCode));
}
