// Small helpers shared by the file-layer tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "engine/lib/engine_error.h"
#include "engine/lib/file_handler.h"

namespace tarn::test {

// The code of the engine error `action` raises; TARN_NONE when it raises
// nothing.
inline TErrorCode RaisedCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e.ErrorCode();
  }
  return TARN_NONE;
}

// The engine error `action` raises (fails the test when there is none).
inline ETarnEngineError Raised(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETarnEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "no engine error raised";
  return ETarnEngineError(TARN_NONE, {}, 0, 0);
}

inline void WriteText(TFileHandler& handler, const std::string& text) {
  handler.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size()));
}

// Reads up to `count` bytes at the current position (short reads allowed).
inline std::string ReadText(TFileHandler& handler, std::int32_t count) {
  std::string text(static_cast<std::size_t>(count), '\0');
  text.resize(static_cast<std::size_t>(handler.ReadBuffer(text.data(), count, true)));
  return text;
}

inline bool OnDisk(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace tarn::test
