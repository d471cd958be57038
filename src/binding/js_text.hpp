#ifndef VELMORA_BINDING_JS_TEXT_HPP
#define VELMORA_BINDING_JS_TEXT_HPP

#include <nan.h>

#include <string>
#include <vector>

#include "velmora.h"

namespace binding {

// The whole UTF-8 form of a value's string form, NUL characters included.
std::string utf8_of(v8::Local<v8::Value> value);

// The compiler takes NUL-terminated texts, so a NUL character would silently
// cut any text handed to it.
bool has_null_character(const std::string& text);
bool has_null_character(v8::Local<v8::Value> string);

// The stylesheet texts of one render that hold a NUL character. Each is
// compiled as a stub that imports it under a reserved name; the importer
// below, ranked before every other, answers that import with the error at
// the NUL, so the report names the stylesheet and the NUL's line and column.
//
// Texts are added on the event-loop thread while the compiling thread waits
// for that answer, and read on the compiling thread after it, so the bridge's
// hand-off orders every access.
class Null_Character_Texts {
 public:
  // The stub stylesheet to compile in place of `text`.
  std::string stub_for(const std::string& text);

  // Installs the importer ahead of `handlers` (of length `count`), which it takes.
  Sass_Import_Handler** with_importer(Sass_Import_Handler** handlers, size_t count);

 private:
  static Sass_Import_Record** answer(const char* import_path, Sass_Import_Handler* handler,
                                     Sass_Compilation* compilation);
  std::vector<std::string> texts_;
};

}  // namespace binding

#endif
