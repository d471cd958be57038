#ifndef VELMORA_DRIVER_FLAT_CONTEXT_HPP
#define VELMORA_DRIVER_FLAT_CONTEXT_HPP

#include <cstdint>

#include "ast/ast_fwd.hpp"
#include "context/context.hpp"

namespace Sass {

  // The flat interface's steps, for hosts that hold a Context of their own.
  Sass_Compilation* prepare_compilation(Sass_Compile_Context* compile_context, Context* context);
  int32_t run_compilation(Sass_Compile_Context* compile_context, Context* context);
  Block_Obj parse_compile_root(Sass_Compilation* compilation);

}

#endif
