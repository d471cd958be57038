#ifndef VELMORA_TESTS_SUPPORT_FLAT_COMPILE_HPP
#define VELMORA_TESTS_SUPPORT_FLAT_COMPILE_HPP

// A data compile through the flat interface, as a host would run it, with
// what the tests read of its outcome.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "velmora.h"

namespace velmora_test {

  struct Compiled {
    int status = 0;
    std::string css;
    std::string message;
    uint32_t line = 0;
    uint32_t column = 0;
  };

  // `setup` may set options before the run, `after` read them after it.
  inline Compiled compile_data(const std::string& source,
                               const std::function<void(Sass_Compile_Options*)>& setup = {},
                               const std::function<void(const Sass_Compile_Options*)>& after = {})
  {
    Sass_Data_Compile_Context* data = new_data_compile_context(strdup(source.c_str()));
    Sass_Compile_Context* context = data_compile_context_base(data);
    if (setup) setup(compile_context_options(context));
    Compiled result;
    result.status = run_data_compilation(data);
    const char* css = compile_context_output_text(context);
    const char* message = compile_context_error_message(context);
    result.css = css ? css : "";
    result.message = message ? message : "";
    result.line = compile_context_error_line(context);
    result.column = compile_context_error_column(context);
    if (after) after(compile_context_options(context));
    delete_data_compile_context(data);
    return result;
  }

}

#endif
