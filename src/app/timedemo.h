// The timedemo: the whole show on the fixed 60-step clock as fast as the machine draws, timed frame
// by frame, then one table row per stretch of the timeline in which the same renders are active.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// One row of the table: a stretch [from, to) of music positions with a constant set of renders.
struct TimedemoRange {
    int from, to;
    std::string renders;  // the active renders' names joined by '+', or "-" when none is
};

// The stretches of the timeline between position 0 and `end`, in order.
std::vector<TimedemoRange> TimedemoRanges(int end);

// One timed frame: the position it was drawn at, its wall and CPU time (all threads) in ms.
struct TimedemoFrame {
    int position;
    double wallMs, cpuMs;
};

// Writes the table for the frames over the ranges and the closing summary line.
void TimedemoReport(const std::vector<TimedemoRange>& ranges, const std::vector<TimedemoFrame>& frames,
                    std::FILE* out);

// Times every frame presented from now on (the loading bar's frames are counted apart) and prints
// the report to stdout when the process exits; `end` is where the run stops.
void TimedemoStart(int end);
// The present hook's part: called at every platform event.
void TimedemoOnEvent(const char* event);
