// The selector functions: selectors given as strings are parsed, nested,
// appended, unified, extended or compared, and handed back as lists.

#include <string>

#include "ast/extension_map.hpp"
#include "base/exceptions.hpp"
#include "context/context.hpp"
#include "eval/environment.hpp"
#include "eval/values_convert.hpp"
#include "functions/builtins.hpp"
#include "parser/parser.hpp"
#include "passes/extend.hpp"
#include "passes/extend_errors.hpp"

namespace Sass {

  namespace {

    // Runs the selector through a visitor that turns it into a list value, the form in which
    // scripts receive selectors.
    Expression* listized(Selector_List* list)
    {
      Listize listize;
      return list->perform(&listize);
    }

    // The selector lists of the rest argument of selector-nest() or
    // selector-append(), parsed from the element texts.
    std::vector<Selector_List_Obj> rest_selectors(const char* function, Environment& env, Context& ctx,
                                                  const char* signature, const Source_Span& pstate,
                                                  const Backtraces& traces, bool compile_options)
    {
      List* arguments = get_arg_list("$selectors", env, signature, pstate, traces);
      // Callers start from the first entry of the result without checking, so an empty argument
      // list has to be stopped here.
      if (arguments->empty()) {
        throw_syntax_error(std::string("$selectors: At least one selector must be passed for `") + function + "'",
                           pstate, traces);
      }
      std::vector<Selector_List_Obj> lists;
      for (size_t i = 0; i < arguments->length(); ++i) {
        Expression_Obj element = arguments->value_at(i);
        // Null is refused before any printing or parsing, so the user gets a message about the
        // argument rather than one about selector syntax.
        if (!element || element->expression_kind() == Expression_Kind::NULL_VAL) {
          throw_syntax_error(std::string("$selectors: null is not a valid selector: it must be a string,\n"
                                         "a list of strings, or a list of lists of strings for '") +
                               function + "'",
                             pstate, traces);
        }
        // The element may be held by a variable: its quotes go on a copy.
        if (String_Constant* text = Cast<String_Constant>(element.ptr())) {
          String_Constant_Obj unquoted = text->copy();
          // Without its mark the string prints as bare selector text. With the quotes still on,
          // the parser would be handed a quoted string instead of a selector such as .a.
          unquoted->quote_mark(0);
          element = unquoted;
        }
        // selector-nest prints its elements with the options of the running compile,
        // selector-append with the defaults of to_string().
        std::string text = compile_options ? element->to_string(ctx.print_options()) : element->to_string();
        // Each element is parsed by itself and may hold several selectors separated by commas, so
        // one argument can give a list of more than one entry. The order of the arguments is kept.
        lists.push_back(
          Parser::selector_from_text(text.c_str(), &ctx, traces, Source_Span(Span_Marker::selector, nullptr)));
      }
      return lists;
    }

    // Does not return, which lets append_one() use its pointers after the check without testing
    // them again.
    [[noreturn]] void raise_cannot_append(const Complex_Selector* appended, const Complex_Selector* base,
                                          const Source_Span& pstate, const Backtraces& traces)
    {
      throw_syntax_error("Can't append \"" + appended->to_string() + "\" to \"" + base->to_string() +
                           "\" for `selector-append'",
                         pstate, traces);
    }

    // A universal selector can only stand at the start of a compound, so "*" or "*.b" cannot be
    // glued behind ".a". A missing or empty head counts as not universal.
    bool leads_with_universal(const Compound_Selector* head)
    {
      if (!head || head->empty()) return false;
      const Element_Selector* element = exact_cast<Element_Selector>(head->first().ptr());
      return element && element->name() == "*";
    }

    // A selector written with "&" ("&.b", "& .b", "* &") has no part to glue
    // on: the parser adds no parent of its own, and the "&" would be lost.
    bool holds_written_parent(const Complex_Selector* chain)
    {
      // Walks every link, since an "&" may stand after a combinator as well as at the start. Links
      // without a head carry only a combinator and are skipped.
      for (const Complex_Selector* link = chain; link; link = link->tail().ptr()) {
        if (!link->head()) continue;
        for (const Simple_Selector_Obj& simple : link->head()->elements()) {
          const Parent_Selector* parent = exact_cast<Parent_Selector>(simple.ptr());
          if (parent && parent->is_real_parent_ref()) return true;
        }
      }
      return false;
    }

    // `base` with `appended` glued onto its last compound.
    Complex_Selector_Obj append_one(const Complex_Selector* base, const Complex_Selector* appended,
                                    const Source_Span& pstate, const Backtraces& traces)
    {
      // The clone takes all the changes, because the same base is used again for each selector of
      // the appended list.
      Complex_Selector_Obj result = base->clone();
      // The text to glue on begins at the second link; the first one is only checked for the
      // combinator in front of it.
      const Complex_Selector* written = appended->tail().ptr();
      // Four cases are refused: a leading combinator as in "> .b", a written "&", nothing after
      // the first link, and a leading "*". The check comes before any change to the result, so the
      // message shows the base as it was.
      if (appended->combinator() != DESCENDANT_COMBINATOR || holds_written_parent(appended) || !written ||
          leads_with_universal(written->head().ptr())) {
        raise_cannot_append(appended, result, pstate, traces);
      }
      Complex_Selector* last = result->last();
      if (written->head()) {
        // The simple selectors are added to a copy of the compound, which then replaces the old
        // head, so nothing else that refers to that compound sees them. A base that ends in a bare
        // combinator has no head and gets a new, empty one.
        Compound_Selector_Obj head = last->head() ? Compound_Selector_Obj(last->head()->copy())
                                                  : Compound_Selector_Obj(new Compound_Selector(pstate));
        for (const Simple_Selector_Obj& simple : written->head()->elements()) head->append_simple(simple);
        last->set_head(head);
      }
      // The combinator after the glued compound goes with it.
      last->combinator(written->combinator());
      last->set_reference(written->reference());
      // The rest of the appended chain follows the glued compound: ".a .b" with ".c > .d" gives
      // ".a .b.c > .d".
      last->set_tail(written->tail());
      return result;
    }

    // Folds the list from left to right, resolving each selector against the result so far. The
    // arguments ".a", ".b" and "&:hover" give ".a .b" after the first round and ".a .b:hover"
    // after the second. A single argument comes back without any resolving.
    VELMORA_BUILTIN(builtin_selector_nest)
    {
      std::vector<Selector_List_Obj> lists = rest_selectors("selector-nest", env, ctx, signature, pstate, traces, true);
      Selector_List_Obj result = lists.front();
      // Works on a stack and traces of its own, so the parents pushed here do not reach the rule
      // that made the call.
      Parent_Selector_Stack parents = selector_stack;
      Backtraces nest_traces = traces;
      for (size_t i = 1; i < lists.size(); ++i) {
        // The result so far must be on top while the next selector is resolved, since that is what
        // its "&" stands for. It is popped again so that each round adds just one parent to the
        // surrounding ones.
        parents.push_back(result);
        Selector_List_Obj resolved = lists[i]->resolve_parents(parents, nest_traces, true);
        parents.pop_back();
        result = resolved;
      }
      return listized(result);
    }

    // Combines every selector of the result so far with every selector of the next argument. From
    // ".a, .b" and ".c, .d" come ".a.c, .a.d, .b.c, .b.d", in that order, and a third argument is
    // then appended to all four.
    VELMORA_BUILTIN(builtin_selector_append)
    {
      std::vector<Selector_List_Obj> lists =
        rest_selectors("selector-append", env, ctx, signature, pstate, traces, false);
      Selector_List_Obj result = lists.front();
      for (size_t i = 1; i < lists.size(); ++i) {
        // A separate list collects the round, because the old one is still being walked as the
        // source of the bases.
        Selector_List_Obj next = new Selector_List(result->pstate());
        for (const Complex_Selector_Obj& base : result->elements()) {
          for (const Complex_Selector_Obj& appended : lists[i]->elements()) {
            next->append(append_one(base, appended, pstate, traces));
          }
        }
        result = next;
      }
      return listized(result);
    }

    // Gives a selector for the elements that both arguments match, so ".a" and ".b" unify to
    // ".a.b".
    VELMORA_BUILTIN(builtin_selector_unify)
    {
      Selector_List_Obj selector1 = get_arg_selector_list("$selector1", env, signature, pstate, traces, ctx);
      Selector_List_Obj selector2 = get_arg_selector_list("$selector2", env, signature, pstate, traces, ctx);
      Selector_List_Obj unified = selector1->unify(selector2);
      return listized(unified);
    }

    VELMORA_BUILTIN(builtin_is_superselector)
    {
      Selector_List_Obj super = get_arg_selector_list("$super", env, signature, pstate, traces, ctx);
      Selector_List_Obj sub = get_arg_selector_list("$sub", env, signature, pstate, traces, ctx);
      // The direction matters: ".a" is a superselector of ".a.b", but not the other way round.
      return new Boolean(pstate, super->superselects(sub.ptr()));
    }

    VELMORA_BUILTIN(builtin_simple_selectors)
    {
      Compound_Selector_Obj compound = get_arg_compound_selector("$selector", env, signature, pstate, traces, ctx);
      // The parser's own "&" before a lone combinator is no written compound.
      const Parent_Selector* implicit =
        compound && compound->length() == 1 ? exact_cast<Parent_Selector>(compound->first().ptr()) : nullptr;
      // The implicit "&" only counts when it is the sole part of the compound; an "&" the user
      // wrote is accepted as a simple selector.
      if (!compound || compound->empty() || (implicit && !implicit->is_real_parent_ref())) {
        // The argument is fetched again as a plain value, so that the message shows what was
        // passed in and not the parsed form.
        Expression_Obj argument = get_arg_expression("$selector", env, signature, pstate, traces);
        throw_syntax_error("$selector: " + argument->to_string(ctx.print_options()) +
                             " is not a valid selector: it holds no compound selector for `simple-selectors'",
                           pstate, traces);
      }
      List_Obj result = new List(pstate, compound->length(), List_Separator::COMMA);
      // Each part becomes a string of its own in source order, so ".a.b:hover" gives ".a", ".b"
      // and ":hover".
      for (const Simple_Selector_Obj& simple : compound->elements()) {
        result->append(new String_Quoted(pstate, simple->to_string(), 0, false, false, true, true));
      }
      return result.disown();
    }

    // Runs the ordinary extend pass on one selector, with a map that holds nothing but the
    // extension asked for. The @extend rules of the stylesheet therefore play no part in the
    // result. The two parameter names are passed in because the callers declare different ones.
    Expression* extend_or_replace(bool replace, const char* extendee_name, const char* extender_name,
                                  Environment& env, Context& ctx, const char* signature, const Source_Span& pstate,
                                  const Backtraces& traces)
    {
      Selector_List_Obj selector = get_arg_selector_list("$selector", env, signature, pstate, traces, ctx);
      Selector_List_Obj extendee = get_arg_selector_list(extendee_name, env, signature, pstate, traces, ctx);
      Selector_List_Obj extender = get_arg_selector_list(extender_name, env, signature, pstate, traces, ctx);
      Extension_Map map;
      // The extender goes into the map under the extendee, and this must be done before the
      // selector is processed, or there would be nothing to apply.
      extender->register_extensions(extendee, map);
      Extend extend(map);
      Selector_List_Obj extended;
      try {
        extended = extend.extend_selector_list(selector, replace);
      } catch (const Extend_Limit_Error& error) {
        // The limit error becomes an ordinary syntax error at the place of the call. The name is
        // taken from the signature, as both callers share this code.
        throw_syntax_error(std::string(error.what()) + " for `" + signature_function_name(signature) + "'", pstate,
                           traces);
      }
      return listized(extended);
    }

    VELMORA_BUILTIN(builtin_selector_extend)
    {
      // Without replacing, the original stays beside the new selector: ".a .b" with ".b" extended
      // by ".c" gives ".a .b, .a .c".
      return extend_or_replace(false, "$extendee", "$extender", env, ctx, signature, pstate, traces);
    }

    VELMORA_BUILTIN(builtin_selector_replace)
    {
      // With replacing, the original drops out, so the same input gives just ".a .c".
      return extend_or_replace(true, "$original", "$replacement", env, ctx, signature, pstate, traces);
    }

    VELMORA_BUILTIN(builtin_selector_parse)
    {
      // Parsing and error reports both happen while the argument is read; what is left is the
      // conversion to a list.
      Selector_List_Obj parsed = get_arg_selector_list("$selector", env, signature, pstate, traces, ctx);
      return listized(parsed);
    }

  }

  // Renaming a parameter in a signature means renaming it in the function as well, including the
  // names handed to extend_or_replace() and the "$selectors" read by rest_selectors().
  void define_selector_builtins(Context& ctx, Environment& root)
  {
    define_builtin(ctx, "selector-nest($selectors...)", builtin_selector_nest, root);
    define_builtin(ctx, "selector-append($selectors...)", builtin_selector_append, root);
    define_builtin(ctx, "selector-extend($selector, $extendee, $extender)", builtin_selector_extend, root);
    define_builtin(ctx, "selector-replace($selector, $original, $replacement)", builtin_selector_replace, root);
    define_builtin(ctx, "selector-unify($selector1, $selector2)", builtin_selector_unify, root);
    define_builtin(ctx, "is-superselector($super, $sub)", builtin_is_superselector, root);
    define_builtin(ctx, "simple-selectors($selector)", builtin_simple_selectors, root);
    define_builtin(ctx, "selector-parse($selector)", builtin_selector_parse, root);
  }

}
