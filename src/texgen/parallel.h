// Splits a loop over independent items between this thread and one helper thread. Every item is
// computed exactly as in a plain loop; only the order in which items finish changes, so callers
// use it only where no item reads what another writes.
#pragma once
#include <functional>

// Runs job on the helper thread (started on first use, kept for the life of the process) while
// the caller runs its own part; returns when both are done. A call from the helper itself runs
// the job inline.
void RunWithHelper(const std::function<void()>& job, const std::function<void()>& own);

// Calls work(begin, end) for [0, count / 2) on the helper thread and [count / 2, count) here.
template <class Work>
void SplitInTwo(int count, Work&& work) {
    int half = count / 2;
    if (count < 2) {
        work(0, count);
        return;
    }
    RunWithHelper([&] { work(0, half); }, [&] { work(half, count); });
}
