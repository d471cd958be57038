/*
 * Exposes compiler values to JavaScript as eight classes and converts in both directions. A
 * Value_Wrapper owns one Sass_Value and is reached from its JavaScript object through internal
 * field 0, which is null until the two are bound. wrap_sass_value makes objects from compiler
 * values, and unwrap_js_value finds the wrapper behind an object; items read from or stored into a
 * collection are copied, so a change to one side does not show in the other. Booleans and null are
 * singletons, created when their constructor is first requested and locked afterwards. Class
 * templates are built on demand and kept in `templates`, which both constructor lookup and
 * instance tests use.
 */
#include "value_wrappers.hpp"

#include <cmath>
#include <string>

#include "js_text.hpp"

namespace binding {

namespace {

// Lists and maps made from JavaScript are capped, so a bad length cannot ask
// for gigabytes of slots.
constexpr double max_collection_length = 1 << 20;

// Indexed by index_of(kind), as are export_names and templates, so the entries must stay in the
// order of the Value_Class enumerators. These are the names that instances show in JavaScript.
const char* const class_names[] = {"SassNumber", "SassString", "SassColor", "SassBoolean",
                                   "SassList",   "SassMap",    "SassNull",  "SassError"};
// The keys under which export_types publishes the constructors.
const char* const export_names[] = {"Number", "String", "Color", "Boolean",
                                    "List",   "Map",    "Null",  "Error"};
// Must match the number of enumerators: export_types casts each index from 0 to 7 back to a
// Value_Class.
constexpr int class_count = 8;

// Templates live as long as the process; they are never disposed, because at
// exit V8 is gone before static destructors run.
Nan::Persistent<v8::FunctionTemplate>* templates[class_count];

// Passed to a constructor by get_js_object: build the object, bind nothing.
int bind_later_sentinel;

// False only while get_constructor makes the singleton objects with `new`. Once true, js_new
// refuses every construct call, so no further instances of the class can appear.
bool booleans_locked = false;
bool null_locked = false;

int index_of(Value_Class kind) { return static_cast<int>(kind); }

// The test is on the address inside the External, so an ordinary single argument, even an invalid
// one, goes on to the normal constructor checks.
bool is_bind_later_call(Nan::NAN_METHOD_ARGS_TYPE info) {
  return info.Length() == 1 && info[0]->IsExternal() &&
         info[0].As<v8::External>()->Value() == &bind_later_sentinel;
}

void clear_binding(v8::Local<v8::Object> object) {
  object->SetAlignedPointerInInternalField(0, nullptr);
}

// The field is read back as a Nan::ObjectWrap pointer by Unwrap, so the wrapper is converted to
// that base before it is stored as void*. Without the cast the address could be off if the base
// did not sit at the start of the object.
void bind(v8::Local<v8::Object> object, Value_Wrapper* wrapper) {
  object->SetAlignedPointerInInternalField(0, static_cast<Nan::ObjectWrap*>(wrapper));
}

// Calls a class constructor with `new`, as a call without `new` must.
void forward_to_new(Nan::NAN_METHOD_ARGS_TYPE info, v8::Local<v8::Function> constructor) {
  // The arguments are passed on unchecked; the construct call validates them. If it throws, no
  // return value is set and the exception stays pending.
  std::vector<v8::Local<v8::Value>> args;
  for (int i = 0; i < info.Length(); ++i) args.push_back(info[i]);
  v8::Local<v8::Object> made;
  if (Nan::NewInstance(constructor, static_cast<int>(args.size()), args.data()).ToLocal(&made)) {
    info.GetReturnValue().Set(made);
  }
}

// Declared early because new_unbound_instance needs it, while its definition depends on
// build_template and the method tables.
v8::Local<v8::Function> constructor_of(Value_Class kind);

// Empty, with the exception pending, when even that fails (a full stack).
v8::Local<v8::Object> new_unbound_instance(Value_Class kind) {
  // The sentinel makes js_new skip construct_value, so the object comes back with an empty field
  // for get_js_object to bind to an existing wrapper.
  v8::Local<v8::Value> sentinel = Nan::New<v8::External>(&bind_later_sentinel);
  return Nan::NewInstance(constructor_of(kind), 1, &sentinel).FromMaybe(v8::Local<v8::Object>());
}

// Prototype methods carry a signature, so the holder is an instance of the
// class. Its constructor clears the field before anything can fail, so an
// object that was never bound reads as null, never as a stray pointer.
Value_Wrapper* receiver(Nan::NAN_METHOD_ARGS_TYPE info) {
  Value_Wrapper* wrapper = Value_Wrapper::unwrap(info.Holder());
  if (!wrapper) Nan::ThrowTypeError("The receiver is not a bound SassValue object");
  return wrapper;
}

bool expect_one(Nan::NAN_METHOD_ARGS_TYPE info) {
  if (info.Length() == 1) return true;
  Nan::ThrowTypeError("Expected just one argument");
  return false;
}

// NaN and the infinities count as numbers here. Number values accept them, while the colour
// setters refuse them afterwards in clamp_channel.
bool read_number_argument(Nan::NAN_METHOD_ARGS_TYPE info, double* out) {
  if (!expect_one(info)) return false;
  if (!info[0]->IsNumber()) {
    Nan::ThrowTypeError("Supplied value should be a number");
    return false;
  }
  *out = Nan::To<double>(info[0]).FromJust();
  return true;
}

// The whole text of a string; false when it holds a NUL character, which the
// flat values would take for the end of the text.
bool text_without_null(v8::Local<v8::Value> value, std::string* out) {
  *out = utf8_of(value);
  return !has_null_character(*out);
}

bool read_string_argument(Nan::NAN_METHOD_ARGS_TYPE info, std::string* out) {
  if (!expect_one(info)) return false;
  if (!info[0]->IsString()) {
    Nan::ThrowTypeError("Supplied value should be a string");
    return false;
  }
  if (!text_without_null(info[0], out)) {
    Nan::ThrowTypeError("Supplied value should not contain a null character");
    return false;
  }
  return true;
}

// An index argument: a number read as unsigned 32-bit, below the length.
bool read_index(v8::Local<v8::Value> value, uint32_t length, uint32_t* out) {
  // The type is tested first because the conversion below would accept nearly anything. It also
  // truncates and wraps: 1.7 becomes 1 and 4294967296 becomes 0.
  if (!value->IsNumber()) {
    Nan::ThrowTypeError("Supplied index should be an integer");
    return false;
  }
  *out = Nan::To<uint32_t>(value).FromJust();
  // A negative index is caught here as well: -1 has become 4294967295, which is not below any
  // 32-bit length.
  if (*out >= length) {
    Nan::ThrowRangeError("Out of bound index");
    return false;
  }
  return true;
}

// A value object argument of a setter; answers a copy of its value.
Sass_Value* read_value_argument(v8::Local<v8::Value> value, const char* not_wrapped) {
  if (!value->IsObject()) {
    Nan::ThrowTypeError("Supplied value should be a SassValue object");
    return nullptr;
  }
  // Null covers both an object of a foreign class and an instance that was never bound to a
  // wrapper.
  Value_Wrapper* wrapper = unwrap_js_value(value);
  if (!wrapper) {
    Nan::ThrowTypeError(not_wrapped);
    return nullptr;
  }
  // The copy belongs to the caller, who must store or free it. Copying keeps the argument's
  // wrapper the sole owner of its own value and lets a list be stored into itself without forming
  // a cycle.
  Sass_Value* copy = copy_value(wrapper->value());
  if (!copy) Nan::ThrowError("Out of memory");
  return copy;
}

// Channels beyond their range are clamped; only a number that is not finite
// has no sensible colour and is refused.
bool clamp_channel(double amount, Sass_Color_Channel channel, double* out) {
  // On refusal *out is left untouched, so callers must not read it after false.
  if (!std::isfinite(amount)) return false;
  // Alpha runs from 0 to 1 and the other channels from 0 to 255: a red of 300 becomes 255, an
  // alpha of 1.5 becomes 1, and -20 becomes 0 in either case.
  const double top = channel == SASS_ALPHA ? 1.0 : 255.0;
  *out = amount < 0 ? 0 : amount > top ? top : amount;
  return true;
}

constexpr const char* channel_not_finite = "Color channels should be finite numbers";

// Why a constructor could not build its value: an Error, or a RangeError for
// numbers out of range.
struct Failure {
  // Left empty when the value could not be allocated. js_new tells the two cases apart by this, so
  // a constructor that rejects its arguments must set a message.
  std::string message;
  bool out_of_range = false;
};

// ---- constructors: each answers the value or sets `error` ----

Sass_Value* construct_number(Nan::NAN_METHOD_ARGS_TYPE info, Failure* error) {
  // Missing arguments keep the defaults, the number 0 without a unit, and arguments after the
  // second are ignored.
  double amount = 0;
  std::string unit;
  if (info.Length() >= 1) {
    if (!info[0]->IsNumber()) {
      *error = {"First argument should be a number."};
      return nullptr;
    }
    amount = Nan::To<double>(info[0]).FromJust();
  }
  if (info.Length() >= 2) {
    if (!info[1]->IsString()) {
      *error = {"Second argument should be a string."};
      return nullptr;
    }
    if (!text_without_null(info[1], &unit)) {
      *error = {"Second argument should not contain a null character."};
      return nullptr;
    }
  }
  return new_number_value(amount, unit.c_str());
}

// A null result without a message set here means that new_string_value failed.
Sass_Value* construct_string(Nan::NAN_METHOD_ARGS_TYPE info, Failure* error) {
  std::string text;
  if (info.Length() >= 1) {
    if (!info[0]->IsString()) {
      *error = {"Argument should be a string."};
      return nullptr;
    }
    if (!text_without_null(info[0], &text)) {
      *error = {"Argument should not contain a null character."};
      return nullptr;
    }
  }
  return new_string_value(text.c_str());
}

Sass_Value* construct_color(Nan::NAN_METHOD_ARGS_TYPE info, Failure* error) {
  // Opaque black, the colour for no arguments. The three-argument form overwrites only the first
  // three entries and so keeps the alpha of 1.
  double channels[4] = {0, 0, 0, 1};
  switch (info.Length()) {
    case 0:
      break;
    case 1: {
      if (!info[0]->IsNumber()) {
        *error = {"Only argument should be an integer."};
        return nullptr;
      }
      // Going through int32 and back to unsigned keeps the low 32 bits of the number, so values
      // above 2147483647 work too. 0x80FF0000 gives red 255, green 0, blue 0 and alpha 128 / 255,
      // about 0.5. A number without the top byte, such as 0xFF8000, gets alpha 0 and is fully
      // transparent.
      const uint32_t argb = static_cast<uint32_t>(Nan::To<int32_t>(info[0]).FromJust());
      channels[0] = (argb >> 16) & 0xff;
      channels[1] = (argb >> 8) & 0xff;
      channels[2] = argb & 0xff;
      channels[3] = ((argb >> 24) & 0xff) / 255.0;
      break;
    }
    case 3:
    case 4:
      for (int i = 0; i < info.Length(); ++i) {
        if (!info[i]->IsNumber()) {
          *error = {"Constructor arguments should be numbers exclusively."};
          return nullptr;
        }
        const double amount = Nan::To<double>(info[i]).FromJust();
        // The cast relies on the enumerators being numbered in argument order, red, green, blue,
        // alpha, so that index 3 gets the 0 to 1 range.
        if (!clamp_channel(amount, static_cast<Sass_Color_Channel>(i), &channels[i])) {
          *error = {channel_not_finite, true};
          return nullptr;
        }
      }
      break;
    default:
      *error = {"Constructor should be invoked with either 0, 1, 3 or 4 arguments."};
      return nullptr;
  }
  return new_color_value(channels[0], channels[1], channels[2], channels[3]);
}

bool read_length(v8::Local<v8::Value> value, uint32_t* out, Failure* error) {
  if (!value->IsNumber()) {
    *error = {"First argument should be an integer."};
    return false;
  }
  const double length = Nan::To<double>(value).FromJust();
  // The check is made on the double, before the conversion can wrap: 4294967297 would otherwise
  // turn into a length of 1. The limit itself, 1048576, is allowed. A fraction within range is
  // truncated afterwards, so 2.5 gives 2 slots.
  if (length < 0 || length > max_collection_length) {
    *error = {"Length should be between 0 and " + std::to_string(static_cast<long>(max_collection_length)), true};
    return false;
  }
  *out = Nan::To<uint32_t>(value).FromJust();
  return true;
}

// Without arguments the result is an empty, comma-separated list. read_length fills in `error`
// itself, so its failure is simply passed on.
Sass_Value* construct_list(Nan::NAN_METHOD_ARGS_TYPE info, Failure* error) {
  uint32_t length = 0;
  bool comma = true;
  if (info.Length() >= 1 && !read_length(info[0], &length, error)) return nullptr;
  if (info.Length() >= 2) {
    if (!info[1]->IsBoolean()) {
      *error = {"Second argument should be a boolean."};
      return nullptr;
    }
    comma = Nan::To<bool>(info[1]).FromJust();
  }
  return new_list_value(length, comma ? SASS_COMMA : SASS_SPACE, false);
}

Sass_Value* construct_map(Nan::NAN_METHOD_ARGS_TYPE info, Failure* error) {
  uint32_t length = 0;
  if (info.Length() >= 1 && !read_length(info[0], &length, error)) return nullptr;
  return new_map_value(length);
}

// Builds a SassError value that JavaScript can return; nothing is thrown for the message itself.
Sass_Value* construct_error(Nan::NAN_METHOD_ARGS_TYPE info, Failure* error) {
  std::string message;
  if (info.Length() >= 1) {
    if (!info[0]->IsString()) {
      *error = {"Argument should be a string."};
      return nullptr;
    }
    if (!text_without_null(info[0], &message)) {
      *error = {"Argument should not contain a null character."};
      return nullptr;
    }
  }
  return new_error_value(message.c_str());
}

Sass_Value* construct_value(Value_Class kind, Nan::NAN_METHOD_ARGS_TYPE info, Failure* error) {
  switch (kind) {
    case Value_Class::Number: return construct_number(info, error);
    case Value_Class::String: return construct_string(info, error);
    case Value_Class::Color: return construct_color(info, error);
    case Value_Class::List: return construct_list(info, error);
    case Value_Class::Map: return construct_map(info, error);
    case Value_Class::Error: return construct_error(info, error);
    // These two classes have constructors of their own and do not come through here. Listing them
    // keeps the switch complete over the enum.
    case Value_Class::Boolean:
    case Value_Class::Null: break;
  }
  *error = {"Unknown type encountered."};
  return nullptr;
}

// The common constructor of the six plain classes; the class is the data.
NAN_METHOD(js_new) {
  // build_template stored the class index as the function's data, which is how one callback serves
  // six classes.
  const auto kind = static_cast<Value_Class>(Nan::To<int32_t>(info.Data()).FromJust());
  if (!info.IsConstructCall()) return forward_to_new(info, constructor_of(kind));
  v8::Local<v8::Object> self = info.This();
  // This precedes every early exit, including the throws below, because script may get hold of an
  // object whose construction failed. receiver then finds null in it and throws a TypeError.
  clear_binding(self);
  // get_js_object is making an object for a wrapper that exists already; a second value must not
  // be created for it.
  if (is_bind_later_call(info)) return info.GetReturnValue().Set(self);
  Failure failure;
  Sass_Value* value = construct_value(kind, info, &failure);
  if (!value) {
    // Only a failed allocation leaves the message empty, since the argument checks fill it in.
    if (failure.message.empty()) return Nan::ThrowError("Out of memory");
    if (failure.out_of_range) return Nan::ThrowRangeError(failure.message.c_str());
    return Nan::ThrowError(failure.message.c_str());
  }
  (new Value_Wrapper(kind, value))->bind_to(self);
  info.GetReturnValue().Set(self);
}

// ---- methods ----

NAN_METHOD(number_get_value) {
  // When receiver answers null its exception is already pending, so the methods here just return
  // without a result.
  if (Value_Wrapper* w = receiver(info)) info.GetReturnValue().Set(number_value_amount(w->value()));
}

NAN_METHOD(number_get_unit) {
  if (Value_Wrapper* w = receiver(info)) {
    // A null unit is reported as an empty string, so script receives a string either way.
    const char* unit = number_value_unit(w->value());
    info.GetReturnValue().Set(Nan::New(unit ? unit : "").ToLocalChecked());
  }
}

NAN_METHOD(number_set_value) {
  Value_Wrapper* w = receiver(info);
  double amount;
  // The && skips the argument check when the receiver was rejected, so only one exception is
  // thrown per call.
  if (w && read_number_argument(info, &amount)) set_number_value_amount(w->value(), amount);
}

NAN_METHOD(number_set_unit) {
  Value_Wrapper* w = receiver(info);
  std::string unit;
  if (w && read_string_argument(info, &unit)) set_number_value_unit(w->value(), unit.c_str());
}

NAN_METHOD(string_get_value) {
  if (Value_Wrapper* w = receiver(info)) {
    const char* text = string_value_text(w->value());
    info.GetReturnValue().Set(Nan::New(text ? text : "").ToLocalChecked());
  }
}

NAN_METHOD(string_set_value) {
  Value_Wrapper* w = receiver(info);
  std::string text;
  if (w && read_string_argument(info, &text)) set_string_value_text(w->value(), text.c_str());
}

// The channel is a template argument, so one body yields a separate callback for each of getR,
// getG, getB and getA without a lookup at run time.
template <Sass_Color_Channel channel>
NAN_METHOD(color_get_channel) {
  if (Value_Wrapper* w = receiver(info)) {
    info.GetReturnValue().Set(color_value_channel(w->value(), channel));
  }
}

template <Sass_Color_Channel channel>
NAN_METHOD(color_set_channel) {
  Value_Wrapper* w = receiver(info);
  double amount;
  if (!w || !read_number_argument(info, &amount)) return;
  double clamped;
  // Clamping is shared with the constructor, so setR(300) and a constructor argument of 300 both
  // end up as 255.
  if (!clamp_channel(amount, channel, &clamped)) return Nan::ThrowRangeError(channel_not_finite);
  set_color_value_channel(w->value(), channel, clamped);
}

NAN_METHOD(list_get_length) {
  if (Value_Wrapper* w = receiver(info)) info.GetReturnValue().Set(list_value_length(w->value()));
}

NAN_METHOD(list_get_separator) {
  if (Value_Wrapper* w = receiver(info)) {
    // The separator is a boolean in JavaScript, true for comma, matching the second constructor
    // argument of a list.
    info.GetReturnValue().Set(list_value_separator(w->value()) == SASS_COMMA);
  }
}

NAN_METHOD(list_set_separator) {
  Value_Wrapper* w = receiver(info);
  if (!w || !expect_one(info)) return;
  if (!info[0]->IsBoolean()) return Nan::ThrowTypeError("Supplied value should be a boolean");
  set_list_value_separator(w->value(), Nan::To<bool>(info[0]).FromJust() ? SASS_COMMA : SASS_SPACE);
}

// getValue / getKey of lists and maps: a fresh wrapper of a copy of the slot.
template <Sass_Value* (*read)(const Sass_Value*, uint32_t), uint32_t (*length)(const Sass_Value*)>
NAN_METHOD(collection_get) {
  Value_Wrapper* w = receiver(info);
  if (!w || !expect_one(info)) return;
  uint32_t index;
  if (!read_index(info[0], length(w->value()), &index)) return;
  // The item is independent of the collection: changing it has no effect there until it is stored
  // with a setter. A slot that reads as a null pointer comes back as the SassNull singleton.
  v8::Local<v8::Object> item = wrap_sass_value(read(w->value(), index));
  // Empty means that the object could not be created and an exception is pending.
  if (!item.IsEmpty()) info.GetReturnValue().Set(item);
}

// Shared by the list and map setters, which differ in the store function, the length function and
// the message for a foreign object.
template <void (*store)(Sass_Value*, uint32_t, Sass_Value*), uint32_t (*length)(const Sass_Value*)>
void collection_set(Nan::NAN_METHOD_ARGS_TYPE info, const char* not_wrapped) {
  Value_Wrapper* w = receiver(info);
  if (!w) return;
  if (info.Length() != 2) return Nan::ThrowTypeError("Expected two arguments");
  // Checked before the item is copied, so a wrong index type fails without a copy to release. It
  // also fixes which error is reported when both arguments are bad.
  if (!info[0]->IsNumber()) return Nan::ThrowTypeError("Supplied index should be an integer");
  Sass_Value* item = read_value_argument(info[1], not_wrapped);
  if (!item) return;
  uint32_t index;
  // From here on `item` is owned by this function, so an index out of bounds must free it before
  // returning. After a successful store the container has it, and it must not be freed here.
  if (!read_index(info[0], length(w->value()), &index)) return free_value(item);
  store(w->value(), index, item);
}

NAN_METHOD(list_set_value) {
  collection_set<set_list_value_item, list_value_length>(info, "A SassValue is expected as the list item");
}

NAN_METHOD(map_get_length) {
  if (Value_Wrapper* w = receiver(info)) info.GetReturnValue().Set(map_value_length(w->value()));
}

NAN_METHOD(map_set_value) {
  collection_set<set_map_value_item, map_value_length>(info, "A SassValue is expected as a map value");
}

NAN_METHOD(map_set_key) {
  collection_set<set_map_value_key, map_value_length>(info, "A SassValue is expected as a map key");
}

// Runs before a function is made from the template, so that the prototype is complete when the
// first instance appears.
void set_methods(Value_Class kind, v8::Local<v8::FunctionTemplate> tpl) {
  switch (kind) {
    case Value_Class::Number:
      Nan::SetPrototypeMethod(tpl, "getValue", number_get_value);
      Nan::SetPrototypeMethod(tpl, "getUnit", number_get_unit);
      Nan::SetPrototypeMethod(tpl, "setValue", number_set_value);
      Nan::SetPrototypeMethod(tpl, "setUnit", number_set_unit);
      break;
    case Value_Class::String:
      Nan::SetPrototypeMethod(tpl, "getValue", string_get_value);
      Nan::SetPrototypeMethod(tpl, "setValue", string_set_value);
      break;
    case Value_Class::Color:
      Nan::SetPrototypeMethod(tpl, "getR", color_get_channel<SASS_RED>);
      Nan::SetPrototypeMethod(tpl, "getG", color_get_channel<SASS_GREEN>);
      Nan::SetPrototypeMethod(tpl, "getB", color_get_channel<SASS_BLUE>);
      Nan::SetPrototypeMethod(tpl, "getA", color_get_channel<SASS_ALPHA>);
      Nan::SetPrototypeMethod(tpl, "setR", color_set_channel<SASS_RED>);
      Nan::SetPrototypeMethod(tpl, "setG", color_set_channel<SASS_GREEN>);
      Nan::SetPrototypeMethod(tpl, "setB", color_set_channel<SASS_BLUE>);
      Nan::SetPrototypeMethod(tpl, "setA", color_set_channel<SASS_ALPHA>);
      break;
    case Value_Class::List:
      Nan::SetPrototypeMethod(tpl, "getLength", list_get_length);
      Nan::SetPrototypeMethod(tpl, "getSeparator", list_get_separator);
      Nan::SetPrototypeMethod(tpl, "setSeparator", list_set_separator);
      Nan::SetPrototypeMethod(tpl, "getValue", collection_get<list_value_item, list_value_length>);
      Nan::SetPrototypeMethod(tpl, "setValue", list_set_value);
      break;
    case Value_Class::Map:
      Nan::SetPrototypeMethod(tpl, "getLength", map_get_length);
      Nan::SetPrototypeMethod(tpl, "getKey", collection_get<map_value_key, map_value_length>);
      Nan::SetPrototypeMethod(tpl, "setKey", map_set_key);
      Nan::SetPrototypeMethod(tpl, "getValue", collection_get<map_value_item, map_value_length>);
      Nan::SetPrototypeMethod(tpl, "setValue", map_set_value);
      break;
    // SassBoolean gets its getValue in Boolean_Wrapper::get_constructor. SassNull and SassError
    // have no methods.
    case Value_Class::Boolean:
    case Value_Class::Null:
    case Value_Class::Error:
      break;
  }
}

v8::Local<v8::FunctionTemplate> build_template(Value_Class kind, Nan::FunctionCallback constructor) {
  v8::Local<v8::FunctionTemplate> tpl =
      Nan::New<v8::FunctionTemplate>(constructor, Nan::New(index_of(kind)));
  tpl->SetClassName(Nan::New(class_names[index_of(kind)]).ToLocalChecked());
  // Room for the wrapper pointer. clear_binding, bind and unwrap all use this one field, at index
  // 0.
  tpl->InstanceTemplate()->SetInternalFieldCount(1);
  set_methods(kind, tpl);
  // Recording the template makes later requests reuse it. A second template for the same class
  // would yield a different constructor, and HasInstance would not recognise objects made from the
  // other one.
  templates[index_of(kind)] = new Nan::Persistent<v8::FunctionTemplate>(tpl);
  return tpl;
}

v8::Local<v8::Function> constructor_of(Value_Class kind) {
  // The singleton classes take their own route because their first request must also create the
  // shared objects and lock the class.
  switch (kind) {
    case Value_Class::Boolean: return Boolean_Wrapper::get_constructor();
    case Value_Class::Null: return Null_Wrapper::get_constructor();
    default: break;
  }
  Nan::Persistent<v8::FunctionTemplate>* kept = templates[index_of(kind)];
  v8::Local<v8::FunctionTemplate> tpl = kept ? Nan::New(*kept) : build_template(kind, js_new);
  return Nan::GetFunction(tpl).ToLocalChecked();
}

// Called for tags that get a plain wrapper. Booleans and nulls are answered from the singletons
// before this point, so the default stands for SASS_ERROR.
Value_Class class_of_tag(Sass_Value_Tag tag) {
  switch (tag) {
    case SASS_NUMBER: return Value_Class::Number;
    case SASS_COLOR: return Value_Class::Color;
    case SASS_STRING: return Value_Class::String;
    case SASS_LIST: return Value_Class::List;
    case SASS_MAP: return Value_Class::Map;
    default: return Value_Class::Error;
  }
}

}  // namespace

// Takes ownership of `value`, which the destructor frees. Callers therefore pass a new value or a
// copy, not one that the compiler still owns.
Value_Wrapper::Value_Wrapper(Value_Class kind, Sass_Value* value) : kind_(kind), value_(value) {}

Value_Wrapper::~Value_Wrapper() { free_value(value_); }

v8::Local<v8::Object> Value_Wrapper::get_js_object() {
  // The object is created at most once per binding; later calls return the same one. If creation
  // fails, the empty handle is returned and the wrapper stays unbound, so whoever made it still
  // has to delete it.
  if (persistent().IsEmpty()) {
    v8::Local<v8::Object> object = new_unbound_instance(kind_);
    if (object.IsEmpty()) return object;
    bind_to(object);
  }
  return handle();
}

// Callers hold an instance of one of the classes (a method signature or a
// template test), so the field exists; it is null until bound.
Value_Wrapper* Value_Wrapper::unwrap(v8::Local<v8::Object> object) {
  return Nan::ObjectWrap::Unwrap<Value_Wrapper>(object);
}

Boolean_Wrapper::Boolean_Wrapper(bool flag) : Value_Wrapper(Value_Class::Boolean, new_boolean_value(flag)) {}

Boolean_Wrapper& Boolean_Wrapper::get_instance(bool flag) {
  // Both instances are made on the first call and never deleted, so the references stay valid and
  // no destructor touches V8 handles at exit.
  static Boolean_Wrapper* const false_instance = new Boolean_Wrapper(false);
  static Boolean_Wrapper* const true_instance = new Boolean_Wrapper(true);
  return flag ? *true_instance : *false_instance;
}

v8::Local<v8::Function> Boolean_Wrapper::get_constructor() {
  const int index = index_of(Value_Class::Boolean);
  if (templates[index]) return Nan::GetFunction(Nan::New(*templates[index])).ToLocalChecked();
  // Inside this class, js_new names the static member and not the common constructor of the plain
  // classes.
  v8::Local<v8::FunctionTemplate> tpl = build_template(Value_Class::Boolean, js_new);
  // Added before GetFunction, since a template should not be changed once a function has been made
  // from it.
  Nan::SetPrototypeMethod(tpl, "getValue", get_value);
  v8::Local<v8::Function> constructor = Nan::GetFunction(tpl).ToLocalChecked();
  for (bool flag : {false, true}) {
    Boolean_Wrapper& singleton = get_instance(flag);
    // A construct call without arguments passes through js_new because booleans_locked is still
    // false, and returns an object with a cleared field. bind then points it at the singleton.
    v8::Local<v8::Object> object = Nan::NewInstance(constructor).ToLocalChecked();
    bind(object, &singleton);
    // The persistent handle keeps the object alive even if script drops or overwrites TRUE and
    // FALSE on the constructor.
    singleton.kept_.Reset(object);
    Nan::Set(constructor, Nan::New(flag ? "TRUE" : "FALSE").ToLocalChecked(), object);
  }
  // Must come after the loop: set any earlier, it would make the construct calls above throw and
  // ToLocalChecked abort the process.
  booleans_locked = true;
  return constructor;
}

v8::Local<v8::Object> Boolean_Wrapper::get_js_object() {
  // Ensures that kept_ is filled, as a value may be wrapped before anything has asked for the
  // constructor. Once the template exists this is only a lookup.
  get_constructor();
  return Nan::New(kept_);
}

NAN_METHOD(Boolean_Wrapper::js_new) {
  if (info.IsConstructCall()) {
    if (booleans_locked) return Nan::ThrowTypeError("Cannot instantiate SassBoolean");
    clear_binding(info.This());
    return info.GetReturnValue().Set(info.This());
  }
  if (info.Length() != 1 || !info[0]->IsBoolean()) {
    return Nan::ThrowTypeError("Expected one boolean argument");
  }
  // A plain call converts: SassBoolean(true) answers the same object as SassBoolean.TRUE, so
  // results can be compared with ===.
  info.GetReturnValue().Set(get_instance(Nan::To<bool>(info[0]).FromJust()).get_js_object());
}

NAN_METHOD(Boolean_Wrapper::get_value) {
  if (Value_Wrapper* w = receiver(info)) info.GetReturnValue().Set(boolean_value_flag(w->value()));
}

Null_Wrapper::Null_Wrapper() : Value_Wrapper(Value_Class::Null, new_null_value()) {}

Null_Wrapper& Null_Wrapper::get_instance() {
  static Null_Wrapper* const instance = new Null_Wrapper();
  return *instance;
}

v8::Local<v8::Function> Null_Wrapper::get_constructor() {
  const int index = index_of(Value_Class::Null);
  // An existing template means that the singleton object was set up too, so the steps below run
  // once.
  if (templates[index]) return Nan::GetFunction(Nan::New(*templates[index])).ToLocalChecked();
  v8::Local<v8::Function> constructor =
      Nan::GetFunction(build_template(Value_Class::Null, js_new)).ToLocalChecked();
  Null_Wrapper& singleton = get_instance();
  v8::Local<v8::Object> object = Nan::NewInstance(constructor).ToLocalChecked();
  bind(object, &singleton);
  singleton.kept_.Reset(object);
  Nan::Set(constructor, Nan::New("NULL").ToLocalChecked(), object);
  // As with booleans, the lock follows the one construct call that is allowed.
  null_locked = true;
  return constructor;
}

v8::Local<v8::Object> Null_Wrapper::get_js_object() {
  get_constructor();
  return Nan::New(kept_);
}

NAN_METHOD(Null_Wrapper::js_new) {
  if (info.IsConstructCall()) {
    if (null_locked) return Nan::ThrowTypeError("Cannot instantiate SassNull");
    clear_binding(info.This());
    return info.GetReturnValue().Set(info.This());
  }
  // Unlike the boolean version, a plain call ignores its arguments, because there is just one
  // possible answer.
  info.GetReturnValue().Set(get_instance().get_js_object());
}

void export_types(v8::Local<v8::Object> exports) {
  v8::Local<v8::Object> types = Nan::New<v8::Object>();
  for (int i = 0; i < class_count; ++i) {
    // Asking for each constructor builds its template, so after this loop unwrap_js_value can
    // recognise all eight classes.
    Nan::Set(types, Nan::New(export_names[i]).ToLocalChecked(), constructor_of(static_cast<Value_Class>(i)));
  }
  Nan::Set(exports, Nan::New("types").ToLocalChecked(), types);
}

// The object of a new plain wrapper; a wrapper left without one is freed.
v8::Local<v8::Object> bound_object(Value_Wrapper* wrapper) {
  v8::Local<v8::Object> object = wrapper->get_js_object();
  // Deleting the wrapper also frees its value. Once bound, the wrapper must not be deleted here,
  // because the object's field points at it.
  if (object.IsEmpty()) delete wrapper;
  return object;
}

// The value stays the caller's: it is either copied or mapped to a singleton. The result can be
// empty with an exception pending when no object could be made.
v8::Local<v8::Object> wrap_sass_value(const Sass_Value* value) {
  if (!value) return Null_Wrapper::get_instance().get_js_object();
  const Sass_Value_Tag tag = value_tag(value);
  switch (tag) {
    case SASS_BOOLEAN: return Boolean_Wrapper::get_instance(boolean_value_flag(value)).get_js_object();
    case SASS_NULL: return Null_Wrapper::get_instance().get_js_object();
    case SASS_NUMBER:
    case SASS_COLOR:
    case SASS_STRING:
    case SASS_LIST:
    case SASS_MAP:
    case SASS_ERROR: {
      Sass_Value* copy = copy_value(value);
      if (!copy) {
        Nan::ThrowError("Out of memory");
        // An object is returned even though an exception is pending, so on this path a non-empty
        // result does not mean success.
        return Null_Wrapper::get_instance().get_js_object();
      }
      return bound_object(new Value_Wrapper(class_of_tag(tag), copy));
    }
    default:
      break;
  }
  const char* message = "Unknown type encountered.";
  Nan::ThrowTypeError(message);
  // An unknown tag both throws and yields a SassError object carrying the same message.
  return bound_object(new Value_Wrapper(Value_Class::Error, new_error_value(message)));
}

Value_Wrapper* unwrap_js_value(v8::Local<v8::Value> value) {
  if (!value->IsObject()) return nullptr;
  for (Nan::Persistent<v8::FunctionTemplate>* kept : templates) {
    // An entry is null until its class is first used, and no instance can exist before that. The
    // instance test must precede the unwrap, because an object of another kind may have no
    // internal field to read.
    if (kept && Nan::New(*kept)->HasInstance(value)) {
      return Value_Wrapper::unwrap(value.As<v8::Object>());
    }
  }
  return nullptr;
}

}  // namespace binding
