#include "js_text.hpp"

#include <cstdlib>
#include <limits>

namespace binding {

namespace {

const std::string reserved_prefix = "velmora-null-character-";

// Lines and columns are counted as the parser counts them: a line break
// starts a line, and lead bytes of multi-byte characters add no column.
// The text is not given to the record: the compiler would parse it before
// reporting the error, and an error in the text cut at the NUL would win.
Sass_Import_Record* error_at_null_character(const std::string& text) {
  uint32_t line = 0;
  uint32_t column = 0;
  for (size_t i = 0, nul_at = text.find('\0'); i < nul_at; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 0;
    } else if (c < 0xC0) {
      ++column;
    }
  }
  Sass_Import_Record* record = new_import_entry(nullptr, nullptr, nullptr, nullptr);
  set_import_entry_error(record, "Invalid null character in the stylesheet");
  set_import_entry_error_position(record, line, column);
  return record;
}

}  // namespace

std::string utf8_of(v8::Local<v8::Value> value) {
  Nan::Utf8String text(value);
  return *text ? std::string(*text, text.length()) : std::string();
}

bool has_null_character(const std::string& text) { return text.find('\0') != std::string::npos; }

bool has_null_character(v8::Local<v8::Value> string) { return has_null_character(utf8_of(string)); }

std::string Null_Character_Texts::stub_for(const std::string& text) {
  texts_.push_back(text);
  // No semicolon: the stub is valid in both syntaxes.
  return "@import \"" + reserved_prefix + std::to_string(texts_.size() - 1) + "\"";
}

Sass_Import_Handler** Null_Character_Texts::with_importer(Sass_Import_Handler** handlers, size_t count) {
  Sass_Import_Handler** all = new_import_handler_array(count + 1);
  all[0] = new_import_handler(answer, std::numeric_limits<double>::infinity(), this);
  for (size_t i = 0; i < count; ++i) all[i + 1] = handlers[i];
  std::free(handlers);
  return all;
}

Sass_Import_Record** Null_Character_Texts::answer(const char* import_path, Sass_Import_Handler* handler,
                                                  Sass_Compilation*) {
  auto* texts = static_cast<Null_Character_Texts*>(import_handler_cookie(handler));
  const std::string path = import_path ? import_path : "";
  if (path.compare(0, reserved_prefix.size(), reserved_prefix) != 0) return nullptr;
  const size_t index = std::strtoul(path.c_str() + reserved_prefix.size(), nullptr, 10);
  if (index >= texts->texts_.size()) return nullptr;
  Sass_Import_Record** records = new_import_entry_array(1);
  records[0] = error_at_null_character(texts->texts_[index]);
  return records;
}

}  // namespace binding
