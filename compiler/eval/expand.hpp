#ifndef VELMORA_EVAL_EXPAND_HPP
#define VELMORA_EVAL_EXPAND_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/ast.hpp"
#include "base/backtrace.hpp"
#include "base/utilities.hpp"
#include "eval/environment.hpp"
#include "eval/eval.hpp"

namespace Sass {

  class Context;

  // The statement expander: every statement of the parsed tree is visited
  // once, in document order, and replaced by what it produces in the block
  // on top of target_block_stack. Handlers hand fresh nodes over unowned;
  // a rule let go after its expansion may hand over itself, its selector
  // list and chain, and its parsed body and declarations as they are (see
  // sole_rule and reusable_body).
  class Expand final : public Operation_CRTP<Statement*, Expand> {
  public:
    // `env` becomes the current frame; a null `selectors` stands for one
    // empty entry.
    Expand(Context& context, Environment* env, const Parent_Selector_Stack* selectors = nullptr);
    ~Expand() override;
    Expand(const Expand&) = delete;
    Expand& operator=(const Expand&) = delete;

    using Operation_CRTP<Statement*, Expand>::visit;

    // Handlers of blocks, rules and directives.
    Statement* visit(Block* node) override;
    Statement* visit(Ruleset* node) override;
    Statement* visit(Supports_Block* node) override;
    Statement* visit(Media_Block* node) override;
    Statement* visit(At_Root_Block* node) override;
    Statement* visit(Directive* node) override;
    Statement* visit(Declaration* node) override;

    // Handlers of the statements that do not survive expansion as written.
    Statement* visit(Assignment* node) override;
    Statement* visit(Import* node) override;
    Statement* visit(Import_Stub* node) override;
    Statement* visit(Warning* node) override;
    Statement* visit(Error* node) override;
    Statement* visit(Debug* node) override;
    Statement* visit(Comment* node) override;
    Statement* visit(If* node) override;
    Statement* visit(For* node) override;
    Statement* visit(Each* node) override;
    Statement* visit(While* node) override;
    Statement* visit(Return* node) override;
    Statement* visit(Definition* node) override;
    Statement* visit(Mixin_Call* node) override;
    Statement* visit(Content* node) override;
    Statement* visit(Extension* node) override;

    Statement* visit_other(AST_Node* node);
    Statement* handle_other(AST_Node* node);
    [[noreturn]] void raise_unhandled_node(AST_Node* node);

    void expand_block_children(Block* block);
    void register_extension(Selector_List* target, Selector_List* extender);

    // The current frame: the top of scope_stack.
    Environment* environment() const;
    // The evaluated form of a rule's selector: its schema when it was
    // interpolated, "&" resolved against the top of parent_selector_stack.
    Selector_List_Obj evaluate_selector(Selector_List* selector);
    // Lets go of the parsed media blocks kept for their query lists.
    void drop_parsed_media() { parsed_media.clear(); }

    Context& context;
    Backtraces& traces;
    Eval eval;
    uint32_t mixin_depth;
    bool inside_keyframes;
    bool without_rule_context;
    bool saved_without_rule_context;
    std::vector<Environment*> scope_stack;
    // Frames whose scope ended with nothing keeping them, for the next scopes.
    std::vector<std::shared_ptr<Environment>> spare_frames;
    std::vector<Block*> target_block_stack;
    std::vector<AST_Node_Obj> call_frame_stack;
    Parent_Selector_Stack parent_selector_stack;
    std::vector<Media_Block*> media_context_stack;
    // The entry stylesheet's parsed root, expanded once: each rule of it that
    // holds only declarations is let go as soon as it is expanded, so that
    // the expanded tree reuses its memory while that is still in the cache.
    // Other statements stay, as selectors keep plain pointers to the media
    // blocks around them.
    Block* single_use_root = nullptr;
    // A declaration came out with a value the nesting check rejects.
    bool made_invalid_value = false;

  private:
    // Such a rule, held by nothing else: it becomes its own expanded rule.
    const Ruleset* sole_rule = nullptr;
    Selector_List* taken_over_selector(Selector_List* parsed);
    // The body of such a rule, held by nothing else: a declaration of it
    // held by nothing else that would be remade with the same members
    // stands for itself in the expanded tree, and so does the body when all
    // of them do.
    const Block* reusable_body = nullptr;
    bool reusing_declarations = false;
    Statement* expand_reusable_body(Block* node);

    Expression_Obj evaluate(Expression* expression);

    // Media query lists parsed from a media block's evaluated text: a mixin
    // or an imported sheet expands the same block to the same text again.
    struct Parsed_Media {
      // Held, so that no other block can take its address while it is a key.
      Media_Block_Obj node;
      Source_Span span;
      List_Obj queries;
    };
    std::unordered_map<Node_Text<Media_Block>, Parsed_Media, Node_Text_Hash<Media_Block>> parsed_media;
    List_Obj parse_media_queries(Media_Block* node, const Expression* evaluated);
    // Frames in which a function was defined: a function value may still
    // call the definition after the block that made the frame has ended.
    std::vector<std::shared_ptr<Environment>> definition_frames;
  };

  // A new frame, current for the life of this object: pushed on the
  // expander's scope stack here and popped on every way out, exceptions
  // included.
  class Frame_Scope {
  public:
    Frame_Scope(Expand& expander, Environment* parent, bool is_shadow)
      : expander_(expander), frame_(spare_frame(expander, parent, is_shadow))
    {
      expander_.scope_stack.push_back(frame_.get());
    }
    ~Frame_Scope()
    {
      expander_.scope_stack.pop_back();
      if (frame_.use_count() != 1 || !frame_->reusable()) return;
      frame_->clear();
      expander_.spare_frames.push_back(std::move(frame_));
    }
    Frame_Scope(const Frame_Scope&) = delete;
    Frame_Scope& operator=(const Frame_Scope&) = delete;

    Environment* frame() const { return frame_.get(); }

    // A frame from the expander's spares, or a new one.
    static std::shared_ptr<Environment> spare_frame(Expand& expander, Environment* parent, bool is_shadow)
    {
      std::vector<std::shared_ptr<Environment>>& spare = expander.spare_frames;
      if (spare.empty()) return new_frame(parent, is_shadow);
      std::shared_ptr<Environment> frame = std::move(spare.back());
      spare.pop_back();
      frame->reparent(parent, is_shadow);
      return frame;
    }

  private:
    static std::shared_ptr<Environment> new_frame(Environment* parent, bool is_shadow);

    Expand& expander_;
    std::shared_ptr<Environment> frame_;
  };

  // As Frame_Scope, for a call of `callee`: the frame is the one the
  // definition kept from its last call when it has one, with the keys of
  // its parameters in place. A recursive call finds none kept and takes a
  // spare.
  class Call_Frame_Scope {
  public:
    Call_Frame_Scope(Expand& expander, Environment* parent, Definition& callee) : expander_(expander), callee_(&callee)
    {
      std::shared_ptr<Environment>& kept = callee.spare_frame().frame;
      if (kept) {
        frame_ = std::move(kept);
        frame_->resume(parent);
      }
      else {
        frame_ = Frame_Scope::spare_frame(expander, parent, false);
      }
      expander_.scope_stack.push_back(frame_.get());
    }
    ~Call_Frame_Scope()
    {
      expander_.scope_stack.pop_back();
      if (frame_.use_count() != 1 || !frame_->reusable()) return;
      std::shared_ptr<Environment>& kept = callee_->spare_frame().frame;
      if (!kept) {
        frame_->clear_call();
        kept = std::move(frame_);
        return;
      }
      frame_->clear();
      expander_.spare_frames.push_back(std::move(frame_));
    }
    Call_Frame_Scope(const Call_Frame_Scope&) = delete;
    Call_Frame_Scope& operator=(const Call_Frame_Scope&) = delete;

    Environment* frame() const { return frame_.get(); }

  private:
    Expand& expander_;
    // Held, so that the frame can go back to it however the call ended.
    Node_Ref<Definition> callee_;
    std::shared_ptr<Environment> frame_;
  };

}

#endif
