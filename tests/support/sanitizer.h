// Whether the tests run under AddressSanitizer, for the figures it changes. gcc says so with
// __SANITIZE_ADDRESS__, clang with __has_feature.
#pragma once

namespace korvel::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// Under AddressSanitizer every byte written also makes up to an eighth of a byte of shadow
// memory resident (less where that shadow is resident already).
inline constexpr double kResidentPerByte = kAddressSanitizer ? 1.125 : 1.0;

}  // namespace korvel::testing
