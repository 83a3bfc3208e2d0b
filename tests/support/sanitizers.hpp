// Whether this build runs under AddressSanitizer, as each compiler reports
// it: GCC defines __SANITIZE_ADDRESS__, Clang answers __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ODE_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ODE_TEST_UNDER_ASAN 1
#endif
#endif

namespace test_support {

#if defined(ODE_TEST_UNDER_ASAN)
inline constexpr bool underAddressSanitizer = true;
#else
inline constexpr bool underAddressSanitizer = false;
#endif

}  // namespace test_support
