#ifndef VELMORA_FUZZ_COMPILE_INPUT_HPP
#define VELMORA_FUZZ_COMPILE_INPUT_HPP

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "velmora.h"

// Compiles a fuzzer input as source text. The leading byte picks the options:
// bits 0-1 the output style, bit 2 source comments, bit 3 an embedded source
// map with the sources' contents, bits 4-7 the precision.
//
// Inputs that contain "@while" are skipped: a loop whose condition never
// turns false runs forever by design, and telling it from a slow one would
// need a bound the language does not have. Everything else must end within
// the run's per-input time limit.
//
// Imports find the small stylesheets of fuzz/imports (variables, mixins,
// extends, the indented syntax, CSS, an import loop).
//
// Beyond crashes, leaks and undefined behaviour, the run checks the outcome:
// success always brings CSS and no error, failure always a report.
inline int compile_input(const uint8_t* data, size_t size, bool indented)
{
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const char* source = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  if (memmem(source, length, "@while", 6) != nullptr) return 0;

  char* text = static_cast<char*>(std::malloc(length + 1));
  std::memcpy(text, source, length);
  text[length] = '\0';
  Sass_Data_Compile_Context* data_context = new_data_compile_context(text);
  if (data_context == nullptr) std::abort();
  Sass_Compile_Context* context = data_compile_context_base(data_context);
  Sass_Compile_Options* options = compile_context_options(context);
  assign_output_style(options, static_cast<Sass_Output_Style>(flags & 3));
  assign_source_comments(options, (flags & 4) != 0);
  assign_source_map_embed(options, (flags & 8) != 0);
  assign_source_map_contents(options, (flags & 8) != 0);
  assign_precision(options, flags >> 4);
  assign_indented_syntax(options, indented);
  assign_include_path(options, VELMORA_FUZZ_IMPORTS);

  const int32_t status = run_data_compilation(data_context);
  const char* css = compile_context_output_text(context);
  const char* message = compile_context_error_message(context);
  const char* json = compile_context_error_json(context);
  if (status == SASS_STATUS_OK) {
    if (css == nullptr || message != nullptr || json != nullptr) std::abort();
    if ((flags & 8) != 0 && std::strstr(css, "sourceMappingURL=data:") == nullptr) std::abort();
  } else if (message == nullptr || json == nullptr) {
    std::abort();
  }
  delete_data_compile_context(data_context);
  return 0;
}

#endif
