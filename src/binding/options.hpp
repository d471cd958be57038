#ifndef VELMORA_BINDING_OPTIONS_HPP
#define VELMORA_BINDING_OPTIONS_HPP

#include <nan.h>
#include <uv.h>

#include <memory>
#include <string>
#include <vector>

#include "callback_bridge.hpp"
#include "js_text.hpp"
#include "velmora.h"

namespace binding {

// Everything one render call owns, from its options to its completion.
struct sass_context_wrapper {
  bool is_sync = false;
  char* file = nullptr;
  char* include_paths = nullptr;
  char* out_file = nullptr;
  char* source_map = nullptr;
  char* source_map_root = nullptr;
  char* linefeed = nullptr;  // lent to the options
  std::string indent;        // lent to the options
  Sass_Data_Compile_Context* data_context = nullptr;
  Sass_File_Compile_Context* file_context = nullptr;
  uv_work_t request{};
  Nan::Persistent<v8::Object> result;
  Nan::AsyncResource* async_resource = nullptr;
  Nan::Callback* error_callback = nullptr;
  Nan::Callback* success_callback = nullptr;
  std::vector<std::unique_ptr<Function_Bridge>> function_bridges;
  std::vector<std::unique_ptr<Importer_Bridge>> importer_bridges;
  Null_Character_Texts null_character_texts;
  bool data_has_null_character = false;
};

// The compile context of the wrapper, whichever input it has.
Sass_Compile_Context* wrapper_context(sass_context_wrapper* wrapper);

// Reads the options object into the context's options and the wrapper: 0, or
// -1 with a JavaScript exception pending.
int read_options(Sass_Compile_Context* context, sass_context_wrapper* wrapper, v8::Local<v8::Object> options,
                 bool is_file, bool is_sync);

// A heap copy (freed with free()) of a string's UTF-8 form; null for anything
// that is not a string.
char* copy_js_string(v8::Local<v8::Value> value);

void release_context_wrapper(sass_context_wrapper* wrapper);

}  // namespace binding

#endif
