// The expander's handlers for the statements that do not survive expansion
// as written: assignments, imports, messages, comments, control directives,
// definitions, includes, @content and @extend.

#include <cstdint>
#include <memory>

#include "base/exceptions.hpp"
#include "base/recursion_guard.hpp"
#include "base/utilities.hpp"
#include "base/warnings.hpp"
#include "context/context.hpp"
#include "eval/bind.hpp"
#include "eval/control.hpp"
#include "eval/expand.hpp"
#include "platform/platform.hpp"

namespace Sass {

  namespace {

    // The record keeps a bare pointer into `name`, so the string passed in must outlive it; a
    // temporary would leave the pointer dangling. Spans count lines and columns from zero and the
    // record counts from one, so a call at the very start of a sheet is stored as 1, 1.
    Sass_Call_Frame call_frame(const std::string& name, const Source_Span& span, Call_Frame_Kind kind,
                               Environment* env)
    {
      return Sass_Call_Frame{ name.c_str(), span.path_text(), static_cast<uint32_t>(span.line() + 1),
                              static_cast<uint32_t>(span.column() + 1), kind, env };
    }

    // Builds a call's lookup key once and stores it on the node, so that a call inside a loop does
    // not join and hash strings again on each pass. A call named `box` gets the key `box[m]`, the
    // form under which visit(Definition*) binds mixins. Functions end in `[f]`, so a mixin and a
    // function can share a name in one frame.
    const Mixin_Call::Callee_Key& mixin_key(const Mixin_Call& call)
    {
      if (const Mixin_Call::Callee_Key* known = call.callee_key()) return *known;
      auto key = std::make_shared<Mixin_Call::Callee_Key>();
      key->key = call.name() + "[m]";
      key->hash = Environment::hash_of(key->key);
      key->trace_text = std::make_shared<const std::string>(", in mixin `" + call.name() + "`");
      // Storing the key on the call comes before the return: the reference handed out must not
      // depend on the local pointer alone.
      call.callee_key(key);
      return *key;
    }

    // Each string stands above the hash that reads it, because objects at namespace scope are
    // initialised from top to bottom within a source file.
    const std::string content_key = "@content[m]";
    const uint32_t content_key_hash = Environment::hash_of(content_key);
    const std::string in_mixin_key = "is_in_mixin";
    const uint32_t in_mixin_key_hash = Environment::hash_of(in_mixin_key);

  }

  Statement* Expand::visit(Assignment* node)
  {
    // The assignment acts through the frame alone. The null result tells the caller that there is
    // no node to append.
    assign_variable(*node, *environment(), eval);
    return nullptr;
  }

  Statement* Expand::visit(Import* node)
  {
    // A fresh node is filled and the parsed one stays as it was, since a mixin body can be
    // expanded again with other variable values and must then yield other URLs.
    Import_Obj result = new Import(node->pstate());
    if (node->media_queries() && !node->media_queries()->empty()) {
      Expression_Obj queries = evaluate(node->media_queries());
      result->set_media_queries(Cast<List>(queries.ptr()));
    }
    for (const Expression_Obj& url : node->plain_imports()) result->plain_imports().push_back(evaluate(url));
    return result.disown();
  }

  // Expands an imported sheet in place. Its statements go into a new block inside a trace, which
  // is appended to the current target here; the handler returns null so that the caller does not
  // append it a second time. A sheet that is not among the parsed ones, or has no root, leaves the
  // trace empty.
  Statement* Expand::visit(Import_Stub* node)
  {
    traces.push_back(Backtrace(node->pstate()));
    // The innermost entry has to be exactly a block. Within @if, @for, @each or @while it is the
    // control node, which those handlers push, and the import is refused.
    if (!exact_cast<Block>(call_frame_stack.back().ptr())) {
      throw_syntax_error("Import directives may not be used within control directives or mixins.", node->pstate(),
                         traces);
    }
    Sass_Import_Record* record =
      new_import_entry(node->import_path().c_str(), node->resolved_path().c_str(), nullptr, nullptr);
    if (!record) Platform::out_of_memory();
    context.import_entry_stack.push_back(record);

    Block_Obj block = new Block(Span_Of{*node});
    Trace_Obj trace = new Trace(node->pstate(), node->import_path(), block, Trace_Kind::IMPORT);
    // The trace joins the tree before its block is filled. That works because the trace and the
    // target stack refer to the same block. With a null target the sheet is still expanded, but
    // its block is attached to nothing.
    if (target_block_stack.back()) target_block_stack.back()->append(trace);
    target_block_stack.push_back(block);
    auto sheet = context.parsed_sheets.find(node->resolved_path());
    if (sheet != context.parsed_sheets.end() && sheet->second.root) expand_block_children(sheet->second.root);
    target_block_stack.pop_back();

    // Popped before it is freed, so that the stack does not hold a pointer to a released record.
    context.import_entry_stack.pop_back();
    free_import_entry(record);
    traces.pop_back();
    return nullptr;
  }

  Statement* Expand::visit(Warning* node)
  {
    // The handle takes over whatever the evaluator returns and releases it at the end of the call,
    // here and in the two handlers below.
    Expression_Obj ignored = node->perform(&eval);
    return nullptr;
  }

  Statement* Expand::visit(Error* node)
  {
    Expression_Obj ignored = node->perform(&eval);
    return nullptr;
  }

  Statement* Expand::visit(Debug* node)
  {
    Expression_Obj ignored = node->perform(&eval);
    return nullptr;
  }

  Statement* Expand::visit(Comment* node)
  {
    // An ordinary comment is dropped before its text is evaluated, so interpolation inside it has
    // no effect in compressed output and cannot raise an error.
    if (context.print_options().output_style == Output_Style::COMPRESSED && !node->is_important()) return nullptr;
    Expression_Obj text;
    {
      Saved_Flag in_comment(eval.inside_comment, true);
      text = evaluate(node->text());
    }
    String_Obj string = Cast<String>(text.ptr());
    // Evaluation may give something other than a string, or nothing. The new comment needs a
    // string, so a value is printed into one and nothing becomes an empty one.
    if (!string) {
      string = new String_Constant(node->pstate(), text ? text->to_string(context.print_options()) : std::string());
    }
    return new Comment(node->pstate(), string, node->is_important());
  }

  Statement* Expand::visit(If* node)
  {
    Frame_Scope frame(*this, environment(), true);
    call_frame_stack.push_back(node);
    // A null branch means that no clause applies, and nothing is expanded. The branch's statements
    // go to the enclosing target block, so the @if itself yields no node.
    if (Block* branch = taken_branch(*node, eval)) expand_block_children(branch);
    call_frame_stack.pop_back();
    return nullptr;
  }

  Statement* Expand::visit(For* node)
  {
    // The bounds are evaluated before the loop's frame is pushed, so they see the variables of the
    // surrounding scope and not the loop variable.
    For_Range range(*node, eval, Units_Order::LOWER_FIRST);
    Frame_Scope frame(*this, environment(), true);
    call_frame_stack.push_back(node);
    // Passes are counted apart from the loop variable, so a body that assigns to that variable
    // does not change how many passes run; the next bind sets it again.
    for (uint64_t k = 0; k < range.steps(); ++k) {
      range.bind(k, node->variable(), *frame.frame());
      expand_block_children(node->block());
    }
    call_frame_stack.pop_back();
    return nullptr;
  }

  Statement* Expand::visit(Each* node)
  {
    // Evaluated ahead of the frame for the same reason as the bounds of @for: the list expression
    // belongs to the surrounding scope.
    Each_Items items(*node, eval, true);
    Frame_Scope frame(*this, environment(), true);
    call_frame_stack.push_back(node);
    for (size_t i = 0; i < items.size(); ++i) {
      items.bind(i, *frame.frame());
      expand_block_children(node->block());
    }
    call_frame_stack.pop_back();
    return nullptr;
  }

  Statement* Expand::visit(While* node)
  {
    Frame_Scope frame(*this, environment(), true);
    call_frame_stack.push_back(node);
    Expression_Obj predicate = evaluate(node->predicate());
    while (predicate && !predicate->is_false()) {
      expand_block_children(node->block());
      // The condition is evaluated again after each pass and inside the loop's frame, since the
      // body's assignments are what end the loop.
      predicate = evaluate(node->predicate());
    }
    call_frame_stack.pop_back();
    return nullptr;
  }

  Statement* Expand::visit(Return* node)
  {
    // Reaching this handler is itself the error, so the returned value is not evaluated.
    throw_syntax_error("@return may only be used within a function", node->pstate(), traces);
  }

  Statement* Expand::visit(Definition* node)
  {
    Environment* env = environment();
    // A copy is bound because it records the frame it was defined in. A mixin body expanded twice
    // defines the same function in two frames, and one shared node could remember just the later
    // one.
    Definition_Obj definition = node->copy();
    bool is_function = node->definition_kind() == Definition_Kind::FUNCTION;
    env->assign_local(node->name() + (is_function ? "[f]" : "[m]"), definition);
    if (is_function) {
      const std::string& name = node->name();
      if (name == "element" || name == "expression" || name == "url") {
        print_deprecation_warning("Naming a function \"" + name +
                                    "\" is disallowed and will be an error in future versions of Sass.",
                                  "This name conflicts with an existing CSS function with special parse rules.",
                                  false, node->pstate());
      }
      // The pointer kept also raises the frame's use count. Frame_Scope then finds more than one
      // holder when the scope ends and does not clear the frame for reuse.
      std::shared_ptr<Environment> kept = env->keep_alive();
      // A loop defines into the same frame on every pass: keep it once.
      if (kept && (definition_frames.empty() || definition_frames.back() != kept)) definition_frames.push_back(kept);
    }
    // This is the frame in which the body's outer names are looked up: visit(Mixin_Call*) makes it
    // the parent of the call's frame.
    definition->environment(env);
    return nullptr;
  }

  // Finds the mixin from the calling frame, evaluates the arguments there, and then opens a frame
  // whose parent is the definition's, so the body sees the variables where it was written and not
  // those of the caller. The body's results collect in a block of their own, and the trace around
  // it is returned for the caller to append. The stacks are popped in the reverse order of their
  // pushes.
  Statement* Expand::visit(Mixin_Call* call)
  {
    // Tested before the count is raised, so a call made at a depth of exactly max_mixin_depth
    // still runs and one nested in it fails.
    if (mixin_depth > max_mixin_depth) throw Exception::StackError(traces, *call);
    const std::string& name = call->name();
    Environment* calling = environment();
    const Mixin_Call::Callee_Key& callee = mixin_key(*call);
    AST_Node_Obj* slot = calling->find(callee.key, callee.hash);
    Definition_Obj definition = slot ? Cast<Definition>(slot->ptr()) : nullptr;
    if (!definition) throw_syntax_error("no mixin named " + name, call->pstate(), traces);
    Block_Obj body = definition->block();
    if (call->block() && name != "@content" && !(body && body->has_content())) {
      throw_syntax_error("Mixin \"" + name + "\" does not accept a content block.", call->pstate(), traces);
    }
    // Positional arguments alone are bound as evaluated when the mixin
    // takes them all, with no argument list between.
    Arguments* written = call->arguments();
    size_t count = written ? written->length() : 0;
    bool direct = count <= max_direct_arguments && (!written || positional_only(*written)) &&
                  binds_positionally(definition->parameters(), count);
    Expression_Obj values[max_direct_arguments];
    Arguments_Obj arguments;
    // The values are computed before the mixin's frame is pushed: `$a` in the call means the
    // caller's `$a`, even when the mixin has a parameter of that name.
    if (direct) {
      for (size_t i = 0; i < count; ++i) values[i] = written->at(i)->value()->perform(&eval);
    }
    else {
      arguments = written ? Cast<Arguments>(evaluate(written).ptr()) : nullptr;
      if (!arguments) arguments = new Arguments(call->pstate());
    }

    Recursion_Guard guard(*call, traces);
    ++mixin_depth;
    traces.push_back(Backtrace(call->pstate(), callee.trace_text));
    context.callee_stack.push_back(call_frame(name, call->pstate(), Call_Frame_Kind::MIXIN, calling));
    Frame_Scope frame(*this, definition->environment(), false);
    if (call->block()) {
      // The content block travels as a mixin without parameters, bound in the call's frame. Its
      // environment is the calling frame, so the block reads the caller's variables and not the
      // mixin's.
      Definition_Obj content = new Definition(Definition_Kind::MIXIN, call->pstate(), "@content",
                                              new Parameters(call->pstate()), call->block());
      content->environment(calling);
      frame.frame()->assign_local(content_key, content_key_hash, content);
    }
    static const std::string kind = "Mixin";
    if (direct) {
      bind_positional(frame.frame(), kind, name, definition->parameters(), values, count, written, call->pstate(),
                      eval);
    }
    else {
      bind_arguments(frame.frame(), kind, name, definition->parameters(), arguments, eval);
    }

    Block_Obj block = new Block(Span_Of{*call});
    Trace_Obj trace = new Trace(call->pstate(), name, block, Trace_Kind::MIXIN);
    // The presence of the key is the signal; its value is an empty handle.
    calling->global_frame()->assign_local(in_mixin_key, in_mixin_key_hash, AST_Node_Obj());
    // The flag passes from block to block, because the rules of the body receive it below and
    // visit(Content*) reads it from the target.
    if (target_block_stack.back()) block->is_root(target_block_stack.back()->is_root());
    target_block_stack.push_back(block);
    if (body) {
      for (size_t i = 0; i < body->length(); ++i) {
        const Statement_Obj& statement = body->elements()[i];
        if (Ruleset* rule = Cast<Ruleset>(statement.ptr())) rule->is_root(block->is_root());
        Statement_Obj result = statement->perform(this);
        if (result) block->append(result);
      }
    }
    target_block_stack.pop_back();
    // Only the outermost include (a @content call counts as one) removes the
    // marker, so content-exists() still answers after a nested include.
    if (mixin_depth == 1) calling->erase_global(in_mixin_key, in_mixin_key_hash);
    context.callee_stack.pop_back();
    traces.pop_back();
    --mixin_depth;
    return trace.disown();
  }

  Statement* Expand::visit(Content* node)
  {
    if (!environment()->contains(content_key, content_key_hash)) return nullptr;
    Block* target = target_block_stack.back();
    bool at_root = target && target->is_root();
    // At root level an empty parent entry covers the current one, so that rules in the content
    // block are not nested under it.
    if (at_root) parent_selector_stack.push_back(Selector_List_Obj());
    // Every @content call is made afresh, so they all share one key.
    static const std::shared_ptr<const Mixin_Call::Callee_Key> content_callee = [] {
      auto key = std::make_shared<Mixin_Call::Callee_Key>();
      key->key = content_key;
      key->hash = content_key_hash;
      key->trace_text = std::make_shared<const std::string>(", in mixin `@content`");
      return key;
    }();
    Mixin_Call_Obj call = new Mixin_Call(node->pstate(), "@content", new Arguments(node->pstate()));
    call->callee_key(content_callee);
    Statement_Obj result = call->perform(this);
    if (at_root) parent_selector_stack.pop_back();
    if (!Cast<Trace>(result.ptr())) return nullptr;
    return result.disown();
  }

  // Yields no node on any path; the effect is an entry in the extension map. Outside a rule there
  // is no selector to extend with, and the statement does nothing.
  Statement* Expand::visit(Extension* node)
  {
    Selector_List_Obj extender = parent_selector_stack.back();
    if (!extender || extender->empty()) return nullptr;
    Selector_List_Obj target = node->selector();
    if (!target) return nullptr;
    if (Selector_Schema_Obj schema = target->schema()) {
      // An interpolated target is evaluated first. When it was written with `&`, the parent
      // selector stays in view and the second entry of the target stack is put on top, or null if
      // there is none. Otherwise an empty parent entry keeps the current rule out of the result.
      bool written_parent = schema->has_real_parent_ref();
      if (written_parent) target_block_stack.push_back(target_block_stack.size() > 1 ? target_block_stack[1] : nullptr);
      else parent_selector_stack.push_back(Selector_List_Obj());
      Expression_Obj evaluated = schema->perform(&eval);
      if (written_parent) target_block_stack.pop_back();
      else parent_selector_stack.pop_back();
      target = Cast<Selector_List>(evaluated.ptr());
      if (!target) return nullptr;
    }
    // Every registration gets compounds of its own: the media block set here
    // must not reach the parsed target or an earlier registration.
    target = target->clone();
    for (const Complex_Selector_Obj& complex : target->elements()) {
      if (complex->head()) complex->head()->set_media_block(media_context_stack.back());
    }
    // With the parent entry empty, the target of `.a { @extend .b; }` stays `.b` when it is
    // evaluated below, and does not become `.a .b`, which would be refused as nested.
    parent_selector_stack.push_back(Selector_List_Obj());
    register_extension(target, extender);
    parent_selector_stack.pop_back();
    return nullptr;
  }

  // Records one entry for each pair of a target compound and an extender selector: `.x, .y`
  // extending `.b` adds two. The target is evaluated here, so the caller must have put an empty
  // entry on parent_selector_stack.
  void Expand::register_extension(Selector_List* target, Selector_List* extender)
  {
    Print_Options options = context.print_options();
    if (exact_cast<Selector_List>(target)) {
      for (const Complex_Selector_Obj& complex : target->elements()) {
        // The parent reference may stand in any link, so the whole chain is walked. This has to
        // happen before the evaluation, which resolves `&`.
        for (Complex_Selector* link = complex; link; link = link->tail()) {
          Compound_Selector* head = link->head();
          if (!head) continue;
          for (const Simple_Selector_Obj& simple : head->elements()) {
            if (!exact_cast<Parent_Selector>(simple.ptr())) continue;
            throw_syntax_error("Can't extend " + complex->to_string(options) + ": can't extend parent selectors",
                               simple->pstate(), traces);
          }
        }
      }
    }
    Expression_Obj evaluated = target->perform(&eval);
    Selector_List_Obj contextualized = Cast<Selector_List>(evaluated.ptr());
    if (!contextualized) return;

    for (const Complex_Selector_Obj& complex : contextualized->elements()) {
      if (!complex->head() || complex->tail()) {
        throw_syntax_error("Can't extend " + contextualized->to_string(options) + ": can't extend nested selectors",
                           complex->pstate(), traces);
      }
      Compound_Selector_Obj compound = complex->head();
      // The map receives compounds and not lists, so the optional mark has to move down to each of
      // them.
      if (contextualized->is_optional()) compound->is_optional(true);
      for (const Complex_Selector_Obj& e : extender->elements()) {
        Compound_Selector* head = e->head();
        bool leads_with_parent =
          head && !head->empty() && exact_cast<Parent_Selector>(head->first().ptr());
        Complex_Selector_Obj registered = e;
        // An extender that does not begin with `&` gets one in a new link before it: `.x .y` is
        // stored as `& .x .y`. The extender itself becomes the tail.
        if (!leads_with_parent) {
          Parent_Selector_Obj parent = new Parent_Selector(e->pstate(), true);
          parent->set_media_block(e->media_block());
          Compound_Selector_Obj parent_head = new Compound_Selector(e->pstate(), 1);
          parent_head->append_simple(parent);
          parent_head->set_media_block(e->media_block());
          registered = new Complex_Selector(e->pstate(), parent_head, e);
          // This link only: the extender's own chain keeps its blocks.
          registered->Selector::set_media_block(e->media_block());
          registered->has_line_feed(e->has_line_feed());
        }
        context.extension_map.add(compound, Extension_Map::Extension(registered, compound));
      }
    }
  }

}
