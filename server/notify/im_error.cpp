/*
 * Builds system-failure records and renders error records as short text.
 */
#include "server/notify/im_error.h"

#include <cstdio>

IMError imMakeSystemError(std::int32_t function, std::int32_t native, int errno_value) {
  return IMError{kIMSystemError, function, native, static_cast<std::int16_t>(errno_value)};
}

std::array<char, 32> imConvertIMErrorToString(IMError const& error) {
  std::array<char, 32> text{};
  int const system_error = error.fErrorCode == kIMSystemError ? error.fNativeErrorCode : 0;
  // Three full-width numbers can pass 31 characters, so snprintf may cut the end. Code 9998, step
  // 1323, call 2 and errno 111 give "9998-1323-2-111".
  std::snprintf(text.data(), text.size(), "%d-%d-%d-%d", static_cast<int>(error.fErrorCode),
                static_cast<int>(error.fIMFunction), static_cast<int>(error.fNativeFunction),
                system_error);
  return text;
}
