/*
 * Turns the options object of a render call into settings on a compile context, and keeps in the
 * wrapper the texts and bridges those settings point at. read_options drives the work through
 * small readers that fetch a property, check it and return false with a JavaScript exception
 * pending; it answers -1 at the first such failure. Fetching a property can run a getter, so the
 * chain stops there and no further property is read. Importers and custom functions come last,
 * because each needs a bridge that the wrapper owns. The wrapper's data_has_null_character must be
 * set before read_options is called, since it decides whether an importer is installed.
 */
#include "options.hpp"

#include <cmath>
#include <string>

namespace binding {

namespace {

// Bounds that keep a number from JavaScript from asking for absurd texts.
constexpr int max_indent_width = 1024;
constexpr int max_precision = 100;

// The property, or false with the getter's exception pending.
bool get(v8::Local<v8::Object> object, const char* key, v8::Local<v8::Value>* out) {
  return Nan::Get(object, Nan::New(key).ToLocalChecked()).ToLocal(out);
}

// The result is false in all cases, so a reader can throw and fail in one return statement.
bool type_error(const std::string& message) {
  Nan::ThrowTypeError(message.c_str());
  return false;
}

// A copy of a string property; false when reading it threw or the text holds
// a NUL character, which the compiler would take for its end.
bool copy_property(v8::Local<v8::Object> object, const char* key, char** out) {
  // The old pointer in *out is overwritten, not freed, so a field should be filled only once. A
  // value that is not a string stores null and still succeeds, which is how an absent option
  // passes.
  v8::Local<v8::Value> value;
  if (!get(object, key, &value)) return false;
  if (value->IsString() && has_null_character(value)) {
    return type_error("\"" + std::string(key) + "\" element contains a null character");
  }
  *out = copy_js_string(value);
  return true;
}

// A 32-bit integer option: anything but a number reads as 0.
bool read_int(v8::Local<v8::Object> object, const char* key, int* out, v8::Local<v8::Value>* read = nullptr) {
  // The conversion below truncates and wraps: 2.7 reads as 2, 4294967297 as 1 and NaN as 0.
  v8::Local<v8::Value> value;
  if (!get(object, key, &value)) return false;
  *out = value->IsNumber() ? Nan::To<int32_t>(value).FromJust() : 0;
  // Handing back the raw value lets read_bounded_int test the number as it was before the 32-bit
  // conversion.
  if (read) *read = value;
  return true;
}

// The same, where a number outside [low, high] is a RangeError.
bool read_bounded_int(v8::Local<v8::Object> object, const char* key, int low, int high, int* out) {
  v8::Local<v8::Value> value;
  if (!read_int(object, key, out, &value)) return false;
  // A missing or non-number option has been stored as 0 by now and skips the range check.
  if (!value->IsNumber()) return true;
  const double number = value.As<v8::Number>()->Value();
  // The double is compared and not *out, because wrapping could bring a huge number back into
  // range: 4294967298 would pass as 2. NaN is let through as the 0 it was stored as. Fractions
  // count, so 1024.5 fails against a high of 1024.
  if (std::isnan(number) || (number >= low && number <= high)) return true;
  const std::string message =
      "\"" + std::string(key) + "\" must be between " + std::to_string(low) + " and " + std::to_string(high);
  Nan::ThrowRangeError(message.c_str());
  return false;
}

bool read_flag(v8::Local<v8::Object> object, const char* key, bool* out) {
  v8::Local<v8::Value> value;
  if (!get(object, key, &value)) return false;
  *out = value->BooleanValue(v8::Isolate::GetCurrent());
  return true;
}

// Both properties are read and checked before either Nan::Callback is allocated, so a failure
// leaves the wrapper's two callback pointers as they were.
bool read_callbacks(v8::Local<v8::Object> options, sass_context_wrapper* wrapper) {
  v8::Local<v8::Value> success, error;
  if (!get(options, "success", &success) || !get(options, "error", &error)) return false;
  if (!success->IsFunction()) return type_error("\"success\" element is not a function");
  if (!error->IsFunction()) return type_error("\"error\" element is not a function");
  wrapper->success_callback = new Nan::Callback(success.As<v8::Function>());
  wrapper->error_callback = new Nan::Callback(error.As<v8::Function>());
  return true;
}

// "importer": one function, or an array of them, earlier elements first. The
// importer of texts with a NUL character goes ahead of them.
bool read_importers(v8::Local<v8::Object> options, Sass_Compile_Options* compile_options,
                    sass_context_wrapper* wrapper) {
  v8::Local<v8::Value> importer;
  if (!get(options, "importer", &importer)) return false;
  // Functions are gathered and checked before any handler is built, so an early return on a bad
  // element has no handler array or bridge to undo.
  std::vector<v8::Local<v8::Function>> functions;
  if (importer->IsFunction()) {
    functions.push_back(importer.As<v8::Function>());
  } else if (importer->IsArray()) {
    v8::Local<v8::Array> array = importer.As<v8::Array>();
    for (uint32_t i = 0; i < array->Length(); ++i) {
      v8::Local<v8::Value> element;
      if (!Nan::Get(array, i).ToLocal(&element)) return false;
      if (!element->IsFunction()) {
        return type_error("\"importer\" element " + std::to_string(i) + " is not a function");
      }
      functions.push_back(element.As<v8::Function>());
    }
  }
  // With no functions there is still work to do when the data text holds a NUL: the importer that
  // reports it must be installed, and the handler array then starts with zero entries.
  if (functions.empty() && !wrapper->data_has_null_character) return true;
  Sass_Import_Handler** handlers = new_import_handler_array(functions.size());
  for (size_t i = 0; i < functions.size(); ++i) {
    // The handler gets a raw pointer to the bridge. Since the vector stores unique_ptrs, its
    // growth moves the pointers and not the bridges, and the address handed out stays valid.
    wrapper->importer_bridges.emplace_back(
        new Importer_Bridge(functions[i], wrapper->is_sync, &wrapper->null_character_texts));
    // Earlier functions get higher priorities: three of them get 2, 1 and 0. These are finite, so
    // they rank below the infinite priority that with_importer gives its own handler.
    const double priority = static_cast<double>(functions.size() - 1 - i);
    handlers[i] = new_import_handler(call_js_importer, priority, wrapper->importer_bridges.back().get());
  }
  // with_importer copies the entries into a larger array and frees `handlers`, so that pointer is
  // dead after this call.
  assign_importers(compile_options, wrapper->null_character_texts.with_importer(handlers, functions.size()));
  return true;
}

// "functions": the signature of each own property names its function.
bool read_functions(v8::Local<v8::Object> options, Sass_Compile_Options* compile_options,
                    sass_context_wrapper* wrapper) {
  v8::Local<v8::Value> value;
  if (!get(options, "functions", &value)) return false;
  if (!value->IsObject()) return true;
  v8::Local<v8::Object> table = value.As<v8::Object>();
  v8::Local<v8::Array> names;
  if (!Nan::GetOwnPropertyNames(table).ToLocal(&names)) return false;
  // As with importers, the whole table is validated before the first bridge or record is made.
  std::vector<std::pair<std::string, v8::Local<v8::Function>>> functions;
  for (uint32_t i = 0; i < names->Length(); ++i) {
    v8::Local<v8::Value> name, function;
    if (!Nan::Get(names, i).ToLocal(&name) || !Nan::Get(table, name).ToLocal(&function)) return false;
    const std::string signature = utf8_of(name);
    // The signature is passed on as a C string further down, which would end at the first NUL.
    if (has_null_character(signature)) {
      return type_error("\"functions\" entry " + std::to_string(i) + " has a null character in its signature");
    }
    if (!function->IsFunction()) {
      return type_error("\"functions\" entry \"" + signature + "\" is not a function");
    }
    functions.emplace_back(signature, function.As<v8::Function>());
  }
  Sass_Host_Function** records = new_host_function_array(functions.size());
  for (size_t i = 0; i < functions.size(); ++i) {
    wrapper->function_bridges.emplace_back(new Function_Bridge(functions[i].second, wrapper->is_sync));
    records[i] = new_host_function(functions[i].first.c_str(), call_js_function,
                                   wrapper->function_bridges.back().get());
  }
  assign_host_functions(compile_options, records);
  return true;
}

}  // namespace

// The data context wins if both are set; null means that neither is.
Sass_Compile_Context* wrapper_context(sass_context_wrapper* wrapper) {
  if (wrapper->data_context) return data_compile_context_base(wrapper->data_context);
  if (wrapper->file_context) return file_compile_context_base(wrapper->file_context);
  return nullptr;
}

// An empty string gives an allocated "" and not null, which keeps it apart from a value that is
// not a string. A failed conversion leaves *text null and also gives "".
char* copy_js_string(v8::Local<v8::Value> value) {
  if (value.IsEmpty() || !value->IsString()) return nullptr;
  Nan::Utf8String text(value);
  return heap_copy_of_string(*text ? *text : "");
}

// On -1, whatever was stored so far stays in the wrapper, so it still has to be released.
int read_options(Sass_Compile_Context* context, sass_context_wrapper* wrapper, v8::Local<v8::Object> options,
                 bool is_file, bool is_sync) {
  Sass_Compile_Options* compile_options = compile_context_options(context);
  v8::Local<v8::Value> result;
  if (!get(options, "result", &result)) return -1;
  if (!result->IsObject()) {
    Nan::ThrowTypeError("\"result\" element is not an object");
    return -1;
  }
  wrapper->result.Reset(result.As<v8::Object>());
  wrapper->is_sync = is_sync;

  if (!is_sync) {
    // libuv passes its callbacks the request alone; this pointer leads from it back to the
    // wrapper.
    wrapper->request.data = wrapper;
    if (!read_callbacks(options, wrapper)) return -1;
    // Checked now: after the compile, nothing could report it to the caller.
    v8::Local<v8::Value> stats;
    if (!get(result.As<v8::Object>(), "stats", &stats)) return -1;
    if (!stats->IsObject()) {
      Nan::ThrowTypeError("\"result.stats\" element is not an object");
      return -1;
    }
  }

  if (!is_file) {
    if (!copy_property(options, "file", &wrapper->file)) return -1;
    assign_input_path(compile_options, wrapper->file);
  }

  int indent_width, indent_type;
  // The || stops at the first failure, so both ints are set whenever execution goes past this
  // check.
  if (!read_bounded_int(options, "indentWidth", 0, max_indent_width, &indent_width) ||
      !read_int(options, "indentType", &indent_type)) {
    return -1;
  }
  // Width 2 with type 1 gives two tabs; a type other than 1 gives spaces. The bounds check has
  // ruled out a negative width, which the cast would turn into a huge count.
  wrapper->indent.assign(static_cast<size_t>(indent_width), indent_type == 1 ? '\t' : ' ');

  if (!copy_property(options, "linefeed", &wrapper->linefeed) ||
      !copy_property(options, "includePaths", &wrapper->include_paths) ||
      !copy_property(options, "outFile", &wrapper->out_file) ||
      !copy_property(options, "sourceMap", &wrapper->source_map) ||
      !copy_property(options, "sourceMapRoot", &wrapper->source_map_root)) {
    return -1;
  }
  assign_output_path(compile_options, wrapper->out_file);

  int style;
  // The range check comes before the cast to the enum, so no number outside nested to compressed
  // reaches it.
  if (!read_bounded_int(options, "style", SASS_STYLE_NESTED, SASS_STYLE_COMPRESSED, &style)) return -1;
  assign_output_style(compile_options, static_cast<Sass_Output_Style>(style));

  bool indented, comments, omit_url, embed, contents;
  if (!read_flag(options, "indentedSyntax", &indented) || !read_flag(options, "sourceComments", &comments) ||
      !read_flag(options, "omitSourceMapUrl", &omit_url) || !read_flag(options, "sourceMapEmbed", &embed) ||
      !read_flag(options, "sourceMapContents", &contents)) {
    return -1;
  }
  assign_indented_syntax(compile_options, indented);
  assign_source_comments(compile_options, comments);
  assign_omit_source_map_url(compile_options, omit_url);
  assign_source_map_embed(compile_options, embed);
  assign_source_map_contents(compile_options, contents);

  assign_source_map_file(compile_options, wrapper->source_map);
  assign_source_map_root(compile_options, wrapper->source_map_root);
  assign_include_path(compile_options, wrapper->include_paths);

  int precision;
  if (!read_bounded_int(options, "precision", 0, max_precision, &precision)) return -1;
  assign_precision(compile_options, precision);
  // This passes the string's own buffer, so wrapper->indent must not be modified while the options
  // are in use.
  assign_indent_text(compile_options, wrapper->indent.c_str());
  assign_linefeed_text(compile_options, wrapper->linefeed);

  if (!read_importers(options, compile_options, wrapper)) return -1;
  if (!read_functions(options, compile_options, wrapper)) return -1;
  return 0;
}

}  // namespace binding
