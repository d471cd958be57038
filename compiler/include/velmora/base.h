#ifndef VELMORA_BASE_H
#define VELMORA_BASE_H

/* Common ground of the flat interface: plain C types only, usable from C and C++. */

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
#define VELMORA_EXTERN_C_BEGIN extern "C" {
#define VELMORA_EXTERN_C_END }
#else
#define VELMORA_EXTERN_C_BEGIN
#define VELMORA_EXTERN_C_END
#endif

#include "velmora/version.h"

VELMORA_EXTERN_C_BEGIN

/* CSS output styles. */
enum Sass_Output_Style {
  SASS_STYLE_NESTED = 0,
  SASS_STYLE_EXPANDED = 1,
  SASS_STYLE_COMPACT = 2,
  SASS_STYLE_COMPRESSED = 3
};

/* A heap copy of a NUL-terminated text (null gives null); the caller frees it
   with free(). Running out of memory ends the process. */
char* heap_copy_of_string(const char* text);

/* The library version, VELMORA_VERSION. */
const char* velmora_version(void);

VELMORA_EXTERN_C_END

#endif
