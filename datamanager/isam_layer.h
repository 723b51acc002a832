// The engine's ISAM-layer calls that a server state makes: start the layer
// of the current instance, close its files, and its lock span.
//
// The calls in force are the engine's ISAM start with the sizes the data
// manager always gives (6 index buffers, 247 files, nodes of 16 sectors, 6
// data buffers, profile 0), its end, which closes every file, and its lock span.
#pragma once

#include <cstdint>

// Engine answer of the ISAM start that the data manager reports as its own code.
inline constexpr int kIxStartRefused = 133;

// Modes of the engine's ISAM lock span.
inline constexpr std::int16_t kLockSpanEnd = 0;       // free every lock and end the span
inline constexpr std::int16_t kLockSpanRelease = 1;   // free the locks so far, stay in the span
inline constexpr std::int16_t kLockSpanStart = 2;

struct DMIsamLayer {
  // Starts the current instance's ISAM layer; 0 or an engine error.
  int (*start)(const char* serverText);
  // Closes every file of the current instance's ISAM layer.
  void (*close)();
  // The current instance's lock span in one of the modes above; 0 or an engine error.
  int (*lock)(std::int16_t mode);
};

// The calls in force.
const DMIsamLayer& dmIsamLayer();

// Puts other calls in force (tests that count or fail them) and answers the
// previous ones; a null entry keeps the one in force.
DMIsamLayer dmSetIsamLayer(const DMIsamLayer& calls);
