// The editor tests open real windows: they use the display they are given.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#define KORVEL_NEEDS_DISPLAY()                                                                       \
  do {                                                                                             \
    const char* display = std::getenv("DISPLAY");                                                  \
    ASSERT_TRUE(display != nullptr && *display != '\0')                                            \
        << "this test opens windows and needs an X display: run it under xvfb-run (scripts/test does)"; \
  } while (false)
