/*
 * Carries calls from the stylesheet compiler into JavaScript functions and brings their answers
 * back. call_js_importer and call_js_function fetch a bridge from the compiler's cookie and block
 * in its call; run_call then converts the parked arguments, runs the function and passes the
 * outcome to deliver_value or deliver_error, whether it was returned, thrown, settled by a promise
 * or given to "success". JavaScript refers to a bridge by its number in live_bridges, and the call
 * serial decides whether an answer still counts. In an asynchronous render V8 is touched on the
 * event-loop thread alone, while the compiling thread waits on the condition variable.
 */
#include "callback_bridge.hpp"

#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "value_wrappers.hpp"

namespace binding {

namespace {

// Live bridges by number, touched only on the event-loop thread. Leaked on
// purpose, like the class template: nothing here may run at process exit.
std::unordered_map<uint64_t, Bridge_Core*>& live_bridges() {
  static auto* bridges = new std::unordered_map<uint64_t, Bridge_Core*>();
  return *bridges;
}

// Starts at 1 because 0 stands for "no bridge" in call_of_data. Numbers are not reused, so an old
// call object cannot reach a newer bridge.
uint64_t next_bridge_id = 1;

Nan::Persistent<v8::FunctionTemplate>* bridge_template = nullptr;

// More records than any stylesheet could import; refused before allocating.
constexpr uint32_t max_import_records = 1 << 20;

// The call a bridge object answers, as the array [bridge id, call serial]
// under a private key. Kept off internal fields: V8 traces an object with two
// of them as an embedder wrapper and would read numbers there as pointers.
v8::Local<v8::Private> call_key() {
  // ForApi looks the key up by name in the isolate, so repeated calls give the same key without a
  // stored handle.
  return v8::Private::ForApi(v8::Isolate::GetCurrent(), Nan::New("velmora:CallbackBridge:call").ToLocalChecked());
}

// The bridge id and call serial of a call pair; both 0 for anything else.
std::pair<uint64_t, uint64_t> call_of_data(v8::Local<v8::Value> call) {
  if (call.IsEmpty() || !call->IsArray()) return {0, 0};
  v8::Local<v8::Array> pair = call.As<v8::Array>();
  auto number = [&](uint32_t i) -> uint64_t {
    v8::Local<v8::Value> n;
    return Nan::Get(pair, i).ToLocal(&n) && n->IsNumber() ? static_cast<uint64_t>(n.As<v8::Number>()->Value()) : 0;
  };
  return {number(0), number(1)};
}

std::pair<uint64_t, uint64_t> call_of(v8::Local<v8::Object> object) {
  v8::Local<v8::Value> call;
  // An object without the key yields undefined here, not a failure, and call_of_data turns that
  // into {0, 0} as well.
  if (!object->GetPrivate(Nan::GetCurrentContext(), call_key()).ToLocal(&call)) return {0, 0};
  return call_of_data(call);
}

// Both numbers travel as doubles, which hold integers exactly up to 2^53. The seventh call of
// bridge 3 is stored as [3, 7] and read back unchanged.
v8::Local<v8::Array> call_pair(uint64_t id, uint64_t serial) {
  v8::Local<v8::Array> pair = Nan::New<v8::Array>(2);
  Nan::Set(pair, 0, Nan::New(static_cast<double>(id)));
  Nan::Set(pair, 1, Nan::New(static_cast<double>(serial)));
  return pair;
}

// Accepts null because deliver_value discards whatever convert_result returned, which is null
// after a throw. The walk stops at the first null slot, so freeing a partly filled array needs its
// unfilled slots to be null.
void free_records(Sass_Import_Record** records) {
  if (!records) return;
  for (Sass_Import_Record** r = records; *r; ++r) free_import_entry(*r);
  std::free(records);
}

Sass_Import_Record* error_record(const char* message) {
  Sass_Import_Record* record = new_import_entry(nullptr, nullptr, nullptr, nullptr);
  set_import_entry_error(record, message);
  return record;
}

// Takes ownership of the record: if the array cannot be allocated the record is freed here, so
// callers have nothing to clean up.
Sass_Import_Record** single_record(Sass_Import_Record* record) {
  Sass_Import_Record** records = new_import_entry_array(1);
  if (!records) {
    free_import_entry(record);
    return nullptr;
  }
  records[0] = record;
  return records;
}

// The "message" property of an error object, as text.
bool error_message_of(v8::Local<v8::Object> error, std::string* out) {
  v8::Local<v8::Value> message;
  // A getter may throw here. The exception is left pending for the TryCatch in deliver_value,
  // which makes it the error answer.
  if (!Nan::Get(error, Nan::New("message").ToLocalChecked()).ToLocal(&message)) return false;
  *out = utf8_of(message);
  return true;
}

// An optional string property. `failed` is set when reading it threw.
enum class Field { absent, text, wrong };

// Only undefined counts as absent: {file: null} is wrong, {file: ""} is text and {} is absent.
Field read_text_field(v8::Local<v8::Object> object, const char* key, std::string* out, bool* failed) {
  v8::Local<v8::Value> value;
  if (!Nan::Get(object, Nan::New(key).ToLocalChecked()).ToLocal(&value)) {
    *failed = true;
    return Field::wrong;
  }
  if (value->IsUndefined()) return Field::absent;
  if (!value->IsString()) return Field::wrong;
  *out = utf8_of(value);
  return Field::text;
}

// Keeps an absent field apart from an empty one: no contents gives null, contents "" gives an
// empty copy. The copy ends at the first null character, so the caller must deal with those
// beforehand.
char* heap_copy_or_null(Field field, const std::string& text) {
  return field == Field::text ? heap_copy_of_string(text.c_str()) : nullptr;
}

}  // namespace

std::atomic<bool> Bridge_Core::stopping_{false};
const char* const Bridge_Core::stopping_message = "The render was stopped: the JavaScript environment is shutting down";

void Bridge_Core::release_all(void*) {
  // The flag must go up before the walk. A call that saw it clear under the mutex is already
  // queued when cut_short gets that mutex, and a call that locks later sees the flag. In the other
  // order a call could queue after its bridge was visited and wait for good.
  stopping_ = true;
  for (auto& entry : live_bridges()) entry.second->cut_short();
}

std::string exception_message(const Nan::TryCatch& try_catch) { return thrown_message(try_catch.Exception()); }

std::string thrown_message(v8::Local<v8::Value> exception) {
  // Reading "message" or converting to a string can run script that throws again; this inner catch
  // keeps that second exception away from the caller's TryCatch.
  Nan::TryCatch inner;
  if (exception.IsEmpty()) return "An exception was thrown";
  if (exception->IsObject()) {
    v8::Local<v8::Value> message;
    if (Nan::Get(exception.As<v8::Object>(), Nan::New("message").ToLocalChecked()).ToLocal(&message) &&
        message->IsString()) {
      return utf8_of(message);
    }
  }
  // Reached by non-objects and by objects without a string message: throw 42 gives "42". A Symbol
  // cannot be converted and falls through to the fixed text.
  v8::Local<v8::String> text;
  if (Nan::To<v8::String>(exception).ToLocal(&text)) return utf8_of(text);
  return "An exception was thrown";
}

// Must run on the event-loop thread, since it touches the bridge map and the loop. A synchronous
// bridge gets no async handle, as its call runs the function directly.
Bridge_Core::Bridge_Core(v8::Local<v8::Function> function, bool is_sync)
    : id_(next_bridge_id++), callback_(function), is_sync_(is_sync) {
  uv_mutex_init(&mutex_);
  uv_cond_init(&condition_);
  if (!is_sync_) {
    async_ = new uv_async_t;
    // Done here and not in call, because uv_async_init may not be used from other threads;
    // uv_async_send, which call uses, may.
    uv_async_init(Nan::GetCurrentEventLoop(), async_, dispatch);
    async_->data = this;
    async_resource_ = new Nan::AsyncResource("Corvane:CallbackBridge");
  }
  live_bridges()[id_] = this;
}

Bridge_Core::~Bridge_Core() {
  live_bridges().erase(id_);
  callback_.Reset();
  uv_cond_destroy(&condition_);
  uv_mutex_destroy(&mutex_);
  // uv_close finishes on a later turn of the loop and libuv uses the handle until then. That is
  // why the handle is its own allocation, freed in delete_async_handle, and why its data is
  // cleared first: dispatch must not find the deleted bridge.
  if (async_) {
    async_->data = nullptr;
    uv_close(reinterpret_cast<uv_handle_t*>(async_), delete_async_handle);
  }
  delete async_resource_;
}

void Bridge_Core::delete_async_handle(uv_handle_t* handle) { delete reinterpret_cast<uv_async_t*>(handle); }

v8::Local<v8::Function> Bridge_Core::get_wrapper_template() {
  if (!bridge_template) {
    v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(js_new);
    tpl->SetClassName(Nan::New("CallbackBridge").ToLocalChecked());
    Nan::SetPrototypeMethod(tpl, "success", on_success);
    bridge_template = new Nan::Persistent<v8::FunctionTemplate>(tpl);
  }
  return Nan::GetFunction(Nan::New(*bridge_template)).ToLocalChecked();
}

NAN_METHOD(Bridge_Core::js_new) {
  if (!info.IsConstructCall()) return Nan::ThrowTypeError("Class constructor CallbackBridge cannot be invoked without 'new'");
  // An object built by script carries no call pair, so its "success" throws that the call has
  // ended.
  info.GetReturnValue().Set(info.This());
}

// Its "success" is also an own property bound to it, so that it can be
// passed around detached from the object.
v8::Local<v8::Object> Bridge_Core::new_call_object(uint64_t serial) {
  v8::Local<v8::Context> context = Nan::GetCurrentContext();
  v8::Local<v8::Object> object;
  v8::Local<v8::Function> success;
  // The steps stop at the first failure and return an empty handle, leaving the exception for
  // run_call to report. The object is the data of its own "success", so on_detached_success finds
  // the call pair whatever `this` is.
  if (!Nan::NewInstance(get_wrapper_template()).ToLocal(&object) ||
      object->SetPrivate(context, call_key(), call_pair(id_, serial)).IsNothing() ||
      !v8::Function::New(context, on_detached_success, object).ToLocal(&success) ||
      object->DefineOwnProperty(context, Nan::New("success").ToLocalChecked(), success, v8::DontEnum).IsNothing()) {
    return v8::Local<v8::Object>();
  }
  return object;
}

// The prototype version, hidden by the own property of a call object and so reached only when
// taken from the prototype. It finds the call through the receiver.
NAN_METHOD(Bridge_Core::on_success) {
  answer_from_javascript(info.Holder(), info.Length() > 0 ? info[0] : Nan::Undefined().As<v8::Value>());
}

void Bridge_Core::on_detached_success(const v8::FunctionCallbackInfo<v8::Value>& info) {
  answer_from_javascript(info.Data().As<v8::Object>(),
                         info.Length() > 0 ? info[0] : Nan::Undefined().As<v8::Value>());
}

void Bridge_Core::answer_from_javascript(v8::Local<v8::Object> call_object, v8::Local<v8::Value> answer) {
  const auto call = call_of(call_object);
  auto found = live_bridges().find(call.first);
  if (call.first == 0 || found == live_bridges().end()) {
    return Nan::ThrowError("\"success\" was called on a bridge whose call has ended");
  }
  Bridge_Core* bridge = found->second;
  if (bridge->is_sync_) {
    // A synchronous function answers by returning; its "success" is inert
    // during the call and refused after it.
    if (bridge->phase_ == Phase::running && call.second == bridge->serial_) return;
    return Nan::ThrowError("\"success\" was called on a bridge whose call has ended");
  }
  // Calling "success" without an argument delivers undefined, and unlike returning undefined this
  // does answer the call: an importer declines, a function gets an error value.
  if (!bridge->deliver_value(call.second, answer)) {
    Nan::ThrowError("\"success\" was called for a call that is not waiting for an answer");
  }
}

void Bridge_Core::dispatch(uv_async_t* handle) {
  auto* bridge = static_cast<Bridge_Core*>(handle->data);
  if (!bridge) return;
  uv_mutex_lock(&bridge->mutex_);
  // A wake-up does not prove there is work: libuv may merge several sends into one, and cut_short
  // may have answered the call already. Only a queued call is started, and moving it to running
  // under the mutex keeps it from starting twice.
  const bool queued = bridge->phase_ == Phase::queued;
  if (queued) bridge->phase_ = Phase::running;
  uv_mutex_unlock(&bridge->mutex_);
  if (!queued) return;
  Nan::HandleScope scope;
  // Microtasks run when this scope closes, after a returned promise is watched.
  node::CallbackScope callback_scope(v8::Isolate::GetCurrent(), Nan::New<v8::Object>(), *bridge->async_resource_);
  bridge->run_call(true);
}

void Bridge_Core::run_call(bool is_async) {
  // Copied because serial_ can move on while the function runs: once "success" answers, the
  // compiling thread may wake and park its next call. With the old serial, a late return value or
  // exception is refused by claim and cannot answer that next call.
  const uint64_t serial = serial_;
  Nan::TryCatch try_catch;
  std::vector<v8::Local<v8::Value>> args = convert_arguments();
  // Argument conversion may stop halfway with an exception pending, so the function must not be
  // called with the partial list.
  if (try_catch.HasCaught()) {
    deliver_error(serial, exception_message(try_catch));
    return;
  }
  v8::Local<v8::Object> call_object = new_call_object(serial);
  if (call_object.IsEmpty()) {
    deliver_error(serial, exception_message(try_catch));
    return;
  }
  // The call object goes last, after the converted arguments: an importer receives (path,
  // previous, bridge).
  args.push_back(call_object);
  const int argc = static_cast<int>(args.size());
  Nan::MaybeLocal<v8::Value> returned =
      Nan::Call(callback_.GetFunction(), Nan::GetCurrentContext()->Global(), argc, args.data());
  if (try_catch.HasCaught()) {
    // Too late for this call when "success" already answered it.
    if (!deliver_error(serial, exception_message(try_catch))) Nan::FatalException(try_catch);
    return;
  }
  v8::Local<v8::Value> value;
  if (!returned.ToLocal(&value)) value = Nan::Undefined();
  // Tested before the undefined rule below, because a promise needs its own handling in both kinds
  // of render.
  if (value->IsPromise()) return answer_with_promise(value.As<v8::Promise>(), serial, is_async);
  // Asynchronously, undefined leaves the answer to "success".
  if (!is_async || !value->IsUndefined()) deliver_value(serial, value);
}

// Asynchronously the settled promise answers, unless "success" came first.
// Synchronously nothing can wait for it: a promise is an error answer, its
// own rejection reason when it is already rejected, and no rejection is left
// unhandled.
void Bridge_Core::answer_with_promise(v8::Local<v8::Promise> promise, uint64_t serial, bool is_async) {
  v8::Local<v8::Context> context = Nan::GetCurrentContext();
  Nan::TryCatch try_catch;
  if (is_async) {
    // The handlers hold the number pair and not a pointer, so a promise that settles after the
    // bridge is deleted finds nothing in live_bridges.
    v8::Local<v8::Array> call = call_pair(id_, serial);
    v8::Local<v8::Function> fulfilled, rejected;
    v8::Local<v8::Promise> chained;
    if (v8::Function::New(context, on_fulfilled, call).ToLocal(&fulfilled) &&
        v8::Function::New(context, on_rejected, call).ToLocal(&rejected) &&
        promise->Then(context, fulfilled, rejected).ToLocal(&chained)) {
      // The call stays in the running phase here, and the compiling thread sleeps on until a
      // handler, "success" or cut_short answers it.
      return;
    }
    deliver_error(serial, exception_message(try_catch));
    return;
  }
  // A handler, not just a mark: Node already holds a rejection made before
  // the return as unhandled, and forgets it only when a handler is added.
  v8::Local<v8::Function> ignore;
  v8::Local<v8::Promise> chained;
  if (!v8::Function::New(context, on_ignored).ToLocal(&ignore) || !promise->Catch(context, ignore).ToLocal(&chained)) {
    deliver_error(serial, exception_message(try_catch));
    return;
  }
  // Result() may be read only on a settled promise, hence the state test. An async function that
  // throws Error("x") before its first await is already rejected here and answers "x"; a pending
  // or fulfilled promise gets the fixed message.
  if (promise->State() == v8::Promise::kRejected) {
    deliver_error(serial, thrown_message(promise->Result()));
  } else {
    deliver_error(serial, "A synchronous render cannot take a Promise as an answer; use render() or renderFile()");
  }
}

void Bridge_Core::on_ignored(const v8::FunctionCallbackInfo<v8::Value>&) {}

void Bridge_Core::on_fulfilled(const v8::FunctionCallbackInfo<v8::Value>& info) {
  const auto call = call_of_data(info.Data());
  auto found = live_bridges().find(call.first);
  // Already answered by "success", or the render has ended: nothing to do.
  if (found != live_bridges().end()) found->second->deliver_value(call.second, info[0]);
}

// Throwing from this handler rejects the promise that Then returned, which has no handler of its
// own; that is how an unused reason still reaches Node's unhandled-rejection reporting.
void Bridge_Core::on_rejected(const v8::FunctionCallbackInfo<v8::Value>& info) {
  const auto call = call_of_data(info.Data());
  auto found = live_bridges().find(call.first);
  if (found != live_bridges().end() && found->second->deliver_error(call.second, thrown_message(info[0]))) return;
  // Already answered: the rejection stays unhandled, as it would without us.
  info.GetIsolate()->ThrowException(info[0]);
}

// ---- importers ----

std::vector<v8::Local<v8::Value>> Importer_Bridge::convert_arguments() {
  std::vector<v8::Local<v8::Value>> args;
  // The parked pointers are the C strings given by call_js_importer, in that order; a null one
  // becomes an empty string.
  for (const void* text : argv_) {
    const char* chars = static_cast<const char*>(text);
    args.push_back(Nan::New(chars ? chars : "").ToLocalChecked());
  }
  return args;
}

Sass_Import_Record** Importer_Bridge::error_answer(const std::string& message) {
  return single_record(error_record(message.c_str()));
}

void Importer_Bridge::discard(Sass_Import_Record** answer) { free_records(answer); }

// One record from an object literal, or null when reading it threw.
Sass_Import_Record* Importer_Bridge::make_import_entry(v8::Local<v8::Object> object) {
  std::string file, contents, map;
  bool failed = false;
  Field file_field = Field::absent, contents_field = Field::absent, map_field = Field::absent;
  const char* problem = nullptr;
  // Fields are read in the order file, contents, map, and the first bad one ends the chain, so
  // later getters do not run and one problem is reported.
  if ((file_field = read_text_field(object, "file", &file, &failed)) == Field::wrong) {
    problem = "returned value of `file` must be a string";
  } else if ((contents_field = read_text_field(object, "contents", &contents, &failed)) == Field::wrong) {
    problem = "returned value of `contents` must be a string";
  } else if ((map_field = read_text_field(object, "map", &map, &failed)) == Field::wrong) {
    problem = "returned value of `returned_map` must be a string";
  } else if (has_null_character(file)) {
    problem = "returned value of `file` must not contain a null character";
  } else if (has_null_character(map)) {
    problem = "returned value of `returned_map` must not contain a null character";
  }
  // A throwing getter also reads as Field::wrong, so this test comes before the one for a problem.
  // Null leaves the pending exception to deliver_value, which answers with its message.
  if (failed) return nullptr;
  if (problem) return error_record(problem);
  // The record takes C strings, so contents "a\0b" would be cut to "a". The stub text stands in
  // for such contents; file and map have no such detour and are refused above.
  if (has_null_character(contents)) contents = texts_->stub_for(contents);
  // Without a file both path arguments are null, so an empty object literal still makes a record,
  // with nothing filled in.
  const char* path = file_field == Field::text ? file.c_str() : nullptr;
  return new_import_entry(path, path, heap_copy_or_null(contents_field, contents), heap_copy_or_null(map_field, map));
}

// One record for an array element or a lone answer; null when reading threw.
Sass_Import_Record* Importer_Bridge::record_of(v8::Local<v8::Value> value) {
  // Matches genuine Error objects only. A plain {message: "x"} is read as an import record, and
  // its message is ignored.
  if (value->IsNativeError()) {
    std::string message;
    if (!error_message_of(value.As<v8::Object>(), &message)) return nullptr;
    return error_record(message.c_str());
  }
  return make_import_entry(value.As<v8::Object>());
}

Sass_Import_Record** Importer_Bridge::convert_result(v8::Local<v8::Value> value) {
  if (value->IsArray()) {
    v8::Local<v8::Array> array = value.As<v8::Array>();
    // Read once, since element getters may change the array during the loop. Elements removed
    // meanwhile read as undefined and become error records.
    const uint32_t length = array->Length();
    if (length > max_import_records) return single_record(error_record("returned array is too long"));
    // An empty array gives an empty list, which differs from the null that declines the import.
    Sass_Import_Record** records = new_import_entry_array(length);
    if (!records) return single_record(error_record("Out of memory"));
    for (uint32_t i = 0; i < length; ++i) {
      v8::Local<v8::Value> element;
      Sass_Import_Record* record = nullptr;
      // An element that is not an object becomes an error record in its own slot and the rest are
      // still converted. A read that throws leaves record null, which drops the whole list below.
      if (Nan::Get(array, i).ToLocal(&element)) {
        record = element->IsObject() ? record_of(element)
                                     : error_record("returned array must only contain object literals");
      }
      if (!record) {
        free_records(records);
        return nullptr;
      }
      records[i] = record;
    }
    return records;
  }
  // Null, undefined, strings and numbers all decline the import without an error.
  if (!value->IsObject()) return nullptr;
  Sass_Import_Record* record = record_of(value);
  return record ? single_record(record) : nullptr;
}

Sass_Import_Record** call_js_importer(const char* import_path, Sass_Import_Handler* handler,
                                      Sass_Compilation* compilation) {
  // The cast is unchecked, so the handler's cookie must have been stored as an Importer_Bridge
  // pointer.
  auto* bridge = static_cast<Importer_Bridge*>(import_handler_cookie(handler));
  const char* previous = import_entry_absolute_path(compilation_last_import(compilation));
  // Both texts are lent, not copied: the bridge keeps bare pointers while this thread is blocked
  // in call.
  return bridge->call({import_path, previous});
}

// ---- functions ----

std::vector<v8::Local<v8::Value>> Function_Bridge::convert_arguments() {
  std::vector<v8::Local<v8::Value>> args;
  for (const void* value : argv_) {
    v8::Local<v8::Object> object = wrap_sass_value(static_cast<const Sass_Value*>(value));
    // Stops at the first value that cannot be wrapped; run_call notices the pending exception and
    // answers with it.
    if (object.IsEmpty()) break;
    args.push_back(object);
  }
  return args;
}

Sass_Value* Function_Bridge::error_answer(const std::string& message) {
  return new_error_value(message.c_str());
}

void Function_Bridge::discard(Sass_Value* answer) { free_value(answer); }

Sass_Value* Function_Bridge::convert_result(v8::Local<v8::Value> value) {
  if (Value_Wrapper* wrapper = unwrap_js_value(value)) {
    // The compiler receives a copy, so the JavaScript object keeps its own value and may be
    // returned again from a later call.
    if (Sass_Value* copy = copy_value(wrapper->value())) return copy;
    return new_error_value("Out of memory");
  }
  // There is no way to decline as an importer can: a synchronous function that returns undefined
  // ends here too.
  return new_error_value("A SassValue object was expected.");
}

Sass_Value* call_js_function(Sass_Value* arguments, Sass_Host_Function* function, Sass_Compilation*) {
  auto* bridge = static_cast<Function_Bridge*>(host_function_cookie(function));
  std::vector<const void*> argv;
  const uint32_t count = list_value_length(arguments);
  // The argument list is spread out, so a call with two arguments reaches JavaScript as (first,
  // second, bridge). The pointers still belong to the list.
  for (uint32_t i = 0; i < count; ++i) argv.push_back(list_value_item(arguments, i));
  return bridge->call(std::move(argv));
}

}  // namespace binding
