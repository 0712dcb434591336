// A progress bar on standard error for long commands (import), drawn only
// when standard error is a terminal: nothing at all when it is piped or
// redirected, so logs and scripts see only the final message.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tarn::tool {

class TProgressBar {
 public:
  // `total` units make 100 %; `label` precedes the bar ("importing").
  TProgressBar(std::int64_t total, std::string label);
  // Ends the line of the bar when one was drawn.
  ~TProgressBar();
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  bool Shown() const noexcept { return shown_; }
  // `done` units of the total; `count` is shown beside the bar ("1200
  // records"). Redraws at most ten times a second.
  void Update(std::int64_t done, std::int64_t count, std::string_view unit);
  // Draws 100 % and ends the line.
  void Finish(std::int64_t count, std::string_view unit);

 private:
  void Draw(std::int64_t done, std::int64_t count, std::string_view unit);

  std::int64_t total_;
  std::string label_;
  bool shown_;
  bool drawn_ = false;
  bool finished_ = false;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace tarn::tool
