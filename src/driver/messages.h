// The three message functions through which every diagnostic of the viewer goes. Each formats
// printf-style into a 1024-byte buffer of its own (longer messages are cut to 1023 characters)
// and writes one line to standard error:
//   Error    "ERROR: %s!\n"    then ends the process with exit status -1
//   Warning  "WARNING: %s!\n"
//   Debug    "%s\n"            always on; there is no verbosity setting
#pragma once

[[noreturn]] void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
