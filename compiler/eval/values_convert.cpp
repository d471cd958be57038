/*
 * Carries Sass values between tree nodes, the flat C records exchanged with host functions, and
 * the plain lists and strings that selectors are read as. To_C turns tree values into newly
 * allocated flat ones, c_value_to_node builds new nodes from a host's answer, and
 * free_host_exchange releases both sides. The answer must be converted before it is freed, because
 * conversion reads the flat records. Listize and To_Value work from tree to tree. Nesting is
 * bounded by max_value_depth in both flat directions: To_C puts an error value in place of what
 * lies too deep, while the way back throws.
 */
#include "eval/values_convert.hpp"

#include <stdexcept>
#include <string>
#include <unordered_set>

#include "base/constants.hpp"
#include "base/exceptions.hpp"
#include "base/limits.hpp"
#include "base/recursion_guard.hpp"
#include "context/context.hpp"
#include "platform/platform.hpp"

namespace Sass {

  namespace {

    // Every value To_C creates passes through here, so a failed allocation, seen as null, is
    // reported at once and is not stored as an item of a list or map.
    Sass_Value* checked(Sass_Value* value)
    {
      if (!value) Platform::out_of_memory();
      return value;
    }

    // Counts one open list or map for as long as it lives. The destructor takes the level off
    // again even when an exception leaves the scope, so siblings do not add up: a list of ten flat
    // lists reaches depth 2, not 11. A copy would lower the counter twice, hence the deleted
    // copies.
    class Depth_Count {
    public:
      explicit Depth_Count(size_t& depth) : depth(depth) { ++depth; }
      ~Depth_Count() { --depth; }
      Depth_Count(const Depth_Count&) = delete;
      Depth_Count& operator=(const Depth_Count&) = delete;
      // The count already includes the current level, so exactly max_value_depth nested levels
      // pass and the next one is refused.
      bool too_deep() const { return depth > max_value_depth; }

    private:
      size_t& depth;
    };

    Value_Obj convert_flat(const Sass_Value* value, Backtraces& traces, const Source_Span& span, size_t depth);

    Value_Obj convert_flat_list(const Sass_Value* value, Backtraces& traces, const Source_Span& span, size_t depth)
    {
      const Sass_List& flat = value->list;
      // Any separator other than SASS_SPACE is read as a comma.
      List_Separator separator = flat.separator == SASS_SPACE ? List_Separator::SPACE : List_Separator::COMMA;
      // A null item array counts as empty whatever length the record gives, so the loop does not
      // read through it.
      uint32_t length = flat.items ? flat.length : 0;
      List_Obj list = new List(span, length, separator, false);
      for (uint32_t i = 0; i < length; ++i) list->append(convert_flat(flat.items[i], traces, span, depth));
      list->is_bracketed(flat.bracketed);
      return list;
    }

    Value_Obj convert_flat_map(const Sass_Value* value, Backtraces& traces, const Source_Span& span, size_t depth)
    {
      const Sass_Map& flat = value->map;
      uint32_t length = flat.pairs ? flat.length : 0;
      Map_Obj map = new Map(span, length);
      for (uint32_t i = 0; i < length; ++i) {
        // The value is converted before its key, so when both hold an error record it is the
        // value's message that is raised.
        Expression_Obj item = convert_flat(flat.pairs[i].value, traces, span, depth);
        Expression_Obj key = convert_flat(flat.pairs[i].key, traces, span, depth);
        *map << std::make_pair(key, item);
      }
      return map;
    }

    Value_Obj convert_flat_string(const Sass_Value* value, const Source_Span& span)
    {
      std::string text = value->string.text ? value->string.text : "";
      // The record's flag decides the class. A quoted record must leave with a mark, because To_C
      // reads the mark to choose between a quoted and an unquoted value on the next trip to a
      // host.
      if (!value->string.quoted) return new String_Constant(span, text, true);
      String_Quoted_Obj quoted = new String_Quoted(span, text);
      // The constructor records a mark only for a text written with quotes.
      if (!quoted->quote_mark()) quoted->quote_mark('"');
      return quoted;
    }

    // Depth is passed by value, so each path down the tree keeps its own count and nothing has to
    // be undone on return. Scalars count as a level too: a number inside a top-level list is at
    // depth 2. Error and warning records do not become nodes, even deep inside a list; they end
    // the whole conversion with an exception.
    Value_Obj convert_flat(const Sass_Value* value, Backtraces& traces, const Source_Span& span, size_t depth)
    {
      // A missing item can only come from a record written by hand.
      if (!value) return new Null(span);
      if (++depth > max_value_depth) throw_syntax_error(nesting_limit_message, span, traces);
      switch (value->unknown.tag) {
        case SASS_BOOLEAN: return new Boolean(span, value->boolean.flag);
        case SASS_NUMBER: return new Number(span, value->number.amount, value->number.unit ? value->number.unit : "");
        case SASS_COLOR:
          return new Color(span, value->color.red, value->color.green, value->color.blue, value->color.alpha);
        case SASS_STRING: return convert_flat_string(value, span);
        case SASS_LIST: return convert_flat_list(value, traces, span, depth);
        case SASS_MAP: return convert_flat_map(value, traces, span, depth);
        case SASS_NULL: return new Null(span);
        case SASS_ERROR:
          throw_syntax_error(std::string("Error in C function: ") + (value->error.message ? value->error.message : ""),
                             span, traces);
        case SASS_WARNING:
          throw_syntax_error(
              std::string("Warning in C function: ") + (value->warning.message ? value->warning.message : ""), span,
              traces);
      }
      // The tag comes from the host's record and may hold a number that matches none of the cases.
      throw_syntax_error("Error in C function: unknown value", span, traces);
    }

    // Holds addresses, so two records with equal contents stay distinct: what matters is which
    // block would be freed twice.
    typedef std::unordered_set<const Sass_Value*> Value_Set;

    void collect_values(const Sass_Value* value, Value_Set& into)
    {
      // A record already in the set is not entered again, so a block reachable by two paths is
      // walked once and even a cycle ends.
      if (!value || !into.insert(value).second) return;
      if (value->unknown.tag == SASS_LIST && value->list.items) {
        for (uint32_t i = 0; i < value->list.length; ++i) collect_values(value->list.items[i], into);
      }
      if (value->unknown.tag == SASS_MAP && value->map.pairs) {
        for (uint32_t i = 0; i < value->map.length; ++i) {
          collect_values(value->map.pairs[i].key, into);
          collect_values(value->map.pairs[i].value, into);
        }
      }
    }

    // Empties every slot of `value` that points into `shared`.
    void detach_shared(Sass_Value* value, const Value_Set& shared)
    {
      auto detach = [&](Sass_Value*& slot) {
        // A slot found in the set is cleared and not followed, since what lies below it was
        // collected from the arguments too and is freed with them. A null slot is not in the set
        // and ends at the null check of the nested call.
        if (shared.count(slot)) slot = nullptr;
        else detach_shared(slot, shared);
      };
      if (!value) return;
      if (value->unknown.tag == SASS_LIST && value->list.items) {
        for (uint32_t i = 0; i < value->list.length; ++i) detach(value->list.items[i]);
      }
      if (value->unknown.tag == SASS_MAP && value->map.pairs) {
        for (uint32_t i = 0; i < value->map.length; ++i) {
          detach(value->map.pairs[i].key);
          detach(value->map.pairs[i].value);
        }
      }
    }

  }

  // A host may answer with its argument list or with parts of it; those
  // parts are cut out of the answer so that each block is freed once.
  void free_host_exchange(Sass_Value* arguments, Sass_Value* result)
  {
    // The set has to be complete before anything is freed, as it is built by reading the argument
    // records. With arguments [x, y] and an answer [x, n], the answer's first slot is cleared, the
    // answer and n are freed, and x goes with the arguments. An answer that is itself one of the
    // argument records is left wholly to the last call.
    Value_Set shared;
    collect_values(arguments, shared);
    if (result && !shared.count(result)) {
      detach_shared(result, shared);
      free_value(result);
    }
    free_value(arguments);
  }

  // Listize

  Expression* Listize::visit(Selector_List* node)
  {
    List_Obj list = new List(node->pstate(), node->length(), List_Separator::COMMA);
    list->from_selector(true);
    for (const Complex_Selector_Obj& complex : node->elements()) {
      if (!complex) continue;
      Expression_Obj item = complex->perform(this);
      list->append(item);
    }
    if (list->empty()) return new Null(node->pstate());
    return list.disown();
  }

  // The tail's items are flattened into this list, so the chain is walked
  // link by link rather than recursively.
  Expression* Listize::visit(Complex_Selector* node)
  {
    List_Obj list = new List(node->pstate(), 2, List_Separator::SPACE);
    list->from_selector(true);
    // Each link adds its head and then its combinator: `a` with the child combinator followed by
    // `b` gives "a", ">", "b". A descendant combinator adds nothing, so `a b` gives two items.
    for (Complex_Selector* link = node; link; link = link->tail().ptr()) {
      Source_Span span = link->pstate();
      Compound_Selector_Obj head = link->head();
      // A head made of just a Parent_Selector gives no item, though its combinator is still added.
      // A head with more in it is kept whole.
      bool lone_parent = head && head->length() == 1 && exact_cast<Parent_Selector>(head->first().ptr());
      if (head && !lone_parent) {
        Expression_Obj text = head->perform(this);
        list->append(text);
      }
      switch (link->combinator()) {
        case CHILD_COMBINATOR: list->append(new String_Quoted(span, ">")); break;
        case GENERAL_SIBLING_COMBINATOR: list->append(new String_Quoted(span, "~")); break;
        case ADJACENT_SIBLING_COMBINATOR: list->append(new String_Quoted(span, "+")); break;
        case REFERENCE_COMBINATOR: {
          String_Obj reference = link->reference();
          std::string name = reference ? reference->to_string() : "";
          list->append(new String_Quoted(span, "/" + name + "/"));
          break;
        }
        case DESCENDANT_COMBINATOR: break;
      }
    }
    // Lone parents joined by descendant combinators leave no items, and the result is then a null
    // pointer rather than an empty list.
    if (list->empty()) return nullptr;
    return list.disown();
  }

  // Simple selectors are joined with nothing between them, so `a.b` becomes one string and not two
  // items.
  Expression* Listize::visit(Compound_Selector* node)
  {
    std::string text;
    for (const Simple_Selector_Obj& simple : node->elements()) {
      if (simple) text += simple->to_string();
    }
    return new String_Quoted(node->pstate(), text);
  }

  // A node that is not an Expression gives a null pointer.
  Expression* Listize::visit_other(AST_Node* node) { return Cast<Expression>(node); }

  // To_C

  Sass_Value* To_C::visit(Boolean* node) { return checked(new_boolean_value(node->value())); }

  Sass_Value* To_C::visit(Number* node)
  {
    return checked(new_number_value(node->value(), node->unit_text().c_str()));
  }

  Sass_Value* To_C::visit(Color* node) { return checked(new_color_value(node->r(), node->g(), node->b(), node->a())); }

  Sass_Value* To_C::visit(String_Constant* node)
  {
    if (node->quote_mark()) return checked(new_quoted_string_value(node->value().c_str()));
    return checked(new_string_value(node->value().c_str()));
  }

  // A string whose quotes were never written (an interpolation, a plain CSS
  // call) goes out unquoted, so a host that hands it back keeps it unquoted.
  Sass_Value* To_C::visit(String_Quoted* node)
  {
    if (node->quote_mark()) return checked(new_quoted_string_value(node->value().c_str()));
    return checked(new_string_value(node->value().c_str()));
  }

  Sass_Value* To_C::visit(List* node)
  {
    Depth_Count count(depth);
    // The error value takes the place of the list that lies too deep; the lists around it are
    // still built.
    if (count.too_deep()) return checked(new_error_value(nesting_limit_message));
    Sass_Separator separator = node->separator() == List_Separator::SPACE ? SASS_SPACE : SASS_COMMA;
    uint32_t length = static_cast<uint32_t>(node->length());
    Sass_Value* list = checked(new_list_value(length, separator, node->is_bracketed()));
    for (uint32_t i = 0; i < length; ++i) {
      const Expression_Obj& item = node->at(i);
      // A missing item becomes a null value, so positions in the flat list match those in the
      // tree.
      Sass_Value* converted = item ? item->perform(this) : checked(new_null_value());
      set_list_value_item(list, i, converted);
    }
    return list;
  }

  Sass_Value* To_C::visit(Map* node)
  {
    Depth_Count count(depth);
    if (count.too_deep()) return checked(new_error_value(nesting_limit_message));
    uint32_t length = static_cast<uint32_t>(node->length());
    Sass_Value* map = checked(new_map_value(length));
    // Keys are taken by position and each value is looked up by its key, so the flat pairs keep
    // the order of keys().
    for (uint32_t i = 0; i < length; ++i) {
      const Expression_Obj& key = node->keys()[i];
      Expression_Obj value = node->at(key);
      set_map_value_key(map, i, key->perform(this));
      set_map_value_item(map, i, value ? value->perform(this) : checked(new_null_value()));
    }
    return map;
  }

  // The arguments go out as one comma list with a slot for each, in order. A keyword argument's
  // name is lost, as the visit of Argument converts only its value. This outer list does not count
  // towards the depth.
  Sass_Value* To_C::visit(Arguments* node)
  {
    uint32_t length = static_cast<uint32_t>(node->length());
    Sass_Value* list = checked(new_list_value(length, SASS_COMMA, false));
    for (uint32_t i = 0; i < length; ++i) set_list_value_item(list, i, node->at(i)->perform(this));
    return list;
  }

  Sass_Value* To_C::visit(Argument* node)
  {
    if (!node->value()) return checked(new_null_value());
    return node->value()->perform(this);
  }

  Sass_Value* To_C::visit(Null*) { return checked(new_null_value()); }

  Sass_Value* To_C::visit(Error_Value* node) { return checked(new_error_value(node->message().c_str())); }

  Sass_Value* To_C::visit(Warning_Value* node) { return checked(new_warning_value(node->message().c_str())); }

  Sass_Value* To_C::visit_other(AST_Node*) { return checked(new_error_value("unknown type for C-API")); }

  // To_Value

  Value* To_Value::visit(List* node)
  {
    Recursion_Guard guard(*node, Backtraces());
    List_Obj list = new List(node->pstate(), node->length(), node->separator(), node->is_arglist(),
                             node->is_bracketed());
    // Empty slots are dropped, so the new list may be shorter than its source. A keyword argument
    // keeps its place as null: `$a: 1, 2` gives null and 2.
    for (const Expression_Obj& item : node->elements()) {
      if (!item) continue;
      Value_Obj converted = item->perform(this);
      list->append(converted);
    }
    return list.disown();
  }

  Value* To_Value::visit(Argument* node)
  {
    // The name is tested first, so a keyword argument gives null even when it has no value, while
    // a positional one without a value throws.
    if (!node->name().empty()) return new Null(node->pstate());
    if (!node->value()) raise_invalid_node(node);
    return node->value()->perform(this);
  }

  Value* To_Value::visit(Selector_List* node) { return as_text(node); }
  Value* To_Value::visit(Binary_Expression* node) { return as_text(node); }

  // These nodes are plain values already and are returned themselves, not copied, so a change to
  // the result would show in the tree.
  Value* To_Value::visit(Null* node) { return node; }
  Value* To_Value::visit(String_Constant* node) { return node; }
  Value* To_Value::visit(String_Quoted* node) { return node; }
  Value* To_Value::visit(Boolean* node) { return node; }
  Value* To_Value::visit(Color* node) { return node; }
  Value* To_Value::visit(Number* node) { return node; }
  Value* To_Value::visit(Error_Value* node) { return node; }
  Value* To_Value::visit(Warning_Value* node) { return node; }
  Value* To_Value::visit(Function* node) { return node; }
  Value* To_Value::visit(Map* node) { return node; }

  Value* To_Value::visit_other(AST_Node* node) { return handle_other(node); }

  Value* To_Value::handle_other(AST_Node* node) { raise_invalid_node(node); }

  void To_Value::raise_invalid_node(AST_Node*) { throw std::runtime_error("invalid node for to_value"); }

  Value* To_Value::as_text(Expression* node)
  {
    // The result has a quote mark only if the printed text was itself written with quotes, so a
    // selector's text would go on to a host unquoted.
    return new String_Quoted(node->pstate(), node->to_string(context.print_options()));
  }

  // The traces are taken by value, so whatever a throw adds to them does not reach the caller's
  // own.
  Value_Obj c_value_to_node(const Sass_Value* value, Backtraces traces, const Source_Span& span)
  {
    return convert_flat(value, traces, span, 0);
  }

}
