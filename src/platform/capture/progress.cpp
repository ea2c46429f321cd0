/*
 * Keeps the last figures of a long run and turns them into one status line on the output stream,
 * throttled by time on a terminal and by tenths of the run in a log. Update stores the figures and
 * decides whether to draw now; Finish draws the closing line. Both stay silent while quiet is set
 * or before the start delay has passed, and both go through Print, which builds the text with
 * Format.
 */
#include "platform/capture/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kRedrawSeconds = 0.1;  // a terminal line is redrawn at most this often

// 75 s as "1:15", an hour and more as "1:02:03".
std::string Clock(double seconds) {
    // Negative time shows as 0:00, and rounding happens before the split, so 3725.4 s gives
    // 1:02:05.
    long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

}  // namespace

ProgressLine::ProgressLine(std::string program, std::string unit, bool quiet, double delaySeconds, std::FILE* out)
    : program_(std::move(program)),
      unit_(std::move(unit)),
      quiet_(quiet),
      delay_(delaySeconds),
      out_(out),
      terminal_(isatty(fileno(out)) == 1),
      start_(std::chrono::steady_clock::now()) {}

double ProgressLine::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string ProgressLine::Format(const std::string& where, double done, double rate, const std::string& unit,
                                 double spentSeconds) {
    done = std::clamp(done, 0.0, 1.0);
    // Time left assumes the same pace for the rest of the run: 30 s spent at 25% done gives 30 ×
    // 0.75 / 0.25 = 90 s, shown as 1:30. At 0% no estimate exists, and the guard avoids dividing
    // by zero.
    std::string left = done > 0.0 ? Clock(spentSeconds * (1.0 - done) / done) : "-:--";
    char text[160];
    std::snprintf(text, sizeof text, "%s  %5.1f%%  %.1f %s  %s spent  %s left", where.c_str(), done * 100.0, rate,
                  unit.c_str(), Clock(spentSeconds).c_str(), left.c_str());
    return text;
}

void ProgressLine::Print(bool inPlace) {
    double spent = Seconds();
    double rate = spent > 0.0 ? output_ / spent : 0.0;
    std::string line = Format(where_, done_, rate, unit_, spent);
    if (inPlace) {
        // \r returns to the start of the line and \x1b[K erases whatever a longer earlier line
        // left after the new text.
        std::fprintf(out_, "\r%s: %s\x1b[K", program_.c_str(), line.c_str());
    } else {
        std::fprintf(out_, "%s: %s\n", program_.c_str(), line.c_str());
    }
    std::fflush(out_);
}

void ProgressLine::Update(const std::string& where, double done, double output) {
    where_ = where;
    done_ = std::clamp(done, 0.0, 1.0);
    output_ = output;
    if (quiet_) return;
    double spent = Seconds();
    if (spent < delay_) return;
    if (terminal_) {
        // A lastDrawn_ of -1 means nothing has been drawn yet, so the first call past the delay
        // always draws.
        if (lastDrawn_ >= 0.0 && spent - lastDrawn_ < kRedrawSeconds) return;
        lastDrawn_ = spent;
        Print(true);
    } else {
        // The 1e-9 keeps a share such as 0.3, whose product can come out just under 3, in the
        // tenth it reaches. A jump over several tenths prints one line only.
        int tenth = static_cast<int>(std::floor(done_ * 10.0 + 1e-9));
        if (tenth <= tenthShown_) return;
        tenthShown_ = tenth;
        Print(false);
    }
}

void ProgressLine::Finish(bool complete) {
    if (complete) done_ = 1.0;
    if (quiet_ || Seconds() < delay_) return;
    if (terminal_) {
        Print(true);
        std::fputc('\n', out_);
        std::fflush(out_);
    } else if (tenthShown_ < 10) {
        tenthShown_ = 10;
        Print(false);
    }
}
