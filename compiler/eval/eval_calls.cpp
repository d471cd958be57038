// Function calls: user functions, built-ins, host functions and the calls
// that stay plain CSS.

#include <new>
#include <string>
#include <type_traits>

#include "base/exceptions.hpp"
#include "base/limits.hpp"
#include "base/utilities.hpp"
#include "context/context.hpp"
#include "eval/bind.hpp"
#include "eval/environment.hpp"
#include "eval/eval.hpp"
#include "eval/expand.hpp"
#include "eval/values_convert.hpp"
#include "parser/matchers.hpp"
#include "platform/platform.hpp"

namespace Sass {

  namespace {

    // The kind of callee that messages name.
    const std::string function_kind = "Function";

    // Cuts the traces back to their length at construction when the scope
    // ends: a call's entry goes on every way out, exceptions included (the
    // error has taken its copy by then).
    class Trace_Entry {
    public:
      // The length is taken before the entry is added, so cutting back to it removes this entry
      // and anything left above it. The address of the caller text is passed on; both uses here
      // give the text held by the callee key, which the call node stores.
      Trace_Entry(Backtraces& traces, const Source_Span& span, const std::string& caller_text)
        : traces(traces), size(traces.size())
      {
        traces.emplace_back(span.path, span.position.line, &caller_text);
      }
      ~Trace_Entry() { traces.erase(traces.begin() + size, traces.end()); }
      Trace_Entry(const Trace_Entry&) = delete;
      Trace_Entry& operator=(const Trace_Entry&) = delete;

    private:
      Backtraces& traces;
      size_t size;
    };

    // Works like Trace_Entry: it cuts the stack back to the length it had at construction instead
    // of popping one entry.
    class Callee_Entry {
    public:
      Callee_Entry(Context& context, const Sass_Call_Frame& frame)
        : stack(context.callee_stack), size(stack.size())
      {
        stack.push_back(frame);
      }
      ~Callee_Entry() { stack.erase(stack.begin() + size, stack.end()); }
      Callee_Entry(const Callee_Entry&) = delete;
      Callee_Entry& operator=(const Callee_Entry&) = delete;

    private:
      std::vector<Sass_Call_Frame>& stack;
      size_t size;
    };

    // The state of an evaluator of its own at a call site, for the life of
    // this object: the site's frame current and nothing forced.
    class Site_Evaluation {
    public:
      // The push comes last. Should it throw, the destructor body does not run and pops nothing,
      // while the flag members already built are still destroyed.
      Site_Evaluation(Eval& eval, Environment& site)
        : scopes(eval.expander.scope_stack), force(eval.force_evaluation, false),
          comment(eval.inside_comment, false), schema(eval.inside_selector_schema, false),
          rule_context(eval.expander.saved_without_rule_context, false)
      {
        scopes.push_back(&site);
      }
      ~Site_Evaluation() { scopes.pop_back(); }
      Site_Evaluation(const Site_Evaluation&) = delete;
      Site_Evaluation& operator=(const Site_Evaluation&) = delete;

    private:
      std::vector<Environment*>& scopes;
      Saved_Flag force;
      Saved_Flag comment;
      Saved_Flag schema;
      Saved_Flag rule_context;
    };

    // The values of a call's positional arguments; only those evaluated are
    // made and released.
    class Direct_Values {
    public:
      Direct_Values() = default;
      // Clearing a handle releases its value without the handle's virtual
      // destructor; an empty handle's destructor does nothing, so it is not run.
      ~Direct_Values()
      {
        for (size_t i = 0; i < count; ++i) slots()[i] = nullptr;
      }
      Direct_Values(const Direct_Values&) = delete;
      Direct_Values& operator=(const Direct_Values&) = delete;

      // Builds a handle in the next raw slot, which takes hold of the value at once. There is no
      // bounds check: the caller must not push more than max_direct_arguments values, and the
      // direct path is taken just for calls within that limit.
      void push(Expression* value) { new (&storage[count++]) Expression_Obj(value); }
      const Expression_Obj* data() const { return reinterpret_cast<const Expression_Obj*>(storage); }

    private:
      Expression_Obj* slots() { return reinterpret_cast<Expression_Obj*>(storage); }

      // Raw storage avoids constructing handles for arguments a call does not have. Slots from
      // count onwards hold no object and must not be read.
      typename std::aligned_storage<sizeof(Expression_Obj), alignof(Expression_Obj)>::type
        storage[max_direct_arguments];
      size_t count = 0;
    };

    // Frees what crossed the flat interface when the scope ends.
    class Host_Exchange {
    public:
      // The result starts out null and is filled in after the callback, so an exception before
      // that point still frees the arguments.
      explicit Host_Exchange(Sass_Value* arguments) : arguments(arguments), result(nullptr) {}
      ~Host_Exchange() { free_host_exchange(arguments, result); }
      Host_Exchange(const Host_Exchange&) = delete;
      Host_Exchange& operator=(const Host_Exchange&) = delete;

      Sass_Value* arguments;
      Sass_Value* result;
    };

    // calc(), expression() and progid: filters stay plain CSS even when a
    // function of that name exists.
    bool is_special_name(const std::string& name)
    {
      const char* text = name.c_str();
      // The calc test runs on the full name, before any prefix is skipped.
      if (Prelexer::match_calc_open(text)) return true;
      const char* at = text;
      if (text[0] == '-') {
        // For a name with a leading dash, the two tests below start after the matched run. If
        // nothing matches, they start at the beginning of the name.
        if (const char* end = Prelexer::match_letters_and_signs(text + 1)) at = end;
      }
      return Prelexer::match_expression_word(at) || Prelexer::match_progid(at);
    }

    // Does the string work for a call once and stores it on the node, which keeps the returned
    // reference valid. Underscores and dashes name the same function, so my_fn gets the key
    // "my-fn[f]", while the trace text keeps the spelling my_fn as written.
    [[gnu::noinline]] const Function_Call::Callee_Key& make_callee_key(const Function_Call& node)
    {
      auto key = std::make_shared<Function_Call::Callee_Key>();
      std::string dashed = underscores_to_dashes(node.name());
      key->plain_css_name = is_special_name(dashed);
      key->key = dashed + "[f]";
      key->hash = Environment::hash_of(key->key);
      key->is_call = key->key == "call[f]";
      key->is_if = key->key == "if[f]";
      key->trace_text = ", in function `" + node.name() + "`";
      node.callee_key(key);
      return *key;
    }

    // Calls in loops and function bodies are evaluated repeatedly, so the key made the first time
    // is reused from then on.
    const Function_Call::Callee_Key& callee_key(const Function_Call& node)
    {
      if (const Function_Call::Callee_Key* known = node.callee_key()) return *known;
      return make_callee_key(node);
    }

    Sass_Call_Frame call_frame(const Function_Call* call, const Source_Span& span, Call_Frame_Kind kind,
                               Environment* frame)
    {
      // The frame holds a bare pointer into the call's name, so the call node must outlive the
      // stack entry. Line and column are shifted from counting at 0 to counting at 1.
      return Sass_Call_Frame{ call->name().c_str(), span.path, static_cast<uint32_t>(span.line() + 1),
                              static_cast<uint32_t>(span.column() + 1), kind, frame };
    }

    // The evaluated argument list of positional arguments evaluated one by one.
    Arguments_Obj argument_list(const Arguments* written, const Expression_Obj* values, size_t count,
                                const Source_Span& span)
    {
      // A missing written list goes with a count of 0, so the loop does not touch it. Each new
      // argument keeps the position of the one it came from, which later error messages can point
      // to.
      Arguments_Obj list = new Arguments(written ? written->pstate() : span, count);
      for (size_t i = 0; i < count; ++i) list->append(new Argument(written->at(i)->pstate(), values[i]));
      return list;
    }

    // Function slots hold definitions (or nothing, once looked up empty).
    Definition* definition_held(const AST_Node_Obj& slot)
    {
      // An empty slot and a slot holding another kind of node both give null. The class test is
      // what makes the static cast valid.
      AST_Node* held = slot.ptr();
      return held && held->node_class() == Node_Class::Definition ? static_cast<Definition*>(held) : nullptr;
    }

    // The answer depends on how the call is written and not on its arguments' values, so it is
    // worked out once and cached on the node. A call foo(1, 2) that holds no function value is
    // known and positional, and also direct if 2 is within the limit; if(...) does not become
    // direct.
    uint8_t learn_site(const Function_Call& node, const Function_Call::Callee_Key& callee)
    {
      const Arguments* written = node.arguments();
      uint8_t site = Function_Call::site_known;
      if (!written || positional_only(*written)) site |= Function_Call::site_positional;
      size_t count = written ? written->length() : 0;
      // A call to `call` keeps its arguments' delayed state and a call to `if` keeps them
      // unevaluated, so neither may take the direct path, which clears the one and evaluates the
      // other.
      if ((site & Function_Call::site_positional) && count <= max_direct_arguments && !callee.is_call &&
          !callee.is_if && !node.function_value()) {
        site |= Function_Call::site_direct;
      }
      node.site_flags(site);
      return site;
    }

    // Builds a bit mask in which bit n says that n positional arguments bind without an argument
    // list. If 2 is the sole count that fits, bit 2 is set, and the caller's shift by 2 brings it
    // down to 1. The known bit must lie outside the bits used for counts; it marks a computed mask
    // even when no count fits.
    uint16_t positional_counts(const Definition& definition)
    {
      uint16_t counts = definition.positional_counts();
      if (counts & Definition::counts_known) return counts;
      counts = Definition::counts_known;
      for (size_t count = 0; count <= max_direct_arguments; ++count) {
        if (binds_positionally(definition.parameters(), count)) counts |= uint16_t(1u << count);
      }
      definition.positional_counts(counts);
      return counts;
    }

    // Numbers, colours, booleans and null: evaluating one hands it back as it is.
    bool evaluates_to_itself(const Expression& value)
    {
      // These kinds match the handlers of Eval that return their node, so testing the kind spares
      // a virtual call. A kind whose handler does more must not be added here.
      Expression_Kind kind = value.expression_kind();
      return kind == Expression_Kind::NUMBER || kind == Expression_Kind::COLOR || kind == Expression_Kind::BOOLEAN ||
             kind == Expression_Kind::NULL_VAL;
    }

    // The argument count of an overloaded call; a spread list counts its items.
    size_t overload_count(const Arguments& arguments)
    {
      // The spread argument is replaced by its items: two arguments of which the last spreads 3
      // items count as 2 + 3 - 1 = 4. A lone argument spreading an empty list counts as 0. A rest
      // value that is not a list still counts as one.
      size_t count = arguments.length();
      if (arguments.has_rest() && count > 0) {
        if (const List* spread = Cast<List>(arguments.last()->value().ptr())) count += spread->length() - 1;
      }
      return count;
    }

  }

  // The callee's slot is found first, then the arguments are evaluated in the caller's frame, then
  // the definition is settled and bound in a new frame and run. The result is finally given the
  // call's position where it has none, and the call's interpolation flag.
  Expression* Eval::visit(Function_Call* node)
  {
    const Source_Span& span = node->site_span();
    // Each running call holds one trace entry, so the length of the traces measures the depth. A
    // length equal to the maximum still passes; one more raises before any argument is evaluated.
    if (traces.size() > max_call_depth) {
      throw_syntax_error("Stack depth exceeded max of " + std::to_string(max_call_depth), span, traces);
    }
    const std::string& name = node->name();
    const Function_Call::Callee_Key& callee = callee_key(*node);
    const std::string* key = &callee.key;
    bool is_call = callee.is_call;
    bool is_if = callee.is_if;
    // The stack is never empty while an expander evaluates.
    Environment* frame = expander.scope_stack.back();

    // Slots never move and expressions define no functions, so the slot
    // found here is still the one to call once the arguments are evaluated.
    AST_Node_Obj* slot = frame->find(callee.key, callee.hash, callee.slot_cache);
    // Reaching such a name through the call built-in still finds the function. Otherwise the slot
    // is dropped, and the call falls to the catch-all, if there is one, before it becomes plain
    // CSS.
    if (slot && !node->by_call_builtin() && callee.plain_css_name) slot = nullptr;
    if (!slot) {
      static const std::string catch_all = "*[f]";
      static const uint32_t catch_all_hash = Environment::hash_of(catch_all);
      slot = frame->find(catch_all, catch_all_hash);
      if (!slot) return plain_css_call(node);
      // From here on the address of the key tells whether the catch-all took over. The two flags
      // are cleared because the catch-all gets evaluated arguments even when the call is written
      // as `if` or `call`.
      key = &catch_all;
      is_call = false;
      is_if = false;
    }

    // Positional arguments alone are evaluated into `values` and, when the
    // definition takes them all, bound without an argument list between.
    Arguments* written = node->arguments();
    uint8_t site = node->site_flags();
    if (!(site & Function_Call::site_known)) site = learn_site(*node, callee);
    Direct_Values values;
    size_t count = written ? written->length() : 0;
    // The cached direct flag excludes `if` and `call` by name, which does not matter to the
    // catch-all, so its case is tested from the parts instead.
    bool direct = key == &callee.key ? (site & Function_Call::site_direct) != 0
                                     : !node->function_value() && count <= max_direct_arguments &&
                                         (site & Function_Call::site_positional);
    Arguments_Obj arguments;
    if (direct) {
      if (written) {
        // Clearing the delayed state changes the written arguments for good, so a flag on the node
        // lets later evaluations of the same call skip it.
        if (!(site & Function_Call::site_undelayed)) {
          written->set_delayed(false);
          node->site_flags(site | Function_Call::site_undelayed);
        }
        for (const Argument_Obj& argument : written->elements()) {
          Expression* value = argument->value();
          // The value is pushed as soon as it is made, so it is held, and released again, if a
          // later argument raises.
          values.push(evaluates_to_itself(*value) ? value : value->perform(this));
        }
      }
    }
    else {
      // This may be the call's own written list and not a copy. For `if` it stays unevaluated, so
      // that the built-in can evaluate what it needs at the call site.
      arguments = written ? written : new Arguments(span);
      if (!is_call) arguments->set_delayed(false);
      // The temporary handle holds the evaluated list until the assignment has taken it over.
      if (!is_if) arguments = Cast<Arguments>(Expression_Obj(arguments->perform(this)).ptr());
    }

    // The slot or the function value holds the definition for the call.
    // Only definitions are stored under a function key.
    Definition* definition = static_cast<Definition*>(slot->ptr());
    // A call that carries a function value runs that function, whatever definition the slot found
    // by name holds.
    if (node->function_value()) definition = node->function_value()->definition();
    if (definition && definition->is_overload_stub()) {
      // Overloads are stored under the key followed by their argument count, so foo called with 2
      // arguments looks for "foo[f]2".
      std::string overload_key = *key + std::to_string(direct ? count : overload_count(*arguments));
      AST_Node_Obj* overload = frame->find(overload_key);
      Definition* chosen = overload ? definition_held(*overload) : nullptr;
      if (!chosen) {
        throw_syntax_error("overloaded function `" + name + "` given wrong number of arguments", span, traces);
      }
      definition = chosen;
    }
    if (node->function_value() && node->function_value()->is_css()) return node;
    // An empty slot counts as an undefined function.
    if (!definition) return plain_css_call(node);

    Block* body = definition->body();
    Builtin_Callback native = definition->native_function();
    // Until here direct described the call; now the definition must agree as well. It needs a body
    // or a native function, and its mask must have the bit for this count. The mask is read last,
    // when count is known to be within its range.
    direct = direct && (body || native) && (positional_counts(*definition) >> count & 1);
    // Values already evaluated for the direct path are wrapped and not evaluated a second time.
    // Host functions come this way too, since they bind from a list.
    if (!arguments && !direct) arguments = argument_list(written, values.data(), count, span);

    // The new frame hangs below the place of definition, or the global frame if none is recorded,
    // and not below the caller. The caller's local variables are therefore not visible to the
    // body.
    Environment* parent = definition->environment() ? definition->environment() : frame->global_frame();
    Call_Frame_Scope scope(expander, parent, *definition);
    Expression_Obj result;
    if (body || native) {
      // Binding comes before the trace and callee entries, so an error about wrong arguments is
      // raised while the traces still end at the caller.
      if (direct) {
        bind_positional(scope.frame(), function_kind, name, definition->parameters(), values.data(), count, written,
                        span, *this);
      }
      else {
        bind_arguments(scope.frame(), function_kind, name, definition->parameters(), arguments, *this);
      }
      Trace_Entry trace(traces, span, callee.trace_text);
      Callee_Entry entry(context, call_frame(node, span, Call_Frame_Kind::FUNCTION, frame));
      if (body) {
        result = body->perform(this);
      }
      else {
        // A native function gets both frames: the new one holds its bound parameters, and the
        // caller's is the one in which unevaluated arguments can be evaluated.
        result = native(*scope.frame(), *frame, context, definition->signature(), span, traces,
                        expander.parent_selector_stack, *this);
      }
      // For a body, null means that it ran to its end without meeting a returned value. The check
      // sits inside the trace entry's scope, so the error shows this call.
      if (!result) throw_syntax_error("Function " + name + " finished without @return", span, traces);
    }
    else if (definition->host_function()) {
      result = call_host_function(node, definition, scope.frame(), frame, arguments, *key);
    }
    else {
      throw_syntax_error("Function " + name + " finished without @return", span, traces);
    }

    // Values may be shared (a variable's, the shared Booleans): changes go to a copy.
    if (result->pstate_file() == NO_FILE) {
      // A value that has a source file keeps its own position; one without takes the call's, so
      // later errors have somewhere to point.
      result = static_cast<Expression*>(result->copy());
      result->pstate(span);
    }
    if (!evaluates_to_itself(*result)) result = result->perform(this);
    // The flag follows the place of the call and not the value's origin. Copying just when it
    // differs leaves shared values alone without a copy for each call.
    if (result->is_interpolant() != node->is_interpolant()) {
      result = static_cast<Expression*>(result->copy());
      result->is_interpolant(node->is_interpolant());
    }
    return result.disown();
  }

  Expression_Obj Eval::evaluate_at_site(Expression* expression, Environment& site)
  {
    // The returned handle is built before this object ends, so the evaluation is complete by the
    // time the evaluator's own state comes back.
    Site_Evaluation state(*this, site);
    return expression->perform(this);
  }

  Expression_Obj Eval::call_host_function(Function_Call* call, Definition* definition, Environment* frame,
                                          Environment* site, Arguments* arguments, const std::string& key)
  {
    const Source_Span& span = call->site_span();
    const std::string& name = call->name();
    Arguments_Obj given = arguments;
    // The called name becomes the first argument, so foo(1, 2) reaches the catch-all as "foo", 1,
    // 2. A new list is built so that the caller's list is not changed.
    if (key == "*[f]") {
      given = new Arguments(span);
      String_Quoted_Obj called = new String_Quoted(span, name);
      // The catch-all learns the name as a quoted string.
      called->quote_mark('"');
      given->append(new Argument(span, called));
      for (const Argument_Obj& argument : arguments->elements()) given->append(argument);
    }
    // As with other functions, arguments are bound before the call enters the traces.
    bind_arguments(frame, function_kind, name, definition->parameters(), given, *this);
    Trace_Entry trace(traces, span, callee_key(*call).trace_text);
    Callee_Entry callee(context, call_frame(call, span, Call_Frame_Kind::HOST_FUNCTION, site));

    const Parameters_Obj& parameters = definition->parameters();
    // A definition without a parameter list gives a count of 0, and the host then gets an empty
    // list.
    uint32_t count = parameters ? static_cast<uint32_t>(parameters->length()) : 0;
    Host_Exchange exchange(new_list_value(count, SASS_COMMA, false));
    if (!exchange.arguments) Platform::out_of_memory();
    To_C to_c;
    // Values cross in the order of the parameters, not in the order written at the call, so the
    // host can rely on positions even for keyword arguments. A parameter without a bound
    // expression is passed as a null value.
    for (uint32_t i = 0; i < count; ++i) {
      AST_Node_Obj* bound = frame->find_local(parameters->at(i)->name(), parameters->at(i)->name_hash());
      Expression* value = bound ? Cast<Expression>(bound->ptr()) : nullptr;
      Sass_Value* converted = value ? value->perform(&to_c) : new_null_value();
      if (!converted) Platform::out_of_memory();
      set_list_value_item(exchange.arguments, i, converted);
    }

    Sass_Host_Function* host = definition->host_function();
    // Without a callback the result stays null and raises the error below, unlike a message
    // directive, which ignores a missing answer.
    if (host->callback) exchange.result = host->callback(exchange.arguments, host, context.compilation);
    Sass_Value* result = exchange.result;
    if (!result) throw_syntax_error("error in C function " + name + ": no value", span, traces);
    if (result->unknown.tag == SASS_ERROR) {
      // The message is copied into a string first, because raising the error unwinds the exchange,
      // which frees the result and the text in it.
      std::string message = result->error.message ? result->error.message : "";
      throw_syntax_error("error in C function " + name + ": " + message, span, traces);
    }
    // A warning returned as a value also ends the call with an error; it is not printed and passed
    // over.
    if (result->unknown.tag == SASS_WARNING) {
      std::string message = result->warning.message ? result->warning.message : "";
      throw_syntax_error("warning in C function " + name + ": " + message, span, traces);
    }
    // The node is built before the exchange goes out of scope and frees the value it is converted
    // from.
    return c_value_to_node(result, traces, span);
  }

  Expression* Eval::plain_css_call(Function_Call* node)
  {
    const Source_Span& span = node->site_span();
    Arguments_Obj given = node->arguments() ? node->arguments() : Arguments_Obj(new Arguments(span));
    // The test looks at the arguments before they are evaluated, so foo(()) raises here. It must
    // come first, as evaluation replaces the list it inspects.
    for (const Argument_Obj& argument : given->elements()) {
      const List* list = Cast<List>(argument->value().ptr());
      if (list && list->size() == 0) throw_syntax_error("() isn't a valid CSS value.", span, traces);
    }
    // This handle keeps the evaluated list alive while it is cast.
    Expression_Obj evaluated = given->perform(this);
    Arguments_Obj arguments = Cast<Arguments>(evaluated.ptr());
    // A call such as foo($a: 1) names an argument, which plain CSS has no form for.
    if (arguments->has_named()) {
      throw_syntax_error("Function " + node->name() + " doesn't support keyword arguments", span, traces);
    }
    // A new call is built around the evaluated arguments and turned into text. The original node
    // keeps its unevaluated ones, so a call inside a loop can be evaluated afresh on the next
    // pass.
    Function_Call_Obj call = new Function_Call(span, node->name(), arguments);
    String_Quoted_Obj text = new String_Quoted(span, call->to_string(print_options()), 0, false, false, true);
    // The new string starts without the call's flag, so it is carried over by hand; this path
    // skips the step at the end of the call handler that would set it.
    text->is_interpolant(node->is_interpolant());
    return text.disown();
  }

}
