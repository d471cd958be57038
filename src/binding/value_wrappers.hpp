#ifndef VELMORA_BINDING_VALUE_WRAPPERS_HPP
#define VELMORA_BINDING_VALUE_WRAPPERS_HPP

#include <nan.h>

#include "velmora.h"

namespace binding {

// The JavaScript classes of the stylesheet values, in the order "types" lists them.
enum class Value_Class { Number, String, Color, Boolean, List, Map, Null, Error };

// The native side of a JavaScript value object: owns one Sass_Value until the
// garbage collector finalises the object it is bound to.
class Value_Wrapper : public Nan::ObjectWrap {
 public:
  Value_Wrapper(Value_Class kind, Sass_Value* value);
  ~Value_Wrapper() override;
  Value_Wrapper(const Value_Wrapper&) = delete;
  Value_Wrapper& operator=(const Value_Wrapper&) = delete;

  // The bound JavaScript object; a plain wrapper gets one on first use. Empty,
  // with the exception pending, when no object could be made.
  virtual v8::Local<v8::Object> get_js_object();

  // Binds a fresh, unbound object of the wrapper's class (held weakly).
  void bind_to(v8::Local<v8::Object> object) { Wrap(object); }

  Sass_Value* value() const { return value_; }

  // The wrapper of a method's receiver; null when the object was never bound.
  static Value_Wrapper* unwrap(v8::Local<v8::Object> object);

 protected:
  Value_Class kind_;
  Sass_Value* value_;
};

// The process-wide wrappers of true, false and null; their objects are held
// strongly and the wrappers are never freed, so nothing touches V8 at exit.
class Boolean_Wrapper : public Value_Wrapper {
 public:
  static Boolean_Wrapper& get_instance(bool flag);
  static v8::Local<v8::Function> get_constructor();
  v8::Local<v8::Object> get_js_object() override;

 private:
  explicit Boolean_Wrapper(bool flag);
  static NAN_METHOD(js_new);
  static NAN_METHOD(get_value);
  Nan::Persistent<v8::Object> kept_;
};

class Null_Wrapper : public Value_Wrapper {
 public:
  static Null_Wrapper& get_instance();
  static v8::Local<v8::Function> get_constructor();
  v8::Local<v8::Object> get_js_object() override;

 private:
  Null_Wrapper();
  static NAN_METHOD(js_new);
  Nan::Persistent<v8::Object> kept_;
};

// Installs exports."types" with the eight constructors.
void export_types(v8::Local<v8::Object> exports);

// The JavaScript object for a copy of the value (the caller keeps its own).
// A warning value throws the TypeError "Unknown type encountered."; the object
// is empty when none could be made, with the exception pending.
v8::Local<v8::Object> wrap_sass_value(const Sass_Value* value);

// The wrapper behind a value object of one of the eight classes, else null.
// Classes are told apart by their templates, never by field counts.
Value_Wrapper* unwrap_js_value(v8::Local<v8::Value> value);

}  // namespace binding

#endif
