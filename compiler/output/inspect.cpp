/*
 * Writes the nodes of a syntax tree out as text, each `visit` putting down its own punctuation and
 * calling `perform` on its children, so the tree's order becomes the text's order. All text goes
 * through the Emitter base, which holds back spaces, line breaks and ";" until the next real text.
 * Context travels down in mode flags set for the span of a child: declaration, media list, space
 * list and comma list modes change how lists and operators below are written, and `in_selector` in
 * the borrowed options reaches the colors. A selector used as a declaration value is first turned
 * into nested lists and then written like other lists.
 */
#include "output/inspect.hpp"

#include <cstring>

#include "base/exceptions.hpp"
#include "base/recursion_guard.hpp"
#include "base/utilities.hpp"
#include "output/color_text.hpp"
#include "output/number_text.hpp"

namespace Sass {

  namespace {

    // The selector as a list of strings, as `@each` and the list functions
    // see it: a comma list of space lists of compounds and combinators.
    Expression_Obj selector_as_list(AST_Node* node)
    {
      // Each complex selector becomes one item of the comma list; one that yields nothing is
      // dropped. If no item is left the result is a Null node and not an empty list, so the caller
      // gets a value it can write.
      if (Selector_List* list = Cast<Selector_List>(node)) {
        List_Obj result = new List(list->pstate(), list->length(), List_Separator::COMMA);
        result->from_selector(true);
        for (const Complex_Selector_Obj& complex : list->elements()) {
          Expression_Obj item = selector_as_list(complex);
          if (item) result->append(item);
        }
        if (result->empty()) return new Null(list->pstate());
        return result.ptr();
      }
      if (Complex_Selector* complex = Cast<Complex_Selector>(node)) {
        List_Obj result = new List(complex->pstate(), 2, List_Separator::SPACE);
        result->from_selector(true);
        Compound_Selector_Obj head = complex->head();
        // A head made up of nothing but a parent selector gives no item. The test needs exactly
        // one simple selector of exactly that class, so a parent selector with something attached
        // in the same compound is still listed.
        bool lone_parent = head && head->length() == 1 && exact_cast<Parent_Selector>(head->first().ptr());
        if (head && !lone_parent) result->append(selector_as_list(head));
        std::string combinator;
        switch (complex->combinator()) {
          case CHILD_COMBINATOR: combinator = ">"; break;
          case GENERAL_SIBLING_COMBINATOR: combinator = "~"; break;
          case ADJACENT_SIBLING_COMBINATOR: combinator = "+"; break;
          case REFERENCE_COMBINATOR:
            combinator = "/" + (complex->reference() ? complex->reference()->to_string() : std::string()) + "/";
            break;
          // A space between compounds is already expressed by the list's SPACE separator, so the
          // string stays empty here and no item is added below. The other combinators become items
          // of their own.
          case DESCENDANT_COMBINATOR: break;
        }
        if (!combinator.empty()) result->append(new String_Quoted(complex->pstate(), combinator));
        // The tail comes back as a list of its own and its items are spliced in, which keeps the
        // result flat. For `a > b c` the innermost call gives (c), the next (b, c), and the
        // outermost (a, ">", b, c), four items on one level.
        if (Complex_Selector_Obj tail = complex->tail()) {
          Expression_Obj rest = selector_as_list(tail);
          if (List* items = Cast<List>(rest.ptr())) {
            for (const Expression_Obj& item : items->elements()) result->append(item);
          }
          else if (rest) {
            result->append(rest);
          }
        }
        // Null tells the callers there is nothing to add: the comma list above skips such an item,
        // and a recursive call for a tail appends nothing.
        if (result->empty()) return {};
        return result.ptr();
      }
      if (Compound_Selector* compound = Cast<Compound_Selector>(node)) {
        std::string text;
        for (const Simple_Selector_Obj& simple : compound->elements()) text += simple->to_string();
        return new String_Quoted(compound->pstate(), text);
      }
      // Any other node is handed back unchanged if it is an expression; otherwise the cast gives
      // null, which callers have to check for.
      return Cast<Expression>(node);
    }

  }

  // Copies the whole emitter state, the mode flags and owed whitespace included. The options are
  // held by pointer, so both writers then share one Emit_Options, and `in_selector` set through
  // one is seen by the other.
  Inspect::Inspect(const Emitter& emitter) : Emitter(emitter) {}

  Inspect::Inspect(Emit_Options* options) : Emitter(options) {}

  Inspect::~Inspect() {}

  // ---- statements ----

  void Inspect::visit(Block* block)
  {
    Recursion_Guard guard(*block, Backtraces());
    // The root block stands for the sheet itself and gets neither braces nor a mapping of its own.
    // This test and the one after the loop must agree, or braces and map entries would no longer
    // pair up.
    if (!block->is_root()) {
      if (records_mappings()) source_map().map_start(block->pstate());
      open_brace(nullptr);
    }
    // A generous first guess at the size of a whole sheet's text spares the
    // copies a growing text makes; storage never written to is never touched,
    // so it costs no memory.
    if (block->is_root() && text().empty()) output_text.text.reserve(block->length() * 128);
    // The extra depth is kept in a local so that exactly the same amount is taken off after the
    // children. It is added after the opening brace and removed before the closing one, so it
    // affects only what lies between.
    size_t tabs = nested_tabs(block);
    depth += tabs;
    bool single_use = block == single_use_root;
    for (size_t i = 0; i < block->length(); ++i) {
      if (Statement* child = block->elements()[i].ptr()) child->perform(this);
      // Children are let go one step behind the writing: with three of them, number 0 goes after 1
      // is written and number 1 after 2, while the last one stays. The loop keeps indexing by `i`
      // and rereads `length()`, so `let_go` must not shift the remaining elements.
      if (single_use && i > 0) block->let_go(i - 1);
    }
    depth -= tabs;
    if (!block->is_root()) {
      close_brace(nullptr);
      if (records_mappings()) source_map().map_end(block->pstate());
    }
  }

  void Inspect::visit(Ruleset* ruleset)
  {
    if (Selector_List_Obj selector = ruleset->selector()) {
      // The flag lives in the shared options, where the color writer looks it up. The inner scope
      // ends it before the block is visited, so colors in the declarations are written as values
      // and not as parts of a selector.
      Saved_Flag in_selector(options->in_selector, true);
      selector->perform(this);
    }
    if (Block_Obj block = ruleset->block()) block->perform(this);
  }

  void Inspect::visit(Keyframe_Rule* rule)
  {
    if (Selector_List_Obj name = rule->name()) name->perform(this);
    if (Block_Obj block = rule->block()) block->perform(this);
  }

  void Inspect::visit(Bubble* bubble)
  {
    write_indentation();
    write_token("::BUBBLE", bubble);
    open_brace(nullptr);
    if (bubble->node()) bubble->node()->perform(this);
    close_brace(nullptr);
  }

  void Inspect::visit(Media_Block* media)
  {
    write_indentation();
    write_token("@media", media);
    // Assigning 1, where adding would pile up, means that at most one space is owed here whatever
    // was owed before. It is written only once more text follows. The same idiom comes after the
    // other keywords.
    pending_spaces = 1;
    if (media->media_queries()) {
      // While this is set, comma lists keep the space after the comma even in COMPRESSED style,
      // and binary operators always get spaces around them. It ends before the block, whose
      // declarations follow the normal rules.
      Saved_Flag media_list(media_list_mode, true);
      media->media_queries()->perform(this);
    }
    if (media->block()) media->block()->perform(this);
  }

  void Inspect::visit(Supports_Block* supports)
  {
    write_indentation();
    write_token("@supports", supports);
    pending_spaces = 1;
    if (supports->condition()) supports->condition()->perform(this);
    if (supports->block()) supports->block()->perform(this);
  }

  void Inspect::visit(At_Root_Block* at_root)
  {
    write_indentation();
    write_token("@at-root ", at_root);
    pending_spaces = 1;
    if (at_root->query()) at_root->query()->perform(this);
    if (at_root->block()) at_root->block()->perform(this);
  }

  void Inspect::write_directive_head(Directive* directive)
  {
    write_indentation();
    write_token(directive->keyword(), directive);
    if (Selector_List_Obj selector = directive->selector()) {
      pending_spaces = 1;
      // The mode covers only the selector in the directive's head; the caller writes the value and
      // the block after it has ended.
      Saved_Flag inline_selector(inline_selector_mode, true);
      selector->perform(this);
    }
  }

  void Inspect::visit(Directive* directive)
  {
    write_directive_head(directive);
    if (directive->value()) {
      pending_spaces = 1;
      directive->value()->perform(this);
    }
    if (directive->block()) directive->block()->perform(this);
    else end_statement();
  }

  // A name that every writer writes as it is: the one in the text, or a
  // plain string without line feeds. Null elsewhere.
  std::string_view Inspect::plain_property_text(Declaration* declaration)
  {
    if (declaration->property_spelled_by_span()) return declaration->spelled_property();
    // `exact_cast` accepts only a String_Constant itself. A derived class may be written in
    // another way, so it takes the long route through its own visit. The returned view points into
    // the node's string and is good only while the declaration holds that node.
    const String_Constant* name = exact_cast<String_Constant>(declaration->property().ptr());
    if (!name) return std::string_view();
    const std::string& text = name->value();
    if (text.empty() || std::memchr(text.data(), '\n', text.size())) return std::string_view();
    return text;
  }

  void Inspect::visit(Declaration* declaration)
  {
    // A value still in the text is a plain name, written from there; only
    // for a mapping is a node made, for this write alone.
    bool spelled = declaration->value_spelled_by_span() && !records_mappings();
    // Owns a node made just for this write; `value` is a bare pointer into it, so `made` has to
    // outlive the last use of `value`. Three cases result: text written straight from the source,
    // a node made for the mapping, or the node the declaration already holds.
    Expression_Obj made;
    Expression* value = nullptr;
    if (!declaration->value_spelled_by_span()) {
      value = declaration->value().ptr();
    }
    else if (!spelled) {
      made = declaration->spelled_value();
      value = made.ptr();
    }
    // A null value drops the whole declaration. The test must come before the property name is
    // written, since text already put out is not taken back.
    if (value && value->expression_kind() == Expression_Kind::NULL_VAL) return;
    Saved_Flag in_declaration(declaration_mode, true);
    Saved_Flag custom_property(custom_property_mode, declaration->is_custom_property());
    size_t tabs = nested_tabs(declaration);
    depth += tabs;
    // The quick route writes indentation, name and colon together. When it returns false nothing
    // has been written, so the block below can do the same work step by step without doubling
    // anything.
    if (!write_declaration_head(plain_property_text(declaration))) {
      write_indentation();
      if (declaration->property_spelled_by_span()) {
        write_token(declaration->spelled_property(), declaration);
      } else if (declaration->property()) {
        declaration->property()->perform(this);
      }
      write_colon();
    }
    if (spelled) {
      // No node is passed because this branch is taken only when no mappings are recorded, and
      // then the token's node is not used.
      write_token(declaration->spelled_value_text(), nullptr);
    }
    else if (value) {
      // A selector as a value is written as a list, so the list rules for separators and
      // declaration mode apply to it. The conversion may give null, and then no value text follows
      // the colon.
      if (value->expression_kind() == Expression_Kind::SELECTOR) {
        Expression_Obj items = selector_as_list(value);
        if (items) items->perform(this);
      }
      else {
        value->perform(this);
      }
    }
    if (declaration->is_important()) {
      request_space();
      write_text("!important");
    }
    // The ";" is only owed here, not written, which lets a following closing brace or the end of
    // the text still drop it.
    end_statement();
    depth -= tabs;
  }

  void Inspect::visit(Assignment* assignment)
  {
    write_token(assignment->variable(), assignment);
    write_colon();
    if (assignment->value()) assignment->value()->perform(this);
    if (assignment->is_default()) {
      request_space();
      write_text("!default");
    }
    end_statement();
  }

  void Inspect::visit(Import* import)
  {
    const std::vector<Expression_Obj>& urls = import->plain_imports();
    for (size_t i = 0; i < urls.size(); ++i) {
      // Each url gets an `@import` statement of its own. Between two of them exactly one line
      // break is owed, replacing whatever whitespace the previous statement left, and COMPRESSED
      // style asks for none.
      if (i > 0 && !is_style(Output_Style::COMPRESSED)) {
        pending_linefeeds = 1;
        pending_spaces = 0;
      }
      write_token("@import", import);
      pending_spaces = 1;
      if (urls[i]) urls[i]->perform(this);
      // Media queries go with the last url only: two urls `a` and `b` with the query `screen` give
      // `@import a;` and then `@import b screen;`.
      if (i + 1 == urls.size() && import->media_queries()) {
        pending_spaces = 1;
        import->media_queries()->perform(this);
      }
      end_statement();
    }
  }

  void Inspect::visit(Import_Stub* stub)
  {
    write_indentation();
    write_token("@import", stub);
    pending_spaces = 1;
    write_text(stub->import_path());
    end_statement();
  }

  void Inspect::write_keyword_statement(const char* keyword, Statement* statement, Expression* operand)
  {
    write_indentation();
    write_token(keyword, statement);
    pending_spaces = 1;
    if (operand) operand->perform(this);
    end_statement();
  }

  void Inspect::visit(Warning* warning) { write_keyword_statement("@warn", warning, warning->message()); }
  void Inspect::visit(Error* error) { write_keyword_statement("@error", error, error->message()); }
  void Inspect::visit(Debug* debug) { write_keyword_statement("@debug", debug, debug->value()); }
  void Inspect::visit(Return* ret) { write_keyword_statement("@return", ret, ret->value()); }

  void Inspect::visit(Extension* extension)
  {
    Selector_List_Obj selector = extension->selector();
    write_keyword_statement("@extend", extension, selector);
  }

  void Inspect::visit(Content* content)
  {
    write_indentation();
    write_token("@content", content);
    end_statement();
  }

  void Inspect::visit(Comment* comment)
  {
    // In COMPACT style this flag makes `write_text` send the comment's text through
    // `write_comment_text` in place of the plain append. The other styles append it as it is.
    Saved_Flag in_comment(comment_mode, true);
    if (comment->text()) comment->text()->perform(this);
  }

  void Inspect::visit(If* cond)
  {
    write_indentation();
    write_token("@if", cond);
    pending_spaces = 1;
    if (cond->predicate()) cond->predicate()->perform(this);
    if (cond->block()) cond->block()->perform(this);
    if (cond->else_block()) {
      request_linefeed();
      write_indentation();
      write_text("else");
      cond->else_block()->perform(this);
    }
  }

  void Inspect::visit(For* loop)
  {
    write_indentation();
    write_token("@for", loop);
    pending_spaces = 1;
    write_text(loop->variable());
    write_text(" from ");
    if (loop->lower_bound()) loop->lower_bound()->perform(this);
    // The two words differ in meaning: `from 1 through 3` runs for 1, 2 and 3, while `from 1 to 3`
    // stops after 2. The spaces are part of the literals, so they are written at once and not
    // owed.
    write_text(loop->is_inclusive() ? " through " : " to ");
    if (loop->upper_bound()) loop->upper_bound()->perform(this);
    if (loop->block()) loop->block()->perform(this);
  }

  void Inspect::visit(Each* loop)
  {
    write_indentation();
    write_token("@each", loop);
    pending_spaces = 1;
    for (size_t i = 0; i < loop->variables().size(); ++i) {
      if (i > 0) write_comma();
      write_text(loop->variables()[i]);
    }
    write_text(" in ");
    if (loop->list()) loop->list()->perform(this);
    if (loop->block()) loop->block()->perform(this);
  }

  void Inspect::visit(While* loop)
  {
    write_indentation();
    write_token("@while", loop);
    pending_spaces = 1;
    if (loop->predicate()) loop->predicate()->perform(this);
    if (loop->block()) loop->block()->perform(this);
  }

  void Inspect::visit(Definition* definition)
  {
    write_indentation();
    write_token(definition->definition_kind() == Definition_Kind::FUNCTION ? "@function" : "@mixin", definition);
    pending_spaces = 1;
    write_text(definition->name());
    if (definition->parameters()) definition->parameters()->perform(this);
    if (definition->block()) definition->block()->perform(this);
  }

  void Inspect::visit(Mixin_Call* call)
  {
    write_indentation();
    write_token("@include", call);
    pending_spaces = 1;
    write_text(call->name());
    if (call->arguments()) call->arguments()->perform(this);
    // With a block the closing brace ends the statement; without one a ";" is owed. Asking for
    // both would leave a stray ";" after the brace.
    if (call->block()) {
      request_space();
      call->block()->perform(this);
    }
    else {
      end_statement();
    }
  }

  // ---- values ----

  void Inspect::visit(Map* map)
  {
    Recursion_Guard guard(*map, Backtraces());
    // An empty map has text only in TO_SASS form. In the other styles an empty or invisible map
    // writes nothing at all, not even parentheses.
    if (is_style(Output_Style::TO_SASS) && map->empty()) {
      write_text("()");
      return;
    }
    if (map->empty() || map->is_invisible()) return;
    write_text("(");
    bool first = true;
    for (const Expression_Obj& key : map->keys()) {
      if (!first) write_comma();
      first = false;
      key->perform(this);
      write_colon();
      // Both flags are set for the value, so a comma or space list inside it gets its own
      // parentheses when no declaration is being written: `(a: (1, 2))`. Otherwise the inner comma
      // would read as the start of the next pair.
      Saved_Flag in_space_list(space_list_mode, true);
      Saved_Flag in_comma_list(comma_list_mode, true);
      Expression_Obj value = map->at(key);
      if (value) value->perform(this);
    }
    write_text(")");
  }

  std::string Inspect::opening_bracket(List* list)
  {
    return list->is_bracketed() ? "[" : "(";
  }

  std::string Inspect::closing_bracket(List* list)
  {
    return list->is_bracketed() ? "]" : ")";
  }

  void Inspect::visit(List* list)
  {
    Recursion_Guard guard(*list, Backtraces());
    bool sass_form = is_style(Output_Style::TO_SASS);
    // An empty list shows only as `[]`, or as `()` in TO_SASS form. A plain empty list in the
    // other styles leaves no text behind.
    if (list->empty()) {
      if (list->is_bracketed() || sass_form) {
        write_text(opening_bracket(list));
        write_text(closing_bracket(list));
      }
      return;
    }

    List_Separator kind = list->separator();
    bool spaced = kind == List_Separator::SPACE;
    // A pair list writes its separator by the item's place.
    char separator[] = ", ";
    // The view looks into the `separator` buffer, so later changes to its first character show
    // through without building a new string. Its length is fixed here: 1 for a space list, 2 for
    // ", ", and 1 again for the bare "," of COMPRESSED style outside media lists.
    std::string_view separator_text(separator, spaced || (is_style(Output_Style::COMPRESSED) && !media_list_mode) ? 1 : 2);
    if (spaced) separator[0] = ' ';

    size_t size = list->size();
    AST_Node* first_item = list->length() > 0 ? list->at(0).ptr() : nullptr;
    // A single value in parentheses would read back as just that value, so TO_SASS form adds a
    // trailing comma: one item `a` becomes `(a,)`. Lists made from selectors and items that are
    // lists themselves are left out of this.
    bool sass_single = sass_form && size == 1 && !list->from_selector() && !Cast<List>(first_item) &&
                       !Cast<Selector_List>(first_item);
    // A list inside a list of the same separator needs parentheses, except
    // in a declaration value where nesting is flattened anyway.
    bool parenthesised = !declaration_mode &&
                         (kind == List_Separator::MAP_PAIRS || (kind == List_Separator::SPACE && space_list_mode) ||
                          (kind == List_Separator::COMMA && comma_list_mode));

    if (list->is_bracketed()) write_text(opening_bracket(list));
    else if (sass_single || parenthesised) write_text(opening_bracket(list));

    {
      // Both flags can only be switched on here, so a list several levels down still knows which
      // separators enclose it. `parenthesised` was worked out before this scope, otherwise each
      // list would count as nested in itself.
      Saved_Flag in_space_list(space_list_mode, space_list_mode || kind == List_Separator::SPACE);
      Saved_Flag in_comma_list(comma_list_mode, comma_list_mode || kind == List_Separator::COMMA);
      bool written = false;
      for (size_t i = 0; i < size && i < list->length(); ++i) {
        Expression* item = list->at(i);
        if (!item) continue;
        // The place decides, not the number of items written. For a, 1, b, 2 the separator before
        // item 1 is ":", before item 2 "," and before item 3 ":", giving `a: 1, b: 2`; a skipped
        // item does not shift this.
        if (kind == List_Separator::MAP_PAIRS) separator[0] = i % 2 == 0 ? ',' : ':';
        // Invisible items go together with their separator, since `written` is set only by items
        // that are really visited. Three items with an invisible middle one give `1 2`, not a
        // doubled gap. String constants are kept even when invisible, and TO_SASS form keeps all
        // non-null items.
        if (!sass_form && item->is_invisible() && !Cast<String_Constant>(item)) continue;
        if (written) {
          write_text(separator_text);
          if (!spaced) request_space();
        }
        written = true;
        item->perform(this);
      }
    }

    if (list->is_bracketed()) {
      // Brackets alone do not tell which separator a one-item list has, so the comma is spelled
      // out in every style, as in `[a,]`.
      if (kind == List_Separator::COMMA && size == 1) write_text(",");
      write_text(closing_bracket(list));
    }
    else if (sass_single) {
      write_text(",)");
    }
    else if (parenthesised) {
      write_text(closing_bracket(list));
    }
  }

  void Inspect::write_operation_tail(Binary_Expression* expression, bool left_interpolant)
  {
    const Operator_Record& op = expression->op();
    // Outside media lists and INSPECT style, the spaces of the source around an operator are kept
    // only where interpolation touches it and the expression is not an interpolant itself. Other
    // operators are written tight, as in `a+b`.
    bool interpolated = !expression->is_interpolant() && (left_interpolant || expression->is_right_interpolant());
    bool always = media_list_mode || is_style(Output_Style::INSPECT);
    if (always || (op.ws_before && interpolated)) write_text(" ");
    // Indexed by the numeric value of `op.kind`, so the order here has to match that enumeration:
    // 0 is "&&", 8 is "+", 12 is "%". A kind outside 0 to 12 writes no symbol, only the spaces and
    // the right operand.
    static const char* const symbols[] = {"&&", "||", "==", "!=", ">", ">=", "<", "<=", "+", "-", "*", "/", "%"};
    int code = static_cast<int>(op.kind);
    if (code >= 0 && code < 13) write_text(symbols[code]);
    if (always || (op.ws_after && interpolated)) write_text(" ");
    if (expression->right()) expression->right()->perform(this);
  }

  void Inspect::visit(Binary_Expression* expression)
  {
    Recursion_Guard guard(*expression, Backtraces());
    // The parser builds `a + b + c ...` left-deep without limit: the left
    // spine is walked in a loop, and its interpolation flags are gathered on
    // the way back up, so a long chain costs neither stack nor quadratic time.
    std::vector<Binary_Expression*> spine{expression};
    Expression* leftmost = expression->left().ptr();
    while (Binary_Expression* inner = exact_cast<Binary_Expression>(leftmost)) {
      spine.push_back(inner);
      leftmost = inner->left().ptr();
    }
    if (leftmost) leftmost->perform(this);
    bool left_interpolant = leftmost && leftmost->is_left_interpolant();
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
      // Once true this stays true for the outer operators, because everything already written is
      // part of their left side. An interpolant deep on the left therefore affects the spacing of
      // each operator after it.
      left_interpolant = left_interpolant || (*it)->is_interpolant();
      write_operation_tail(*it, left_interpolant);
    }
  }

  void Inspect::visit(Unary_Expression* expression)
  {
    Recursion_Guard guard(*expression, Backtraces());
    switch (expression->op()) {
      case Unary_Operator::PLUS: write_text("+"); break;
      case Unary_Operator::SLASH: write_text("/"); break;
      default: write_text("-"); break;
    }
    if (expression->operand()) expression->operand()->perform(this);
  }

  void Inspect::visit(Function_Call* call)
  {
    write_token(call->name(), call);
    if (call->arguments()) call->arguments()->perform(this);
  }

  void Inspect::visit(Function_Call_Schema* call)
  {
    if (call->name()) call->name()->perform(this);
    if (call->arguments()) call->arguments()->perform(this);
  }

  void Inspect::visit(Variable* variable) { write_token(variable->name(), variable); }
  void Inspect::visit(Error_Value* value) { write_token(value->message(), value); }
  void Inspect::visit(Warning_Value* value) { write_token(value->message(), value); }

  void Inspect::visit(Number* number)
  {
    // The number's text lives in a temporary that lasts until the end of this full expression, so
    // the view is valid during the call but must not be kept. The color writer below relies on the
    // same.
    write_token(Number_Text(*number, output_style(), options->precision).view(), number);
  }

  void Inspect::visit(Color* color)
  {
    write_token(Color_Text(*color, output_style(), options->precision, options->in_selector).view(), color);
  }

  void Inspect::visit(Boolean* value) { write_token(value->value() ? "true" : "false", value); }
  void Inspect::visit(Null* value) { write_token("null", value); }

  void Inspect::visit(String_Schema* schema)
  {
    Recursion_Guard guard(*schema, Backtraces());
    for (const Expression_Obj& part : schema->elements()) {
      if (!part) continue;
      // The `#{` and `}` are added only around parts marked as interpolants; literal parts go out
      // unchanged, so `a#{$b}c` comes back in its source form.
      if (part->is_interpolant()) write_text("#{");
      part->perform(this);
      if (part->is_interpolant()) write_text("}");
    }
  }

  void Inspect::visit(String_Constant* text) { write_token(text->value(), text); }

  void Inspect::visit(String_Quoted* text)
  {
    // A string with a quote mark is quoted again from its bare value, which lets `quote_text` deal
    // with the characters inside. Without a mark the value is written raw.
    if (text->quote_mark()) write_token(quote_text(text->value(), text->quote_mark()), text);
    else write_token(text->value(), text);
  }

  void Inspect::write_supports_operand(Supports_Condition* parent, const Supports_Condition_Obj& operand)
  {
    if (!operand) return;
    // The parent decides, since the same operand may need parentheses under one operator and none
    // under another. A missing operand writes nothing, parentheses included.
    bool parens = parent->needs_parens(operand);
    if (parens) write_text("(");
    operand->perform(this);
    if (parens) write_text(")");
  }

  void Inspect::visit(Supports_Operator* condition)
  {
    Recursion_Guard guard(*condition, Backtraces());
    write_supports_operand(condition, condition->left());
    const char* word = condition->op() == Supports_Operator_Code::AND   ? "and"
                       : condition->op() == Supports_Operator_Code::OR ? "or"
                                                                       : nullptr;
    if (word) {
      // The spaces around the word are owed, not written, so if the right operand turns out to be
      // missing no space has yet been put after it.
      pending_spaces = 1;
      write_token(word, condition);
      pending_spaces = 1;
    }
    write_supports_operand(condition, condition->right());
  }

  void Inspect::visit(Supports_Negation* condition)
  {
    Recursion_Guard guard(*condition, Backtraces());
    write_token("not", condition);
    pending_spaces = 1;
    write_supports_operand(condition, condition->condition());
  }

  void Inspect::visit(Supports_Declaration* condition)
  {
    write_text("(");
    if (condition->feature()) condition->feature()->perform(this);
    write_text(": ");
    if (condition->value()) condition->value()->perform(this);
    write_text(")");
  }

  void Inspect::visit(Supports_Interpolation* condition)
  {
    if (condition->value()) condition->value()->perform(this);
  }

  void Inspect::visit(Media_Query* query)
  {
    // Tells whether something stands before the next expression. With a media type the result is
    // `screen and (a) and (b)`; without one the first expression has no " and " in front. "not"
    // and "only" belong to the type and are written only along with it.
    bool separate = false;
    if (query->media_type()) {
      if (query->is_negated()) write_text("not ");
      else if (query->is_restricted()) write_text("only ");
      query->media_type()->perform(this);
      separate = true;
    }
    for (const Media_Query_Expression_Obj& expression : query->elements()) {
      if (separate) write_text(" and ");
      separate = true;
      if (expression) expression->perform(this);
    }
  }

  void Inspect::visit(Media_Query_Expression* expression)
  {
    // Interpolated text is taken to be the complete expression: it gets no parentheses, and a
    // value is not looked at.
    if (expression->is_interpolated()) {
      if (expression->feature()) expression->feature()->perform(this);
      return;
    }
    write_text("(");
    if (expression->feature()) expression->feature()->perform(this);
    if (expression->value()) {
      write_text(": ");
      expression->value()->perform(this);
    }
    write_text(")");
  }

  void Inspect::visit(At_Root_Query* query)
  {
    if (!query->feature()) return;
    write_text("(");
    query->feature()->perform(this);
    if (query->value()) {
      write_colon();
      query->value()->perform(this);
    }
    write_text(")");
  }

  void Inspect::visit(Function* function)
  {
    write_token("get-function", function);
    write_text("(");
    Definition_Obj definition = function->definition();
    write_text(quote_text(definition ? definition->name() : std::string()));
    write_text(")");
  }

  void Inspect::visit(Parameter* parameter)
  {
    write_token(parameter->name(), parameter);
    // A default value takes precedence: "..." is written only for a rest parameter that has none.
    if (parameter->default_value()) {
      write_colon();
      parameter->default_value()->perform(this);
    }
    else if (parameter->is_rest()) {
      write_text("...");
    }
  }

  void Inspect::visit(Parameters* parameters)
  {
    write_text("(");
    bool first = true;
    for (const Parameter_Obj& parameter : parameters->elements()) {
      if (!first) write_comma();
      first = false;
      parameter->perform(this);
    }
    write_text(")");
  }

  void Inspect::visit(Argument* argument)
  {
    if (!argument->name().empty()) {
      write_token(argument->name(), argument);
      write_colon();
    }
    const Expression_Obj& value = argument->value();
    if (!value || value->expression_kind() == Expression_Kind::NULL_VAL) return;
    // An interpolated string has no text of its own here.
    if (value->expression_kind() != Expression_Kind::STRING || Cast<String_Constant>(value.ptr())) {
      value->perform(this);
    }
    if (argument->is_rest()) write_text("...");
  }

  void Inspect::visit(Arguments* arguments)
  {
    Recursion_Guard guard(*arguments, Backtraces());
    write_text("(");
    bool first = true;
    for (const Argument_Obj& argument : arguments->elements()) {
      // Fixed text, so arguments are separated by a comma and a space in COMPRESSED style too,
      // whereas parameters and map entries leave the form to `write_comma`.
      if (!first) write_text(", ");
      first = false;
      argument->perform(this);
    }
    write_text(")");
  }

}
