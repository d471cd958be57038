#include <nan.h>

namespace {

NAN_METHOD(binding_velmora_version) {
  info.GetReturnValue().Set(Nan::New("3.5.5").ToLocalChecked());
}

NAN_MODULE_INIT(binding_init) {
  Nan::SetMethod(target, "velmoraVersion", binding_velmora_version);
}

}  // namespace

NODE_MODULE(binding, binding_init)
