// The status line's sink: texts for window 428 from any thread, and the client's timer 0 that
// clears the line to black every period (30 seconds) unless a report restarts it.
#pragma once

#include <QObject>
#include <QTimer>

#include "services/status.h"

class StatusPanel;

inline constexpr int kStatusClearPeriodMs = 30000;

class StatusLine : public QObject, public StatusSink {
    Q_OBJECT
  public:
    // Create on the GUI thread; the panel must outlive the sink.
    explicit StatusLine(StatusPanel* panel, QObject* parent = nullptr);

    void SetColourAndText(std::uint32_t rgb, const std::string& text) override;
    void PostText(const std::string& text) override;
    void RestartClearTimer() override;

    // Timer 0 (GUI thread).
    void StartTimer(int periodMs = kStatusClearPeriodMs);
    void StopTimer();
    bool TimerActive() const { return timer_.isActive(); }
    int Period() const { return timer_.interval(); }
    // On: each text the line is given is also a line "status: TEXT" on standard output (the
    // program's --verbose), so a terminal, or a script driving the program, can read it.
    void SetTrace(bool on) { trace_ = on; }

  private:
    void Clear();
    void Trace(const std::string& text) const;
    StatusPanel* panel_;
    QTimer timer_;
    bool trace_ = false;
};
