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

/* Output styles: the four of CSS, then the two the library uses for values in
   messages (inspect form and Sass form), accepted as well. Any other value is
   taken as SASS_STYLE_NESTED. In C++ every 32-bit value is a value of the
   type, so a host may pass whatever it was given. */
#ifdef __cplusplus
enum Sass_Output_Style : int32_t {
#else
enum Sass_Output_Style {
#endif
  SASS_STYLE_NESTED = 0,
  SASS_STYLE_EXPANDED = 1,
  SASS_STYLE_COMPACT = 2,
  SASS_STYLE_COMPRESSED = 3,
  SASS_STYLE_INSPECT = 4,
  SASS_STYLE_TO_SASS = 5
};

/* A heap copy of a NUL-terminated text (null gives null); the caller frees it
   with free(). Running out of memory ends the process. */
char* heap_copy_of_string(const char* text);

/* The library version, VELMORA_VERSION. */
const char* velmora_version(void);

VELMORA_EXTERN_C_END

#endif
