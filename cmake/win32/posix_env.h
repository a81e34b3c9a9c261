// setenv and unsetenv for test programs built for Windows, whose C runtime
// has only _putenv_s. Both keep the runtime's copy of the environment (what
// getenv reads) and the system's (what children inherit) in step.
#pragma once

#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

static inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != NULL) return 0;
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

static inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

#ifdef __cplusplus
}
#endif
