// What the C library found of this processor's features when the process started
// (CPU_FEATURE_ACTIVE, where the C library has it): asking the processor again (cpuid) would cost
// a small file's run a tenth of a millisecond in a virtual machine.
#pragma once

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
#if defined(__clang__)
// The header is written for C and GNU C++: its `_Bool` is C++'s `bool`.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif
