// A status line on stderr for long runs (captures, offline renders), as encoders show it: where the
// run is, the share done, output per second, time spent and time left. Redrawn in place when the
// stream is a terminal; otherwise one plain line at every tenth of the run, so logs stay short.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class ProgressLine {
  public:
    // program: the line's prefix; unit: what the rate counts ("fps"); quiet: print nothing;
    // delaySeconds: nothing is shown before the run has taken this long (short runs stay silent).
    ProgressLine(std::string program, std::string unit, bool quiet, double delaySeconds = 0.0,
                 std::FILE* out = stderr);
    // The run has reached `where` (shown as is), `done` of the way (0..1), with `output` units
    // made so far (frames, seconds of sound).
    void Update(const std::string& where, double done, double output);
    // The run is over: the last line is completed (a terminal's line ends; a log gets the final
    // figures unless its last line already showed the whole run). complete: the run reached its
    // end, so the share is shown as all of it.
    void Finish(bool complete);

    // The line for these figures (no prefix or line end); exposed for tests and other callers.
    static std::string Format(const std::string& where, double done, double rate, const std::string& unit,
                              double spentSeconds);

  private:
    double Seconds() const;
    void Print(bool inPlace);

    std::string program_;
    std::string unit_;
    bool quiet_;
    double delay_;
    std::FILE* out_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_;
    std::string where_;       // the last figures given
    double done_ = 0.0;
    double output_ = 0.0;
    int tenthShown_ = 0;      // plain lines: the last tenth printed
    double lastDrawn_ = -1.0; // terminal: when the line was last redrawn (seconds since start)
};
