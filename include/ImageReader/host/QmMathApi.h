#pragma once

// Symbols of the host utility library. Built as a shared library, so only
// what carries QM_API is visible to the plug-in and to hosts.
#if defined(_WIN32)
#if defined(QMMATH_BUILDING)
#define QM_API __declspec(dllexport)
#else
#define QM_API __declspec(dllimport)
#endif
#else
#define QM_API __attribute__((visibility("default")))
#endif
