#include "eval/environment.hpp"

namespace Sass {

  Environment::Environment(Environment* parent, bool is_shadow)
    : parent_(parent), parent_keep_(parent ? parent->keep_alive() : nullptr), is_shadow_(is_shadow)
  {
  }

  void Environment::assign_local(const std::string& key, AST_Node_Obj value) { local_[key] = value; }

  bool Environment::contains_local(const std::string& key) const { return local_.count(key) != 0; }

  Environment* Environment::global_frame()
  {
    Environment* frame = this;
    while (frame->is_lexical()) frame = frame->parent_;
    return frame;
  }

  void Environment::assign_global(const std::string& key, AST_Node_Obj value)
  {
    global_frame()->assign_local(key, value);
  }

  void Environment::erase_global(const std::string& key) { global_frame()->local_.erase(key); }

  bool Environment::contains(const std::string& key) const
  {
    for (const Environment* frame = this; frame; frame = frame->parent_) {
      if (frame->contains_local(key)) return true;
    }
    return false;
  }

  bool Environment::defined_in_lexical_frames(const std::string& key) const
  {
    for (const Environment* frame = this; frame && frame->is_lexical(); frame = frame->parent_) {
      if (frame->contains_local(key)) return true;
    }
    return false;
  }

  AST_Node_Obj* Environment::find_local(const std::string& key)
  {
    auto it = local_.find(key);
    return it == local_.end() ? nullptr : &it->second;
  }

  AST_Node_Obj* Environment::find(const std::string& key)
  {
    for (Environment* frame = this; frame; frame = frame->parent_) {
      if (AST_Node_Obj* slot = frame->find_local(key)) return slot;
    }
    return nullptr;
  }

  AST_Node_Obj& Environment::lookup(const std::string& key)
  {
    if (AST_Node_Obj* slot = find(key)) return *slot;
    return local_[key];
  }

  void Environment::assign_lexical(const std::string& key, AST_Node_Obj value)
  {
    bool shadow = false;
    for (Environment* frame = this; frame && (frame->is_lexical() || shadow); frame = frame->parent_) {
      if (AST_Node_Obj* slot = frame->find_local(key)) {
        *slot = value;
        return;
      }
      shadow = frame->is_shadow_;
    }
    assign_local(key, value);
  }

}
