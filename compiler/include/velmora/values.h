#ifndef VELMORA_VALUES_H
#define VELMORA_VALUES_H

/* Tagged values exchanged with host functions. Every value is its own heap
   block and owns everything it points to; free it with free_value(). */

#include "velmora/base.h"

VELMORA_EXTERN_C_BEGIN

enum Sass_Value_Tag {
  SASS_BOOLEAN = 0,
  SASS_NUMBER = 1,
  SASS_COLOR = 2,
  SASS_STRING = 3,
  SASS_LIST = 4,
  SASS_MAP = 5,
  SASS_NULL = 6,
  SASS_ERROR = 7,
  SASS_WARNING = 8
};

enum Sass_Separator {
  SASS_COMMA = 0,
  SASS_SPACE = 1
};

enum Sass_Color_Channel {
  SASS_RED = 0,
  SASS_GREEN = 1,
  SASS_BLUE = 2,
  SASS_ALPHA = 3
};

union Sass_Value;

struct Sass_Value_Pair {
  union Sass_Value* key;
  union Sass_Value* value;
};

/* Every member starts with the tag; read it through `unknown` or value_tag(). */
struct Sass_Unknown { enum Sass_Value_Tag tag; };
struct Sass_Boolean { enum Sass_Value_Tag tag; bool flag; };
struct Sass_Number { enum Sass_Value_Tag tag; double amount; char* unit; };
struct Sass_Color { enum Sass_Value_Tag tag; double red, green, blue, alpha; };
struct Sass_String { enum Sass_Value_Tag tag; bool quoted; char* text; };
struct Sass_List {
  enum Sass_Value_Tag tag;
  int32_t separator;             /* enum Sass_Separator */
  bool bracketed;
  uint32_t length;
  union Sass_Value** items;      /* length owned items */
};
struct Sass_Map {
  enum Sass_Value_Tag tag;
  uint32_t length;
  struct Sass_Value_Pair* pairs; /* length owned pairs */
};
struct Sass_Null { enum Sass_Value_Tag tag; };
struct Sass_Error { enum Sass_Value_Tag tag; char* message; };
struct Sass_Warning { enum Sass_Value_Tag tag; char* message; };

union Sass_Value {
  struct Sass_Unknown unknown;
  struct Sass_Boolean boolean;
  struct Sass_Number number;
  struct Sass_Color color;
  struct Sass_String string;
  struct Sass_List list;
  struct Sass_Map map;
  struct Sass_Null null;
  struct Sass_Error error;
  struct Sass_Warning warning;
};

/* Constructors; each returns null when the record cannot be allocated. */
union Sass_Value* new_boolean_value(bool flag);
/* A null unit gives null; "" gives a unitless number. */
union Sass_Value* new_number_value(double amount, const char* unit);
union Sass_Value* new_color_value(double red, double green, double blue, double alpha);
/* Null text gives null. */
union Sass_Value* new_string_value(const char* text);
union Sass_Value* new_quoted_string_value(const char* text);
/* Every item, key and value starts as a null value, so no slot is ever empty. */
union Sass_Value* new_list_value(uint32_t length, enum Sass_Separator separator, bool bracketed);
union Sass_Value* new_map_value(uint32_t length);
union Sass_Value* new_null_value(void);
/* Null message gives null. */
union Sass_Value* new_error_value(const char* message);
union Sass_Value* new_warning_value(const char* message);

/* Frees a value and everything it holds; null is ignored. */
void free_value(union Sass_Value* value);
/* A deep copy; null gives null, and so does a copy that cannot be allocated. */
union Sass_Value* copy_value(const union Sass_Value* value);

/* Accessors. A value of another kind reads as 0, false or null and is not
   changed; an index outside a list or map reads as null and stores nothing. */
enum Sass_Value_Tag value_tag(const union Sass_Value* value);

bool boolean_value_flag(const union Sass_Value* value);
void set_boolean_value_flag(union Sass_Value* value, bool flag);

double number_value_amount(const union Sass_Value* value);
void set_number_value_amount(union Sass_Value* value, double amount);
const char* number_value_unit(const union Sass_Value* value);
/* Replaces the unit with a copy of the text (null is ignored). */
void set_number_value_unit(union Sass_Value* value, const char* unit);

double color_value_channel(const union Sass_Value* value, enum Sass_Color_Channel channel);
void set_color_value_channel(union Sass_Value* value, enum Sass_Color_Channel channel, double amount);

const char* string_value_text(const union Sass_Value* value);
/* Replaces the text with a copy (null is ignored). */
void set_string_value_text(union Sass_Value* value, const char* text);
bool string_value_is_quoted(const union Sass_Value* value);
void set_string_value_quoted(union Sass_Value* value, bool quoted);

uint32_t list_value_length(const union Sass_Value* value);
enum Sass_Separator list_value_separator(const union Sass_Value* value);
void set_list_value_separator(union Sass_Value* value, enum Sass_Separator separator);
bool list_value_is_bracketed(const union Sass_Value* value);
void set_list_value_bracketed(union Sass_Value* value, bool bracketed);
union Sass_Value* list_value_item(const union Sass_Value* value, uint32_t index);
/* Takes the item and frees the one it replaces. A null item or an index out
   of range leaves the list unchanged (and the item with the caller). */
void set_list_value_item(union Sass_Value* value, uint32_t index, union Sass_Value* item);

uint32_t map_value_length(const union Sass_Value* value);
union Sass_Value* map_value_key(const union Sass_Value* value, uint32_t index);
union Sass_Value* map_value_item(const union Sass_Value* value, uint32_t index);
/* As set_list_value_item, for the key or the value of pair index. */
void set_map_value_key(union Sass_Value* value, uint32_t index, union Sass_Value* key);
void set_map_value_item(union Sass_Value* value, uint32_t index, union Sass_Value* item);

const char* error_value_message(const union Sass_Value* value);
const char* warning_value_message(const union Sass_Value* value);

VELMORA_EXTERN_C_END

#endif
