/*
 * Accumulates seconds and start counts either in the object or in the static totals, with mShared
 * choosing the place in each method. The start time belongs to the object even when the totals are
 * shared.
 */
#include "foundation/timer.h"

#include "foundation/system_log.h"

double Timer::m_GlobalTimer = 0.0;
std::int32_t Timer::m_GlobalTimingCount = 0;

void Timer::ClearTimer() {
  if (mShared) {
    m_GlobalTimer = 0.0;
    m_GlobalTimingCount = 0;
  } else {
    mDuration = 0.0;
    mCount = 0;
  }
}

void Timer::StartTimer() {
  ++(mShared ? m_GlobalTimingCount : mCount);
  // A second start before a stop drops the open interval but still counts.
  mStartTime = std::chrono::steady_clock::now();
}

void Timer::StopTimer() {
  if (!mStartTime) return;
  // The start time stays set, so stops 2 s and 3 s after one start add 5 s in total.
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - *mStartTime;
  (mShared ? m_GlobalTimer : mDuration) += elapsed.count();
}

std::int32_t Timer::GetTimingCount() const { return mShared ? m_GlobalTimingCount : mCount; }

double Timer::GetDuration() const { return mShared ? m_GlobalTimer : mDuration; }

void Timer::LogDuration(std::string const& label) const {
  SystemLog("%s: %f: seconds", label.c_str(), GetDuration());
}

void Timer::LogDurationWithCount(std::string const& label) const {
  SystemLog("%s: %f seconds for %d calls to the timer", label.c_str(), GetDuration(),
            static_cast<int>(GetTimingCount()));
}
