// The live status line on a terminal's standard error, redrawn in place a few times a
// second; silent when standard error is not a terminal or with -q.
#pragma once

#include <chrono>
#include <string>

class StatusLine {
  public:
    explicit StatusLine(bool quiet);
    ~StatusLine();

    bool enabled() const { return enabled_; }

    // Whether it is time to redraw (a tenth of a second since the last time).
    bool due() const;

    // Redraws the line with text.
    void show(const std::string& text);

    // Erases the line, so a summary or message starts on a clean line.
    void clear();

  private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};
