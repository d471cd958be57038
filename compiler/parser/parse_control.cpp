/*
 * Parses conditionals and the three loop directives into tree nodes, starting just after the
 * directive's keyword has been lexed. Each parser pushes a control scope, notes the keyword's span
 * and whether the enclosing block is the root, then reads its header and hands the root flag on to
 * the braced body. The span has to be copied first because every later lex moves current_span. An
 * else-if chain is read by recursion, one nested conditional per branch.
 */
#include "parser/parser.hpp"

#include "base/utilities.hpp"

namespace Sass {

  using namespace Prelexer;

  namespace {

    // Pushes a scope for the lifetime of a directive's header and body.
    class Scope_Push {
    public:
      Scope_Push(std::vector<Scope_Kind>& stack, Scope_Kind kind) : stack(stack) { stack.push_back(kind); }
      // Popping in the destructor keeps the scope stack balanced when an error thrown in the
      // header or body unwinds the parser.
      ~Scope_Push() { stack.pop_back(); }
      // A copied guard would pop the same scope a second time.
      Scope_Push(const Scope_Push&) = delete;
      Scope_Push& operator=(const Scope_Push&) = delete;
    private:
      std::vector<Scope_Kind>& stack;
    };

  }

  // Leaves the variable in token, from which the callers take its name. The function relies on
  // raise_expected not returning, since nothing follows the last call.
  const char* Parser::lex_loop_variable()
  {
    if (!peek_token<match_dollar>()) raise_expected(": expected \"$\", was ");
    if (const char* lexed = lex_token<match_variable>()) return lexed;
    // Consuming the "$" first makes the error quote the text after it, where the identifier was
    // expected.
    lex_token<match_dollar>();
    raise_expected(": expected identifier, was ");
  }

  If_Obj Parser::parse_if()
  {
    Scope_Push scope_push(scope_stack, Scope_Kind::control);
    Source_Span if_span = current_span;
    Block_Obj parent = current_block();
    bool is_root = parent && parent->is_root();

    Expression_Obj predicate = parse_list(false);
    Block_Obj consequent = parse_braced_block(is_root);

    Block_Obj alternative;
    // Looking for an else consumes spacing and comments. When none follows, the saved state is put
    // back so that they are still there for whatever is parsed next.
    Lexer_State saved = save_state();
    lex_token<match_spacing_or_comments>();
    if (lex_token<match_else_if>()) {
      // Each branch of an else-if chain nests one level deeper in the tree.
      Nesting_Guard guard(*this, &Parser::body_depth, body_limit);
      // The alternative has to be a block, so the nested conditional is wrapped in one: "@if a {}
      // @else if b {} @else {}" becomes If(a) whose alternative block holds If(b), and the last
      // body belongs to If(b).
      alternative = new Block(current_span, 0, false);
      alternative->append(parse_if());
    } else {
      restore_state(saved);
      saved = save_state();
      lex_token<match_spacing_or_comments>();
      if (lex_token<match_at_else>()) {
        alternative = parse_braced_block(is_root);
      } else {
        restore_state(saved);
      }
    }
    return new If(if_span, predicate, consequent, alternative);
  }

  For_Obj Parser::parse_for()
  {
    Scope_Push scope_push(scope_stack, Scope_Kind::control);
    Source_Span for_span = current_span;
    Block_Obj parent = current_block();
    bool is_root = parent && parent->is_root();

    lex_loop_variable();
    std::string variable = token.name_text();
    if (!lex_token<match_from_word>()) raise_error("expected 'from' keyword in @for directive");
    // The bounds are read at the additive level, below space lists, so the word after the lower
    // bound is not swallowed as another list item.
    Expression_Obj lower = parse_additive();
    bool inclusive = false;
    if (lex_token<match_through_word>()) {
      // "from 1 through 3" sets inclusive and "from 1 to 3" leaves it false.
      inclusive = true;
    } else if (!lex_token<match_to_word>()) {
      raise_error("expected 'through' or 'to' keyword in @for directive");
    }
    Expression_Obj upper = parse_additive();
    Block_Obj body = parse_braced_block(is_root);
    return new For(inclusive, for_span, variable, lower, upper, body);
  }

  Each_Obj Parser::parse_each()
  {
    Scope_Push scope_push(scope_stack, Scope_Kind::control);
    Source_Span each_span = current_span;
    Block_Obj parent = current_block();
    bool is_root = parent && parent->is_root();

    lex_loop_variable();
    // Further names may follow after commas, so "$k, $v in $map" collects both before the list is
    // read.
    std::vector<std::string> variables{token.name_text()};
    while (lex_token<match_comma>()) {
      if (!lex_token<match_variable>()) raise_error("@each directive requires an iteration variable");
      variables.push_back(token.name_text());
    }
    if (!lex_token<match_in_word>()) raise_error("expected 'in' keyword in @each directive");
    Expression_Obj list = parse_list(false);
    Block_Obj body = parse_braced_block(is_root);
    return new Each(each_span, variables, list, body);
  }

  While_Obj Parser::parse_while()
  {
    Scope_Push scope_push(scope_stack, Scope_Kind::control);
    Source_Span while_span = current_span;
    Block_Obj parent = current_block();
    bool is_root = parent && parent->is_root();

    Expression_Obj predicate = parse_list(false);
    List* list = Cast<List>(predicate.ptr());
    // An opening brace right after the keyword makes parse_list return an empty list rather than
    // null, so both cases are tested.
    if (!predicate || (list && list->empty())) {
      raise_expected(": expected expression (e.g. 1px, bold), was ", false);
    }
    Block_Obj body = parse_braced_block(is_root);
    return new While(while_span, predicate, body);
  }

}
