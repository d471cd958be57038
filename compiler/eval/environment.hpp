#ifndef VELMORA_EVAL_ENVIRONMENT_HPP
#define VELMORA_EVAL_ENVIRONMENT_HPP

#include <memory>
#include <string>
#include <unordered_map>

#include "ast/node.hpp"

namespace Sass {

  // One frame of the scope chain. Keys carry their kind: "$name" for a
  // variable, "name[m]" for a mixin, "name[f]" for a function, so the three
  // never collide.
  //
  // Frames are made shared (see Frame_Scope in eval/expand.hpp).
  // A frame then keeps its parent alive, so a definition that outlives the
  // handler which made its frame (a function value held by a variable) still
  // finds a whole chain; `keep_alive` hands out that ownership.
  class Environment : public std::enable_shared_from_this<Environment> {
  public:
    typedef std::unordered_map<std::string, AST_Node_Obj> Local_Map;

    explicit Environment(Environment* parent = nullptr, bool is_shadow = false);
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    Environment* parent() const { return parent_; }
    bool is_shadow() const { return is_shadow_; }
    bool is_root() const { return parent_ == nullptr; }
    // A frame with a parent that itself has a parent.
    bool is_lexical() const { return parent_ != nullptr && parent_->parent_ != nullptr; }
    const Local_Map& local_frame() const { return local_; }

    void assign_local(const std::string& key, AST_Node_Obj value);
    bool contains_local(const std::string& key) const;
    Environment* global_frame();
    void assign_global(const std::string& key, AST_Node_Obj value);
    void erase_global(const std::string& key);
    bool contains(const std::string& key) const;
    bool defined_in_lexical_frames(const std::string& key) const;
    // The nearest slot holding the key; on a miss an empty slot is made in
    // this frame, so existence tests use `contains`.
    AST_Node_Obj& lookup(const std::string& key);
    // The nearest slot holding the key, or null; never inserts.
    AST_Node_Obj* find(const std::string& key);
    // The slot in this frame's own map, or null.
    AST_Node_Obj* find_local(const std::string& key);
    // Assigns to the nearest frame of the lexical walk that holds the key,
    // else to this frame. The walk enters the global frame only through a
    // shadow frame directly below it.
    void assign_lexical(const std::string& key, AST_Node_Obj value);

    // Shared ownership of this frame, or null for a frame not made shared.
    std::shared_ptr<Environment> keep_alive() { return weak_from_this().lock(); }

  private:
    Local_Map local_;
    Environment* parent_;
    std::shared_ptr<Environment> parent_keep_;
    bool is_shadow_;
  };

}

#endif
