/*
 * Draws a one-line text bar on standard error and rewrites it in place with a carriage return, but
 * only when standard error is a terminal. Update skips redraws that come too soon after the last
 * one. Finish draws the full bar and ends the line, and the destructor ends a line that was left
 * open.
 */
#include "tools/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace tarn::tool {
namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

TProgressBar::TProgressBar(std::int64_t total, std::string label)
    : total_(std::max<std::int64_t>(total, 1)),
      label_(std::move(label)),
      shown_(isatty(STDERR_FILENO) != 0) {}

TProgressBar::~TProgressBar() {
  if (drawn_ && !finished_) std::cerr << '\n' << std::flush;
}

void TProgressBar::Draw(std::int64_t done, std::int64_t count, std::string_view unit) {
  const std::int64_t clamped = std::clamp<std::int64_t>(done, 0, total_);
  // For total 200 and done 50, filled is 50*30/200 = 7 and percent is 25.
  const int filled = static_cast<int>(clamped * kBarWidth / total_);
  const int percent = static_cast<int>(clamped * 100 / total_);
  std::cerr << '\r' << label_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
            << std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') << "] " << percent
            << "% " << count << ' ' << unit << std::flush;
  drawn_ = true;
  last_ = std::chrono::steady_clock::now();
}

void TProgressBar::Update(std::int64_t done, std::int64_t count, std::string_view unit) {
  if (!shown_) return;
  // The first call always draws, because drawn_ is still false.
  if (drawn_ && std::chrono::steady_clock::now() - last_ < kRedrawInterval) return;
  Draw(done, count, unit);
}

void TProgressBar::Finish(std::int64_t count, std::string_view unit) {
  if (!shown_) return;
  Draw(total_, count, unit);
  std::cerr << '\n' << std::flush;
  finished_ = true;
}

}  // namespace tarn::tool
