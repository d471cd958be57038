// Tagged values and exchange records of the flat interface. Every record is
// its own malloc'd block so that a C host can build and free them too.

#include <cstdlib>
#include <cstring>

#include "platform/platform.hpp"
#include "velmora.h"

namespace {

  // Builds, reads, changes, copies and frees the values and records that pass between a C host and
  // the compiler. A constructor returns a zeroed block with its own copies of the texts it stores,
  // so free_value can release even a half-built value. Lists and maps own what sits in their
  // slots, and copy_value and free_value walk them recursively. The value getters and setters test
  // the tag first, so a null pointer or a value of another kind gives a neutral answer or leaves
  // things unchanged. Import entries differ in one point: they take over the source texts they are
  // given instead of copying them.
  constexpr uint32_t unset_position = UINT32_MAX;

  // Null in gives null out, so optional texts need no test at the call. A failed malloc goes to
  // out_of_memory instead of being reported as null, and the memcpy relies on that call not coming
  // back. The size counts the closing NUL: "px" takes 3 bytes.
  char* copy_text(const char* text)
  {
    if (!text) return nullptr;
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (!copy) Sass::Platform::out_of_memory();
    std::memcpy(copy, text, size);
    return copy;
  }

  // The zeroed block matters: texts and slot arrays start out null, which free_value accepts if
  // construction stops halfway. Unlike copy_text, a failed allocation is returned as null, and
  // callers must test for it before filling in fields.
  Sass_Value* new_value(Sass_Value_Tag tag)
  {
    Sass_Value* value = static_cast<Sass_Value*>(std::calloc(1, sizeof(Sass_Value)));
    if (value) value->unknown.tag = tag;
    return value;
  }

  // A null text is refused before anything is allocated, while an empty text makes a valid empty
  // string.
  Sass_Value* new_string(const char* text, bool quoted)
  {
    if (!text) return nullptr;
    Sass_Value* value = new_value(SASS_STRING);
    if (!value) return nullptr;
    value->string.quoted = quoted;
    value->string.text = copy_text(text);
    return value;
  }

  // The tag is read through the unknown member, whichever member is in use. The null test comes
  // first, so callers may pass a host's pointer directly and read the matching member once this is
  // true.
  bool is(const Sass_Value* value, Sass_Value_Tag tag) { return value && value->unknown.tag == tag; }

  // Replaces an owned slot; storing the pointer already held is no change.
  void replace_slot(Sass_Value*& slot, Sass_Value* item)
  {
    // Without this test, storing the held pointer again would free it and leave the slot pointing
    // at released memory.
    if (slot == item) return;
    free_value(slot);
    slot = item;
  }

  // Fills fresh slots with null values so that no reader meets an empty one.
  bool fill_with_nulls(Sass_Value** slots, size_t count)
  {
    // Stops at the first failed allocation. The slots after it stay null from calloc, so the
    // caller can hand the whole container to free_value.
    for (size_t i = 0; i < count; ++i) {
      slots[i] = new_null_value();
      if (!slots[i]) return false;
    }
    return true;
  }

}

extern "C" {

// Gives hosts a text from the same malloc that free_import_entry and free_value release with, fit
// for fields that take ownership, such as the source text of an import entry.
char* heap_copy_of_string(const char* text) { return copy_text(text); }

const char* velmora_version(void) { return VELMORA_VERSION; }

Sass_Value* new_boolean_value(bool flag)
{
  Sass_Value* value = new_value(SASS_BOOLEAN);
  if (value) value->boolean.flag = flag;
  return value;
}

Sass_Value* new_number_value(double amount, const char* unit)
{
  // The unit may not be null; a number without a unit is made with "".
  if (!unit) return nullptr;
  Sass_Value* value = new_value(SASS_NUMBER);
  if (!value) return nullptr;
  value->number.amount = amount;
  value->number.unit = copy_text(unit);
  return value;
}

// The channels are stored as given, without clamping or rounding.
Sass_Value* new_color_value(double red, double green, double blue, double alpha)
{
  Sass_Value* value = new_value(SASS_COLOR);
  if (!value) return nullptr;
  value->color.red = red;
  value->color.green = green;
  value->color.blue = blue;
  value->color.alpha = alpha;
  return value;
}

Sass_Value* new_string_value(const char* text) { return new_string(text, false); }

Sass_Value* new_quoted_string_value(const char* text) { return new_string(text, true); }

Sass_Value* new_list_value(uint32_t length, Sass_Separator separator, bool bracketed)
{
  Sass_Value* value = new_value(SASS_LIST);
  if (!value) return nullptr;
  value->list.separator = separator;
  value->list.bracketed = bracketed;
  // The extra slot keeps the request above zero bytes, since calloc may return null for an empty
  // request and an empty list would then look like a failure. Widening to size_t before the
  // addition keeps the largest uint32_t length from wrapping to 0 where size_t is 64 bits.
  value->list.items = static_cast<Sass_Value**>(std::calloc(size_t(length) + 1, sizeof(Sass_Value*)));
  if (!value->list.items) {
    std::free(value);
    return nullptr;
  }
  // The length is set before the slots are filled, so that free_value reaches the null values
  // already made if filling fails.
  value->list.length = length;
  if (!fill_with_nulls(value->list.items, length)) {
    free_value(value);
    return nullptr;
  }
  return value;
}

// Every pair starts with a null value as key and as value, so a new map of length 2 holds two
// equal keys until the host replaces them. Nothing here compares keys.
Sass_Value* new_map_value(uint32_t length)
{
  Sass_Value* value = new_value(SASS_MAP);
  if (!value) return nullptr;
  value->map.pairs = static_cast<Sass_Value_Pair*>(std::calloc(size_t(length) + 1, sizeof(Sass_Value_Pair)));
  if (!value->map.pairs) {
    std::free(value);
    return nullptr;
  }
  value->map.length = length;
  for (uint32_t i = 0; i < length; ++i) {
    value->map.pairs[i].key = new_null_value();
    value->map.pairs[i].value = new_null_value();
    // Either half may have failed; free_value releases the other half and the earlier pairs, and
    // skips the pairs still empty.
    if (!value->map.pairs[i].key || !value->map.pairs[i].value) {
      free_value(value);
      return nullptr;
    }
  }
  return value;
}

Sass_Value* new_null_value(void) { return new_value(SASS_NULL); }

Sass_Value* new_error_value(const char* message)
{
  if (!message) return nullptr;
  Sass_Value* value = new_value(SASS_ERROR);
  if (value) value->error.message = copy_text(message);
  return value;
}

Sass_Value* new_warning_value(const char* message)
{
  if (!message) return nullptr;
  Sass_Value* value = new_value(SASS_WARNING);
  if (value) value->warning.message = copy_text(message);
  return value;
}

// Releases the value with everything below it, so a value may sit in only one slot and must not be
// freed separately while a container holds it. Null is accepted, which the cleanup of partly
// filled containers depends on.
void free_value(Sass_Value* value)
{
  if (!value) return;
  switch (value->unknown.tag) {
    case SASS_NUMBER: std::free(value->number.unit); break;
    case SASS_STRING: std::free(value->string.text); break;
    case SASS_LIST:
      // A length without an array is tolerated: the walk is skipped and free accepts the null
      // pointer.
      if (value->list.items) {
        for (uint32_t i = 0; i < value->list.length; ++i) free_value(value->list.items[i]);
      }
      std::free(value->list.items);
      break;
    case SASS_MAP:
      if (value->map.pairs) {
        for (uint32_t i = 0; i < value->map.length; ++i) {
          free_value(value->map.pairs[i].key);
          free_value(value->map.pairs[i].value);
        }
      }
      std::free(value->map.pairs);
      break;
    case SASS_ERROR: std::free(value->error.message); break;
    case SASS_WARNING: std::free(value->warning.message); break;
    // Booleans, colors and nulls own nothing beyond their own block.
    default: break;
  }
  std::free(value);
}

// Makes a deep copy that shares no memory with the original. Null means a null input, an unknown
// tag or a failed allocation.
Sass_Value* copy_value(const Sass_Value* value)
{
  if (!value) return nullptr;
  switch (value->unknown.tag) {
    case SASS_BOOLEAN: return new_boolean_value(value->boolean.flag);
    // The constructors refuse null texts, so a missing one is copied as "". Otherwise it would
    // look like a failed allocation and make an enclosing list or map drop its whole copy.
    case SASS_NUMBER: return new_number_value(value->number.amount, value->number.unit ? value->number.unit : "");
    case SASS_COLOR:
      return new_color_value(value->color.red, value->color.green, value->color.blue, value->color.alpha);
    case SASS_STRING:
      return new_string(value->string.text ? value->string.text : "", value->string.quoted);
    case SASS_LIST: {
      // Built directly instead of through new_list_value, which would fill each slot with a null
      // value only for it to be replaced at once.
      Sass_Value* copy = new_value(SASS_LIST);
      if (!copy) return nullptr;
      copy->list.separator = value->list.separator;
      copy->list.bracketed = value->list.bracketed;
      // A list without an array is copied as an empty one, whatever length it claims.
      uint32_t length = value->list.items ? value->list.length : 0;
      copy->list.items = static_cast<Sass_Value**>(std::calloc(size_t(length) + 1, sizeof(Sass_Value*)));
      if (!copy->list.items) {
        std::free(copy);
        return nullptr;
      }
      copy->list.length = length;
      for (uint32_t i = 0; i < length; ++i) {
        const Sass_Value* item = value->list.items[i];
        // An empty slot in the source becomes a null value, so the copy has no empty slots.
        copy->list.items[i] = item ? copy_value(item) : new_null_value();
        if (!copy->list.items[i]) {
          // With three items and a failure on the second, slot 0 holds a copy and slots 1 and 2
          // are null, so free_value releases just what was made.
          free_value(copy);
          return nullptr;
        }
      }
      return copy;
    }
    case SASS_MAP: {
      Sass_Value* copy = new_value(SASS_MAP);
      if (!copy) return nullptr;
      uint32_t length = value->map.pairs ? value->map.length : 0;
      copy->map.pairs = static_cast<Sass_Value_Pair*>(std::calloc(size_t(length) + 1, sizeof(Sass_Value_Pair)));
      if (!copy->map.pairs) {
        std::free(copy);
        return nullptr;
      }
      copy->map.length = length;
      for (uint32_t i = 0; i < length; ++i) {
        const Sass_Value_Pair& pair = value->map.pairs[i];
        // Both halves are attempted before either is tested; the check below then cleans up
        // whichever one succeeded.
        copy->map.pairs[i].key = pair.key ? copy_value(pair.key) : new_null_value();
        copy->map.pairs[i].value = pair.value ? copy_value(pair.value) : new_null_value();
        if (!copy->map.pairs[i].key || !copy->map.pairs[i].value) {
          free_value(copy);
          return nullptr;
        }
      }
      return copy;
    }
    case SASS_NULL: return new_null_value();
    case SASS_ERROR: return new_error_value(value->error.message ? value->error.message : "");
    case SASS_WARNING: return new_warning_value(value->warning.message ? value->warning.message : "");
  }
  return nullptr;
}

// A null pointer reports the same tag as a real null value, so the tag alone can't tell them
// apart.
Sass_Value_Tag value_tag(const Sass_Value* value) { return value ? value->unknown.tag : SASS_NULL; }

bool boolean_value_flag(const Sass_Value* value) { return is(value, SASS_BOOLEAN) && value->boolean.flag; }

void set_boolean_value_flag(Sass_Value* value, bool flag)
{
  if (is(value, SASS_BOOLEAN)) value->boolean.flag = flag;
}

// A result of 0 may also mean that the value is not a number; check value_tag where that matters.
double number_value_amount(const Sass_Value* value) { return is(value, SASS_NUMBER) ? value->number.amount : 0; }

void set_number_value_amount(Sass_Value* value, double amount)
{
  if (is(value, SASS_NUMBER)) value->number.amount = amount;
}

const char* number_value_unit(const Sass_Value* value) { return is(value, SASS_NUMBER) ? value->number.unit : nullptr; }

void set_number_value_unit(Sass_Value* value, const char* unit)
{
  if (!is(value, SASS_NUMBER) || !unit) return;
  // The copy is made before the old unit is freed, so a caller may pass the text it got from
  // number_value_unit on this same value.
  char* copy = copy_text(unit);
  std::free(value->number.unit);
  value->number.unit = copy;
}

double color_value_channel(const Sass_Value* value, Sass_Color_Channel channel)
{
  if (!is(value, SASS_COLOR)) return 0;
  switch (channel) {
    case SASS_RED: return value->color.red;
    case SASS_GREEN: return value->color.green;
    case SASS_BLUE: return value->color.blue;
    case SASS_ALPHA: return value->color.alpha;
  }
  // Reached when a host passes a number that is no known channel; the setter ignores such a
  // channel in the same way.
  return 0;
}

void set_color_value_channel(Sass_Value* value, Sass_Color_Channel channel, double amount)
{
  if (!is(value, SASS_COLOR)) return;
  switch (channel) {
    case SASS_RED: value->color.red = amount; break;
    case SASS_GREEN: value->color.green = amount; break;
    case SASS_BLUE: value->color.blue = amount; break;
    case SASS_ALPHA: value->color.alpha = amount; break;
  }
}

const char* string_value_text(const Sass_Value* value) { return is(value, SASS_STRING) ? value->string.text : nullptr; }

void set_string_value_text(Sass_Value* value, const char* text)
{
  if (!is(value, SASS_STRING) || !text) return;
  // Copied before the free, because the new text may point into the old one.
  char* copy = copy_text(text);
  std::free(value->string.text);
  value->string.text = copy;
}

bool string_value_is_quoted(const Sass_Value* value) { return is(value, SASS_STRING) && value->string.quoted; }

void set_string_value_quoted(Sass_Value* value, bool quoted)
{
  if (is(value, SASS_STRING)) value->string.quoted = quoted;
}

uint32_t list_value_length(const Sass_Value* value) { return is(value, SASS_LIST) ? value->list.length : 0; }

Sass_Separator list_value_separator(const Sass_Value* value)
{
  // Anything but a space-separated list answers comma, including null and values that are not
  // lists.
  return is(value, SASS_LIST) && value->list.separator == SASS_SPACE ? SASS_SPACE : SASS_COMMA;
}

void set_list_value_separator(Sass_Value* value, Sass_Separator separator)
{
  if (is(value, SASS_LIST)) value->list.separator = separator;
}

bool list_value_is_bracketed(const Sass_Value* value) { return is(value, SASS_LIST) && value->list.bracketed; }

void set_list_value_bracketed(Sass_Value* value, bool bracketed)
{
  if (is(value, SASS_LIST)) value->list.bracketed = bracketed;
}

// The item still belongs to the list: the caller must not free it, and the pointer goes stale once
// the slot is replaced or the list is freed. For length 3 the valid indexes are 0 to 2; 3 gives
// null.
Sass_Value* list_value_item(const Sass_Value* value, uint32_t index)
{
  if (!is(value, SASS_LIST) || index >= value->list.length) return nullptr;
  return value->list.items[index];
}

// On success the list takes ownership of the item and frees the one it held. A wrong tag, an index
// out of range or a null item changes nothing, and the item then still belongs to the caller.
// Refusing null keeps the slots from becoming empty.
void set_list_value_item(Sass_Value* value, uint32_t index, Sass_Value* item)
{
  if (!is(value, SASS_LIST) || index >= value->list.length || !item) return;
  replace_slot(value->list.items[index], item);
}

uint32_t map_value_length(const Sass_Value* value) { return is(value, SASS_MAP) ? value->map.length : 0; }

Sass_Value* map_value_key(const Sass_Value* value, uint32_t index)
{
  if (!is(value, SASS_MAP) || index >= value->map.length) return nullptr;
  return value->map.pairs[index].key;
}

Sass_Value* map_value_item(const Sass_Value* value, uint32_t index)
{
  if (!is(value, SASS_MAP) || index >= value->map.length) return nullptr;
  return value->map.pairs[index].value;
}

// Takes ownership of the key under the same terms as set_list_value_item. The value in the pair is
// left alone, and a key equal to another in the map is accepted.
void set_map_value_key(Sass_Value* value, uint32_t index, Sass_Value* key)
{
  if (!is(value, SASS_MAP) || index >= value->map.length || !key) return;
  replace_slot(value->map.pairs[index].key, key);
}

void set_map_value_item(Sass_Value* value, uint32_t index, Sass_Value* item)
{
  if (!is(value, SASS_MAP) || index >= value->map.length || !item) return;
  replace_slot(value->map.pairs[index].value, item);
}

const char* error_value_message(const Sass_Value* value) { return is(value, SASS_ERROR) ? value->error.message : nullptr; }

const char* warning_value_message(const Sass_Value* value)
{
  return is(value, SASS_WARNING) ? value->warning.message : nullptr;
}

// The two paths are copied and may be null. The source and source-map texts are taken over as they
// are, so they must be malloc'd and not freed by the caller afterwards. If null is returned, they
// still belong to the caller.
Sass_Import_Record* new_import_entry(const char* import_path, const char* absolute_path, char* source_text,
                                     char* source_map_text)
{
  Sass_Import_Record* record = static_cast<Sass_Import_Record*>(std::calloc(1, sizeof(Sass_Import_Record)));
  if (!record) return nullptr;
  record->import_path = copy_text(import_path);
  record->absolute_path = copy_text(absolute_path);
  record->source_text = source_text;
  record->source_map_text = source_map_text;
  record->error_line = unset_position;
  record->error_column = unset_position;
  return record;
}

void set_import_entry_error(Sass_Import_Record* record, const char* message)
{
  if (!record) return;
  // Copying first allows the record's own current message to be passed in.
  char* copy = copy_text(message);
  std::free(record->error_message);
  record->error_message = copy;
  record->error_line = unset_position;
  record->error_column = unset_position;
}

void set_import_entry_error_position(Sass_Import_Record* record, uint32_t line, uint32_t column)
{
  if (!record) return;
  record->error_line = line;
  record->error_column = column;
}

Sass_Import_Record** new_import_entry_array(size_t n)
{
  // One slot more than asked for, all zeroed, so the array still ends in a null pointer after n
  // entries are stored. For n = 0 it is just that end mark.
  return static_cast<Sass_Import_Record**>(std::calloc(n + 1, sizeof(Sass_Import_Record*)));
}

const char* import_entry_import_path(const Sass_Import_Record* record) { return record ? record->import_path : nullptr; }

const char* import_entry_absolute_path(const Sass_Import_Record* record)
{
  return record ? record->absolute_path : nullptr;
}

// Frees the source texts too, including those handed over by the caller of new_import_entry.
void free_import_entry(Sass_Import_Record* record)
{
  if (!record) return;
  std::free(record->import_path);
  std::free(record->absolute_path);
  std::free(record->source_text);
  std::free(record->source_map_text);
  std::free(record->error_message);
  std::free(record);
}

// The cookie is kept as a bare pointer that is handed back by import_handler_cookie; its lifetime
// is the host's concern.
Sass_Import_Handler* new_import_handler(Sass_Import_Callback callback, double priority, void* cookie)
{
  Sass_Import_Handler* handler = static_cast<Sass_Import_Handler*>(std::calloc(1, sizeof(Sass_Import_Handler)));
  if (!handler) return nullptr;
  handler->callback = callback;
  handler->priority = priority;
  handler->cookie = cookie;
  return handler;
}

Sass_Import_Handler** new_import_handler_array(size_t n)
{
  return static_cast<Sass_Import_Handler**>(std::calloc(n + 1, sizeof(Sass_Import_Handler*)));
}

void* import_handler_cookie(const Sass_Import_Handler* handler) { return handler ? handler->cookie : nullptr; }

double import_handler_priority(const Sass_Import_Handler* handler) { return handler ? handler->priority : 0; }

// The signature is copied, so the host may release its own text after the call; the cookie is
// stored as the pointer given.
Sass_Host_Function* new_host_function(const char* signature, Sass_Host_Function_Callback callback, void* cookie)
{
  Sass_Host_Function* function = static_cast<Sass_Host_Function*>(std::calloc(1, sizeof(Sass_Host_Function)));
  if (!function) return nullptr;
  function->signature = copy_text(signature);
  function->callback = callback;
  function->cookie = cookie;
  return function;
}

Sass_Host_Function** new_host_function_array(size_t n)
{
  return static_cast<Sass_Host_Function**>(std::calloc(n + 1, sizeof(Sass_Host_Function*)));
}

void* host_function_cookie(const Sass_Host_Function* function) { return function ? function->cookie : nullptr; }

const char* host_function_signature(const Sass_Host_Function* function)
{
  return function ? function->signature : nullptr;
}

}
