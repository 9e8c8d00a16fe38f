// Whether this unit is built under the address sanitizer: GCC and clang
// each tell it their own way.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define BREVANT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BREVANT_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef BREVANT_ADDRESS_SANITIZER
#define BREVANT_ADDRESS_SANITIZER 0
#endif
