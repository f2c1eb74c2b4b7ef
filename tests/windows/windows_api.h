// The Windows API for the Windows tests and their helper programs: windows.h
// without its min and max macros and its rarely used parts, included before
// any other header.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
