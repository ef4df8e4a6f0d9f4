// Loads a path twice through a module loader and expects both to fail with the same message:
// a failed load is not remembered, so the second one goes through every step again.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace korvel::testing {

// The message of the failure, or empty (with a test failure) when a load succeeded.
template <class Load>
std::string load_failure(Load load, const std::filesystem::path& path) {
  auto first = load(path);
  EXPECT_FALSE(first.ok()) << path;
  if (first.ok()) return {};
  auto second = load(path);
  EXPECT_FALSE(second.ok()) << path;
  if (second.ok()) return {};
  EXPECT_EQ(first.message(), second.message());
  return first.message();
}

}  // namespace korvel::testing
