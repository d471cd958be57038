#ifndef VELMORA_BINDING_CALLBACK_BRIDGE_HPP
#define VELMORA_BINDING_CALLBACK_BRIDGE_HPP

#include <nan.h>
#include <uv.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "js_text.hpp"
#include "velmora.h"

namespace binding {

// Joins a JavaScript importer or function to the compiler's plain callbacks.
// A synchronous render calls the function directly; an asynchronous one parks
// the arguments here, wakes the event loop and waits until JavaScript answers:
// by returning a value other than undefined, through a returned promise, or
// through the "success" method of the bridge object it was given.
//
// Every call hands JavaScript a fresh bridge object that names the bridge and
// the call by number, never by pointer: a kept, repeated or late "success"
// finds no waiting call and throws, instead of answering the wrong call or
// touching a bridge that is gone.
class Bridge_Core {
 public:
  Bridge_Core(v8::Local<v8::Function> function, bool is_sync);
  virtual ~Bridge_Core();
  Bridge_Core(const Bridge_Core&) = delete;
  Bridge_Core& operator=(const Bridge_Core&) = delete;

  static v8::Local<v8::Function> get_wrapper_template();

  // Process exit (process.exit(), an uncaught exception): Node then joins the
  // pool threads, so every waiting call is answered with an error and no
  // later call waits.
  static void release_all(void*);

 protected:
  enum class Phase { idle, queued, running, converting, answered };

  // Event-loop thread: converts the parked arguments and calls the function.
  // An exception thrown by either becomes an error answer for the call.
  void run_call(bool is_async);
  // Event-loop thread: the answer for call `serial`, taken only while that
  // call is the one waiting.
  virtual bool deliver_value(uint64_t serial, v8::Local<v8::Value> value) = 0;
  virtual bool deliver_error(uint64_t serial, const std::string& message) = 0;
  virtual std::vector<v8::Local<v8::Value>> convert_arguments() = 0;
  // Answers a waiting call with the shutdown error.
  virtual void cut_short() = 0;

  static std::atomic<bool> stopping_;
  static const char* const stopping_message;

  uint64_t id_;
  Nan::Callback callback_;
  Nan::AsyncResource* async_resource_ = nullptr;
  bool is_sync_;
  uv_mutex_t mutex_;
  uv_cond_t condition_;
  uv_async_t* async_ = nullptr;
  std::vector<const void*> argv_;
  uint64_t serial_ = 0;
  Phase phase_ = Phase::idle;

 private:
  static NAN_METHOD(js_new);
  static NAN_METHOD(on_success);
  static void on_detached_success(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void answer_from_javascript(v8::Local<v8::Object> call_object, v8::Local<v8::Value> answer);
  static void on_fulfilled(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void on_rejected(const v8::FunctionCallbackInfo<v8::Value>& info);
  static void on_ignored(const v8::FunctionCallbackInfo<v8::Value>& info);
  void answer_with_promise(v8::Local<v8::Promise> promise, uint64_t serial, bool is_async);
  static void dispatch(uv_async_t* handle);
  static void delete_async_handle(uv_handle_t* handle);
  v8::Local<v8::Object> new_call_object(uint64_t serial);
};

template <typename T>
class CallbackBridge : public Bridge_Core {
 public:
  using Bridge_Core::Bridge_Core;

  // Compiling thread: the answer to one call.
  T call(std::vector<const void*> argv) {
    if (is_sync_) {
      Nan::HandleScope scope;
      argv_ = std::move(argv);
      ++serial_;
      phase_ = Phase::running;
      run_call(false);
      return take_answer();
    }
    uv_mutex_lock(&mutex_);
    if (stopping_) {
      uv_mutex_unlock(&mutex_);
      return error_answer(stopping_message);
    }
    argv_ = std::move(argv);
    ++serial_;
    phase_ = Phase::queued;
    uv_mutex_unlock(&mutex_);
    uv_async_send(async_);
    uv_mutex_lock(&mutex_);
    while (phase_ != Phase::answered) uv_cond_wait(&condition_, &mutex_);
    T answer = take_answer();
    uv_mutex_unlock(&mutex_);
    return answer;
  }

 protected:
  virtual T convert_result(v8::Local<v8::Value> value) = 0;
  virtual T error_answer(const std::string& message) = 0;
  // Frees an answer that an exception made void.
  virtual void discard(T answer) = 0;

 private:
  T take_answer() {
    T answer = answer_;
    answer_ = T();
    argv_.clear();
    phase_ = Phase::idle;
    return answer;
  }

  bool deliver_value(uint64_t serial, v8::Local<v8::Value> value) override;
  void cut_short() override {
    uv_mutex_lock(&mutex_);
    const bool waiting = phase_ != Phase::idle && phase_ != Phase::answered;
    uv_mutex_unlock(&mutex_);
    if (waiting) store(error_answer(stopping_message));
  }
  bool deliver_error(uint64_t serial, const std::string& message) override {
    if (!claim(serial)) return false;
    store(error_answer(message));
    return true;
  }

  // Marks call `serial` as being answered; false when it is not waiting.
  // The mark also refuses a "success" made while the answer is converted.
  bool claim(uint64_t serial) {
    uv_mutex_lock(&mutex_);
    const bool waiting = phase_ == Phase::running && serial == serial_;
    if (waiting) phase_ = Phase::converting;
    uv_mutex_unlock(&mutex_);
    return waiting;
  }

  // The answer is written under the mutex; the broadcast follows its release.
  void store(T answer) {
    uv_mutex_lock(&mutex_);
    answer_ = answer;
    phase_ = Phase::answered;
    uv_mutex_unlock(&mutex_);
    uv_cond_broadcast(&condition_);
  }

  T answer_ = T();
};

// The message of a thrown JavaScript value, or of a caught exception.
std::string thrown_message(v8::Local<v8::Value> exception);
std::string exception_message(const Nan::TryCatch& try_catch);

template <typename T>
bool CallbackBridge<T>::deliver_value(uint64_t serial, v8::Local<v8::Value> value) {
  if (!claim(serial)) return false;
  Nan::TryCatch try_catch;
  T answer = convert_result(value);
  if (try_catch.HasCaught()) {
    discard(answer);
    answer = error_answer(exception_message(try_catch));
  }
  store(answer);
  return true;
}

// Import path texts in, a NULL-terminated record list out (null declines).
class Importer_Bridge : public CallbackBridge<Sass_Import_Record**> {
 public:
  // Contents with a NUL character are answered through the render's `texts`.
  Importer_Bridge(v8::Local<v8::Function> function, bool is_sync, Null_Character_Texts* texts)
      : CallbackBridge(function, is_sync), texts_(texts) {}

 protected:
  Sass_Import_Record** convert_result(v8::Local<v8::Value> value) override;
  std::vector<v8::Local<v8::Value>> convert_arguments() override;
  Sass_Import_Record** error_answer(const std::string& message) override;
  void discard(Sass_Import_Record** answer) override;

 private:
  Sass_Import_Record* make_import_entry(v8::Local<v8::Object> object);
  Sass_Import_Record* record_of(v8::Local<v8::Value> value);
  Null_Character_Texts* texts_;
};

// Sass_Value arguments in, one Sass_Value out (an error value on failure).
class Function_Bridge : public CallbackBridge<Sass_Value*> {
 public:
  using CallbackBridge::CallbackBridge;

 protected:
  Sass_Value* convert_result(v8::Local<v8::Value> value) override;
  std::vector<v8::Local<v8::Value>> convert_arguments() override;
  Sass_Value* error_answer(const std::string& message) override;
  void discard(Sass_Value* answer) override;
};

// The flat-interface callbacks of every JavaScript importer and function.
Sass_Import_Record** call_js_importer(const char* import_path, Sass_Import_Handler* handler,
                                      Sass_Compilation* compilation);
Sass_Value* call_js_function(Sass_Value* arguments, Sass_Host_Function* function,
                             Sass_Compilation* compilation);

}  // namespace binding

#endif
