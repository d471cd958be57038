#include <nan.h>
#include <uv.h>

#include <cstdlib>
#include <cstring>

#include "options.hpp"
#include "value_wrappers.hpp"
#include "velmora.h"

namespace binding {

namespace {

v8::Local<v8::String> js_text(const char* text) { return Nan::New(text ? text : "").ToLocalChecked(); }

// The error report for JavaScript. A report whose JSON could not be written
// (an invalid UTF-8 path, for one) still reaches the caller as JSON.
v8::Local<v8::Value> error_json(Sass_Compile_Context* context) {
  if (const char* json = compile_context_error_json(context)) return js_text(json);
  v8::Local<v8::Object> report = Nan::New<v8::Object>();
  Nan::Set(report, js_text("status"), Nan::New(compile_context_error_status(context)));
  const char* message = compile_context_error_message(context);
  Nan::Set(report, js_text("message"), js_text(message ? message : "unknown"));
  Nan::JSON json;
  return json.Stringify(report).FromMaybe(js_text("{}").As<v8::Value>());
}

v8::Local<v8::Object> buffer_of(const char* text) {
  const char* bytes = text ? text : "";
  return Nan::CopyBuffer(bytes, static_cast<uint32_t>(std::strlen(bytes))).ToLocalChecked();
}

// False with an exception pending: result."stats" is no object, or a getter
// or setter of the result threw.
bool write_stats(v8::Local<v8::Object> result, Sass_Compile_Context* context) {
  v8::Local<v8::Array> files = Nan::New<v8::Array>();
  if (char** included = compile_context_included_files(context)) {
    for (uint32_t i = 0; included[i]; ++i) Nan::Set(files, i, js_text(included[i]));
  }
  v8::Local<v8::Value> stats;
  if (!Nan::Get(result, js_text("stats")).ToLocal(&stats)) return false;
  if (!stats->IsObject()) {
    Nan::ThrowTypeError("\"result.stats\" element is not an object");
    return false;
  }
  return Nan::Set(stats.As<v8::Object>(), js_text("includedFiles"), files).FromMaybe(false);
}

// Stops at the first exception, which stays pending.
int write_result(sass_context_wrapper* wrapper, Sass_Compile_Context* context, bool is_sync) {
  const int status = compile_context_error_status(context);
  v8::Local<v8::Object> result = Nan::New(wrapper->result);
  if (status != 0) {
    if (is_sync) Nan::Set(result, js_text("error"), error_json(context));
    return status;
  }
  if (Nan::Set(result, js_text("css"), buffer_of(compile_context_output_text(context))).IsNothing() ||
      !write_stats(result, context)) {
    return status;
  }
  if (const char* map = compile_context_source_map_text(context)) {
    Nan::Set(result, js_text("map"), buffer_of(map));
  }
  return status;
}

// Node reports an exception as uncaught only when it leaves JavaScript, so a
// TypeError raised here is thrown again by a one-line function. Kept for the
// life of the process, never disposed.
void rethrow_from_javascript(v8::Local<v8::Value> exception) {
  static Nan::Persistent<v8::Function>* thrower = nullptr;
  if (!thrower) {
    v8::Local<v8::Value> made =
        Nan::RunScript(Nan::CompileScript(js_text("(function (e) { throw e; })")).ToLocalChecked()).ToLocalChecked();
    thrower = new Nan::Persistent<v8::Function>(made.As<v8::Function>());
  }
  Nan::Call(Nan::New(*thrower), Nan::GetCurrentContext()->Global(), 1, &exception);
}

void compile_on_worker(uv_work_t* request) {
  auto* wrapper = static_cast<sass_context_wrapper*>(request->data);
  if (wrapper->data_context) {
    run_data_compilation(wrapper->data_context);
  } else {
    run_file_compilation(wrapper->file_context);
  }
}

void render_complete(uv_work_t* request, int) {
  Nan::HandleScope scope;
  auto* wrapper = static_cast<sass_context_wrapper*>(request->data);
  Sass_Compile_Context* context = wrapper_context(wrapper);
  {
    // Inside the render's own callback scope, whatever JavaScript throws here
    // (the stats TypeError, or the callbacks) is reported as uncaught.
    node::CallbackScope callback_scope(v8::Isolate::GetCurrent(), Nan::New<v8::Object>(), *wrapper->async_resource);
    v8::Local<v8::Object> receiver = Nan::GetCurrentContext()->Global();
    int status;
    v8::Local<v8::Value> exception;
    {
      Nan::TryCatch try_catch;
      status = write_result(wrapper, context, false);
      if (try_catch.HasCaught()) exception = try_catch.Exception();
    }
    if (!exception.IsEmpty()) rethrow_from_javascript(exception);
    if (status == 0) {
      Nan::Call(*wrapper->success_callback, receiver, 0, nullptr);
    } else {
      v8::Local<v8::Value> argv[] = {error_json(context)};
      Nan::Call(*wrapper->error_callback, receiver, 1, argv);
    }
  }
  release_context_wrapper(wrapper);
}

// Makes the wrapper and its compile context for the input option; null with
// an exception pending when the options value is no object.
sass_context_wrapper* make_wrapper(Nan::NAN_METHOD_ARGS_TYPE info, bool is_file, v8::Local<v8::Object>* options) {
  if (!Nan::To<v8::Object>(info[0]).ToLocal(options)) return nullptr;
  v8::Local<v8::Value> input;
  if (!Nan::Get(*options, js_text(is_file ? "file" : "data")).ToLocal(&input)) return nullptr;
  const bool has_null = input->IsString() && has_null_character(input);
  if (has_null && is_file) {
    Nan::ThrowTypeError("\"file\" element contains a null character");
    return nullptr;
  }
  auto* wrapper = new sass_context_wrapper();
  char* text;
  if (has_null) {
    wrapper->data_has_null_character = true;
    text = heap_copy_of_string(wrapper->null_character_texts.stub_for(utf8_of(input)).c_str());
  } else {
    text = copy_js_string(input);
  }
  if (is_file) {
    wrapper->file_context = new_file_compile_context(text);
    std::free(text);
  } else {
    // The context takes the text in every case, even the empty one it refuses.
    wrapper->data_context = new_data_compile_context(text);
  }
  if (!wrapper_context(wrapper)) {
    delete wrapper;
    Nan::ThrowError("Out of memory");
    return nullptr;
  }
  return wrapper;
}

void render_sync(Nan::NAN_METHOD_ARGS_TYPE info, bool is_file) {
  v8::Local<v8::Object> options;
  sass_context_wrapper* wrapper = make_wrapper(info, is_file, &options);
  if (!wrapper) return;
  Sass_Compile_Context* context = wrapper_context(wrapper);
  int status = -1;
  if (read_options(context, wrapper, options, is_file, true) == 0) {
    if (is_file) {
      run_file_compilation(wrapper->file_context);
    } else {
      run_data_compilation(wrapper->data_context);
    }
    status = write_result(wrapper, context, true);
  }
  release_context_wrapper(wrapper);
  info.GetReturnValue().Set(status == 0);
}

void render_async(Nan::NAN_METHOD_ARGS_TYPE info, bool is_file) {
  v8::Local<v8::Object> options;
  sass_context_wrapper* wrapper = make_wrapper(info, is_file, &options);
  if (!wrapper) return;
  wrapper->async_resource = new Nan::AsyncResource(is_file ? "Corvane:sass_context_wrapper:render_file"
                                                           : "Corvane:sass_context_wrapper:render");
  if (read_options(wrapper_context(wrapper), wrapper, options, is_file, false) != 0) {
    release_context_wrapper(wrapper);
    return;
  }
  if (uv_queue_work(Nan::GetCurrentEventLoop(), &wrapper->request, compile_on_worker, render_complete) != 0) {
    release_context_wrapper(wrapper);
    Nan::ThrowError("The render could not be queued");
  }
}

NAN_METHOD(binding_render) { render_async(info, false); }
NAN_METHOD(binding_render_sync) { render_sync(info, false); }
NAN_METHOD(binding_render_file) { render_async(info, true); }
NAN_METHOD(binding_render_file_sync) { render_sync(info, true); }

NAN_METHOD(binding_velmora_version) { info.GetReturnValue().Set(js_text(VELMORA_VERSION)); }

}  // namespace

void release_context_wrapper(sass_context_wrapper* wrapper) {
  if (wrapper->data_context) delete_data_compile_context(wrapper->data_context);
  if (wrapper->file_context) delete_file_compile_context(wrapper->file_context);
  delete wrapper->async_resource;
  delete wrapper->error_callback;
  delete wrapper->success_callback;
  wrapper->result.Reset();
  std::free(wrapper->file);
  std::free(wrapper->include_paths);
  std::free(wrapper->out_file);
  std::free(wrapper->source_map);
  std::free(wrapper->source_map_root);
  std::free(wrapper->linefeed);
  delete wrapper;
}

namespace {

// Classes, singletons and the pool hand-off are bound to the main thread's
// isolate and loop, so the add-on is refused anywhere else.
bool on_main_thread() { return Nan::GetCurrentEventLoop() == uv_default_loop(); }

void install(v8::Local<v8::Object> target) {
  if (!on_main_thread()) {
    return Nan::ThrowError("The velmora add-on can only be loaded on the main thread, not in a worker thread");
  }
  Nan::SetMethod(target, "render", binding_render);
  Nan::SetMethod(target, "renderSync", binding_render_sync);
  Nan::SetMethod(target, "renderFile", binding_render_file);
  Nan::SetMethod(target, "renderFileSync", binding_render_file_sync);
  Nan::SetMethod(target, "velmoraVersion", binding_velmora_version);
  export_types(target);
  // Built now, on a shallow stack, so later instantiations cannot fail.
  Bridge_Core::get_wrapper_template();
  // Once: the main thread may load the add-on more than once.
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    // process.exit() and a fatal exception run the AtExit hooks before Node
    // joins the pool threads; the environment's cleanup hooks would run too late.
    node::AtExit(node::GetCurrentEnvironment(Nan::GetCurrentContext()), Bridge_Core::release_all, nullptr);
  }
}

}  // namespace

NAN_MODULE_INIT(binding_init) { install(target); }

}  // namespace binding

NODE_MODULE(binding, binding::binding_init)

// A second load in the process (a worker after the main thread, or the main
// thread after a refused worker) finds no fresh registration record; Node then
// calls this entry, which refuses the load off the main thread the same way.
extern "C" NODE_MODULE_EXPORT void NODE_MODULE_INITIALIZER(v8::Local<v8::Object> exports, v8::Local<v8::Value>,
                                                           v8::Local<v8::Context>) {
  binding::install(exports);
}
