#ifndef VELMORA_DRIVER_ERROR_REPORT_HPP
#define VELMORA_DRIVER_ERROR_REPORT_HPP

#include <cstdint>

#include "velmora.h"

namespace Sass {

  // Fills the error fields from the exception being handled; call it only
  // inside a catch block. Returns the status stored.
  int32_t record_compile_error(Sass_Compile_Context& compile_context);

}

#endif
