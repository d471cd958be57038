/*
 * Parses expressions by recursive descent, one level per precedence step, from comma lists through
 * space lists and operator chains down to single factors; parentheses and brackets start again
 * near the top. A list item reads its first factor ahead and walks the operator levels only when
 * an operator may follow, handing the factor down so that it is not parsed twice. Each level
 * gathers operands and operators in flat vectors, which the fold functions turn into a tree.
 * Guards count nesting and chain length, and remembered scan results spare long names and dash
 * runs from being scanned repeatedly.
 */
#include "parser/parser.hpp"

#include <stdexcept>

#include "base/exceptions.hpp"

namespace Sass {

  using namespace Prelexer;

  namespace {

    bool is_interpolated_schema(const Expression_Obj& node)
    {
      const String_Schema* schema = exact_cast<String_Schema>(node.ptr());
      return schema && schema->has_interpolated_part();
    }

    // Raises a depth count for a scope, whichever way it is left.
    class Depth_Lift {
    public:
      Depth_Lift(size_t& depth, size_t by) : depth(depth), by(by) { depth += by; }
      ~Depth_Lift() { depth -= by; }
      // A copy would lower the depth a second time.
      Depth_Lift(const Depth_Lift&) = delete;
      Depth_Lift& operator=(const Depth_Lift&) = delete;
    private:
      size_t& depth;
      size_t by;
    };

    // Operators that nest to the right when an interpolated operand leads the chain. SUB, MOD and
    // the word operators are not among them and keep folding to the left.
    bool folds_right(Operator_Kind kind)
    {
      switch (kind) {
        case EQ: case ADD: case DIV: case MUL: case NEQ: case LT: case GT: case LTE: case GTE:
          return true;
        default:
          return false;
      }
    }

  }

  // False when the number has no digit, or a single 0, in front of its decimal point: ".5", "0.5",
  // "-.5" and "-0.5". It is true for "1.5", for "10" and for a plain "0", which has no point.
  bool number_zero_flag(const std::string& text)
  {
    if (text.size() >= 1 && text[0] == '.') return false;
    if (text.size() >= 2 && (text.compare(0, 2, "0.") == 0 || text.compare(0, 2, "-.") == 0)) return false;
    if (text.size() >= 3 && text.compare(0, 3, "-0.") == 0) return false;
    return true;
  }

  // Leaves current_span empty at the start of the next token. Adding the offset steps over
  // whatever was lexed last: the spacing just skipped or, if there was none, the previous token.
  void Parser::advance_to_next_token()
  {
    lex_token<match_spacing_or_comments>();
    current_span.position += current_span.offset;
    current_span.offset = Offset(0, 0);
  }

  // Comments count as spacing. The callers sample this on both sides of an operator, so "a -b"
  // records true before and false after.
  bool Parser::spacing_at(const char* at) const
  {
    const char* after = match_spacing_or_comments(at);
    return after && after > at && after <= end;
  }

  Expression_Obj Parser::parse_list(bool delayed)
  {
    Nesting_Guard guard(*this);
    return parse_comma_list(delayed);
  }

  // Returns an empty space-separated list when nothing is there, the bare value when there is no
  // comma, and a comma list otherwise. Only the bare value has its delayed flag cleared when
  // delayed is false.
  Expression_Obj Parser::parse_comma_list(bool delayed)
  {
    Nesting_Guard guard(*this);
    if (peek_after_comments<match_comma_list_end>()) {
      return new List(current_span, 0, List_Separator::SPACE, false, false);
    }
    Expression_Obj first = parse_space_list();
    if (!peek_after_comments<match_comma>()) {
      if (!delayed) first->set_delayed(false);
      return first;
    }
    List_Obj list = new List(current_span, 2, List_Separator::COMMA, false, false);
    list->append(first);
    while (lex_after_comments<match_comma>()) {
      // Allows a trailing comma: "a, b," has two elements, and "a," gives a comma list with one.
      if (peek_after_comments<match_comma_list_end>()) break;
      list->append(parse_space_list());
    }
    return list;
  }

  Expression_Obj Parser::parse_space_list()
  {
    Nesting_Guard guard(*this);
    Expression_Obj first = parse_space_list_item();
    if (peek_after_comments<match_space_list_end>()) return first;
    List_Obj list = new List(current_span, 2, List_Separator::SPACE, false, false);
    list->append(first);
    while (!peek_after_comments<match_space_list_end>()) {
      // Measures whether only spacing and comments remain before the end of the range, in which
      // case there is no further item to read.
      const char* rest = match_spacing_or_comments(position);
      if (!rest || rest > end) rest = position;
      const char* skipped = match_optional_spacing(rest);
      if ((skipped ? skipped : rest) == end) break;
      const char* before = position;
      list->append(parse_space_list_item());
      // An item that consumed nothing would keep this loop running forever.
      if (position == before) raise_expected(": expected expression (e.g. 1px, bold), was ");
    }
    return list;
  }

  // True only when no binary operator can follow. False is the cautious answer: in "1px auto" the
  // "a" might begin "and", so the full chain is walked, finds no operator and returns the same
  // operand.
  bool Parser::operand_ends_chain() const
  {
    const char* p = position;
    while (p < end && is_whitespace_char(*p)) ++p;
    if (p >= end) return true;
    switch (*p) {
      // Operators, the words "or" and "and", and comments, which may hide one.
      case '+': case '-': case '*': case '/': case '%': case '=': case '<': case '>':
      case 'o': case 'O': case 'a': case 'A':
        return false;
      case '!':
        // "!=" continues the chain, while a flag such as "!important" ends it.
        return p[1] != '=';
      default:
        return true;
    }
  }

  Expression_Obj Parser::parse_space_list_item()
  {
    // The levels from the "or" chain down to a factor; a factor read ahead of
    // them still counts them against the nesting limits.
    constexpr size_t levels = 5;
    // The extra one stands for the guard inside parse_factor. This close to a limit the ordinary
    // descent is used, so that its own guards report the error.
    if (nesting_depth + levels + 1 > Nesting_Guard::limit ||
        nesting_depth + levels + 1 + outer_depth > total_nesting_limit) {
      return parse_or_expression();
    }
    advance_to_next_token();
    // The start is stored before the factor is parsed, because parsing moves current_span.
    Lead_Factor lead{current_span, {}};
    {
      // The lift has to end with this block: parse_or_expression raises the depth through its own
      // guards, and the levels would otherwise count twice.
      Depth_Lift lift(nesting_depth, levels);
      lead.factor = parse_factor();
    }
    if (!operand_ends_chain()) return parse_or_expression(&lead);
    // As the product and comparison levels leave a lone operand.
    Expression_Obj value = fold_operations(lead.factor, {}, {}, 0);
    value->pstate(span_from(lead.start));
    return value;
  }

  // Operands of the next level joined by a word operator: "or" over "and",
  // "and" over comparisons.
  template <Matcher word, Expression_Obj (Parser::*operand)(const Parser::Lead_Factor*)>
  Expression_Obj Parser::parse_word_chain(const Lead_Factor* lead, Operator_Kind kind)
  {
    Nesting_Guard guard(*this);
    // With a lead the position is already behind the first factor, so advancing here would lose
    // the true start of the expression.
    if (!lead) advance_to_next_token();
    Source_Span start = lead ? lead->start : current_span;
    Expression_Obj first = (this->*operand)(lead);
    std::vector<Expression_Obj> operands;
    // Folding makes the tree one level deeper per operator although the loop does not recurse, so
    // the operators are counted separately.
    Chain_Guard count(*this);
    while (lex_after_comments<word>()) {
      count.add();
      // Only the first operand can use the lead; later ones read their own tokens.
      operands.push_back((this->*operand)(nullptr));
    }
    if (operands.empty()) return first;
    Expression_Obj result = fold_chain(first, operands, Operator_Record(kind, false, false));
    result->pstate(span_from(start));
    return result;
  }

  Expression_Obj Parser::parse_or_expression(const Lead_Factor* lead)
  {
    return parse_word_chain<match_or_word, &Parser::parse_and_expression>(lead, OR);
  }

  Expression_Obj Parser::parse_and_expression(const Lead_Factor* lead)
  {
    return parse_word_chain<match_and_word, &Parser::parse_comparison>(lead, AND);
  }

  Expression_Obj Parser::parse_comparison(const Lead_Factor* lead)
  {
    Nesting_Guard guard(*this);
    if (!lead) advance_to_next_token();
    Source_Span start = lead ? lead->start : current_span;
    Expression_Obj first = parse_additive(lead);
    std::vector<Expression_Obj> operands;
    std::vector<Operator_Record> ops;
    Chain_Guard count(*this);
    while (peek_token<match_comparison_operator>()) {
      // Sampled before the operator is lexed, as lexing skips the spacing.
      bool ws_before = spacing_at(position);
      Operator_Kind kind;
      // The two-character forms must come before ">" and "<", which would otherwise match the
      // first half of ">=" or "<=" and leave the "=" behind.
      if (lex_token<match_equal>()) kind = EQ;
      else if (lex_token<match_not_equal>()) kind = NEQ;
      else if (lex_token<match_greater_equal>()) kind = GTE;
      else if (lex_token<match_less_equal>()) kind = LTE;
      else if (lex_token<match_greater>()) kind = GT;
      else if (lex_token<match_less>()) kind = LT;
      else break;
      bool ws_after = spacing_at(position);
      count.add();
      ops.emplace_back(kind, ws_before, ws_after);
      operands.push_back(parse_additive());
    }
    Expression_Obj result = fold_operations(first, operands, ops, 0);
    result->pstate(span_from(start));
    return result;
  }

  Expression_Obj Parser::parse_additive(const Lead_Factor* lead)
  {
    Nesting_Guard guard(*this);
    if (!lead) advance_to_next_token();
    Source_Span start = lead ? lead->start : current_span;
    Expression_Obj first = parse_multiplicative(lead);

    // Decides whether a sign continues the sum or starts the next list item. "1-2" and "1 - 2" are
    // subtractions, but in "1 -2" the minus has whitespace before it and a number right after, so
    // the sum ends at 1. A dash that leads an identifier ends it too.
    bool goes_on = (peek_after_comments<match_plus>() ||
                    (!is_whitespace_char(*position) && peek_token<match_minus_not_before_space>()) ||
                    peek_token<match_minus_not_before_number>()) &&
                   !peek_token<match_dashed_identifier>();
    if (!goes_on) return first;

    std::vector<Expression_Obj> operands;
    std::vector<Operator_Record> ops;
    Chain_Guard count(*this);
    while (true) {
      bool ws_before = spacing_at(position);
      if (!lex_after_comments<match_plus>()) {
        // Repeated for each round, since the test above covered only the first sign.
        if (peek_after_comments<match_dashed_identifier>()) break;
        if (!lex_after_comments<match_minus_operator>()) break;
      }
      bool ws_after = spacing_at(position);
      // Read from token right after lexing the operator, before the next operand replaces it.
      Operator_Kind kind = token.to_string() == "+" ? ADD : SUB;
      count.add();
      ops.emplace_back(kind, ws_before, ws_after);
      operands.push_back(parse_multiplicative());
    }
    if (operands.empty()) return first;
    Expression_Obj result = fold_operations(first, operands, ops, 0);
    result->pstate(span_from(start));
    return result;
  }

  Expression_Obj Parser::parse_multiplicative(const Lead_Factor* lead)
  {
    Nesting_Guard guard(*this);
    if (!lead) advance_to_next_token();
    Source_Span start = lead ? lead->start : current_span;
    // A factor read ahead is used as it is; the position already lies behind it.
    Expression_Obj first = lead ? lead->factor : parse_factor();
    std::vector<Expression_Obj> operands;
    std::vector<Operator_Record> ops;
    Chain_Guard count(*this);
    bool ws_before = spacing_at(position);
    while (lex_after_comments<match_multiplicative_operator>()) {
      bool ws_after = spacing_at(position);
      Operator_Kind kind;
      switch (*token.begin) {
        case '%': kind = MOD; break;
        case '*': kind = MUL; break;
        case '/': kind = DIV; break;
        default: throw std::runtime_error("unknown static op parsed");
      }
      count.add();
      ops.emplace_back(kind, ws_before, ws_after);
      operands.push_back(parse_factor());
      // Refreshed for the next round, because the operand just read has moved the position to a
      // new gap.
      ws_before = spacing_at(position);
    }
    Expression_Obj result = fold_operations(first, operands, ops, 0);
    result->pstate(span_from(start));
    return result;
  }

  // Folds to the left with one operator throughout: "a or b or c" becomes (a or b) or c. Every
  // node takes the position of the first operand.
  Expression_Obj Parser::fold_chain(Expression_Obj base, const std::vector<Expression_Obj>& operands,
                                    const Operator_Record& op)
  {
    for (const Expression_Obj& operand : operands) {
      base = new Binary_Expression(base->pstate(), op, base, operand);
    }
    return base;
  }

  // ops[k] is the operator in front of operands[k], so both vectors need the same length, and i is
  // the first operand not yet folded. Without interpolation the chain folds to the left: for 1 + 2
  // - 3 the base is 1, operands are 2 and 3, and the result is (1 + 2) - 3. With no operands, base
  // comes back after the flag step at the end.
  Expression_Obj Parser::fold_operations(Expression_Obj base, const std::vector<Expression_Obj>& operands,
                                         const std::vector<Operator_Record>& ops, size_t i)
  {
    // An interpolated operand makes the rest of the chain nest to its right.
    if (is_interpolated_schema(base) && i + 1 < operands.size() && folds_right(ops[0].kind)) {
      Expression_Obj right = fold_operations(operands[i], operands, ops, i + 1);
      return new Binary_Expression(base->pstate(), ops[0], base, right);
    }
    for (size_t j = i; j < operands.size(); ++j) {
      if (is_interpolated_schema(operands[j])) {
        if (j + 1 == operands.size()) {
          return new Binary_Expression(base->pstate(), ops[j], base, operands[j]);
        }
        Expression_Obj right = fold_operations(operands[j + 1], operands, ops, j + 2);
        Expression_Obj inner = new Binary_Expression(base->pstate(), ops[j], operands[j], right);
        return new Binary_Expression(base->pstate(), ops[j], base, inner);
      }
      // Has to be read before base is replaced by the new node.
      bool both_delayed = base->is_delayed() && operands[j]->is_delayed();
      Binary_Expression* folded = new Binary_Expression(base->pstate(), ops[j], base, operands[j]);
      base = folded;
      // Only the new node: its operands already carry the flag.
      if (ops[j].kind == DIV && both_delayed) folded->Expression::set_delayed(true);
    }
    // A division stays as written only when it is the whole chain.
    if (Binary_Expression* top = exact_cast<Binary_Expression>(base.ptr())) {
      // In 1/2/3 the top node is (1/2)/3, whose left side is itself an operation, so the delayed
      // flag is cleared. A lone 1/2 has plain operands and keeps it.
      if (exact_cast<Binary_Expression>(top->left().ptr())) top->set_delayed(false);
      if (exact_cast<Binary_Expression>(top->right().ptr())) top->set_delayed(false);
    }
    return base;
  }

  // Reads what stands between parentheses and leaves the closing one to the caller. Without a
  // colon the first list is the result. With one, the result is a flat list of alternating keys
  // and values: (a: 1, b: 2) has the four elements a, 1, b, 2.
  Expression_Obj Parser::parse_paren_contents()
  {
    Nesting_Guard guard(*this);
    Expression_Obj key = parse_list(false);
    List_Obj map = new List(current_span, 0, List_Separator::MAP_PAIRS, false, false);
    if (!lex_after_comments<match_colon>()) return key;
    const List* key_list = Cast<List>(key.ptr());
    // In "(a, b: 1)" parse_list has already taken "a, b" as one comma list, which cannot be a key.
    if (key_list && key_list->separator() == List_Separator::COMMA) {
      raise_expected(": expected \")\", was ");
    }
    map->append(key);
    map->append(parse_space_list());
    while (lex_after_comments<match_comma>()) {
      // Accepts a comma after the last pair.
      if (peek_after_comments<match_closing_paren>()) break;
      Expression_Obj next_key = parse_space_list();
      if (!lex_token<match_colon>()) raise_expected(": expected \":\", was ");
      map->append(next_key);
      map->append(parse_space_list());
    }
    // The span was set at the first key, so it is stretched to cover the pairs read since.
    Source_Span map_span = map->pstate();
    widen_to_current(map_span);
    map->pstate(map_span);
    return map;
  }

  Expression_Obj Parser::parse_bracket_contents()
  {
    Nesting_Guard guard(*this);
    // "[]" gives an empty list that still carries the bracket flag.
    if (peek_after_comments<match_comma_list_end>()) {
      return new List(current_span, 0, List_Separator::SPACE, false, true);
    }
    const char* ahead = match_spacing_or_comments(position);
    if (!ahead || ahead > end) ahead = position;
    const char* skipped = match_optional_spacing(ahead);
    if (skipped) ahead = skipped;
    // Remembers a leading parenthesis, since the parsed value no longer shows it. "[a b]" marks
    // the space list itself as bracketed, while "[(a b)]" must become a bracketed list whose only
    // element is the list a b.
    bool nested = ahead < end && *ahead == '(';

    Expression_Obj first = parse_space_list();
    if (peek_after_comments<match_comma>()) {
      List_Obj list = new List(current_span, 2, List_Separator::COMMA, false, true);
      list->append(first);
      while (lex_after_comments<match_comma>()) {
        if (peek_after_comments<match_comma_list_end>()) break;
        list->append(parse_space_list());
      }
      return list;
    }
    List* first_list = Cast<List>(first.ptr());
    if (first_list && !first_list->is_bracketed() && !nested) {
      first_list->is_bracketed(true);
      return first;
    }
    // Reached by a single value as well: "[a]" becomes a one-element bracketed list, and "[[a]]"
    // keeps its inner list as the element.
    List_Obj wrapper = new List(current_span, 1, List_Separator::SPACE, false, true);
    wrapper->append(first);
    return wrapper;
  }

  // Tries the forms in a fixed order: parentheses and brackets, then calls and interpolated words,
  // then unary operators, and last a plain value. The order matters because a name may begin with
  // a dash, so the forms led by a name must fail before a "-" is taken as an operator.
  Expression_Obj Parser::parse_factor()
  {
    Nesting_Guard guard(*this);
    lex_token<match_spacing_or_comments>();

    if (lex_after_comments<match_opening_paren>()) {
      Expression_Obj value = parse_paren_contents();
      if (!lex_after_comments<match_closing_paren>()) raise_error("unclosed parenthesis");
      return value;
    }
    if (lex_after_comments<match_opening_bracket>()) {
      Expression_Obj value = parse_bracket_contents();
      if (!lex_after_comments<match_closing_bracket>()) raise_error("unclosed squared bracket");
      return value;
    }
    // Each form tried here that a name leads answers alike at every dash of
    // a run (the name the dashes lead is the same), so once none matched at
    // one dash, the run's later dashes go straight to the operators: a chain
    // of minus signs is then read without rescanning the rest of it per sign.
    bool in_bare_dashes = bare_dashes.begin && position > bare_dashes.begin &&
                          position < bare_dashes.end && end == bare_dashes.bound;
    if (!in_bare_dashes) {
      // A "$" starts no form here but a keyword argument and an interpolated
      // word, and neither a unary operator nor a sign: a variable that is
      // neither is a value.
      const char* lead = skip_before_token<match_variable>();
      bool variable = *lead == '$';
      // Every form tried before the value starts with a name, a "$", a sign,
      // a "/" or "#{", so a number, a quoted string or a colour is a value.
      if (is_digit_char(lead[0]) || lead[0] == '"' || lead[0] == '\'' ||
          (lead[0] == '.' && is_digit_char(lead[1])) || (lead[0] == '#' && lead[1] != '{')) {
        return parse_value();
      }
      if (!variable && peek_token<match_ie_function>()) return parse_ie_function();
      // One scan of the name pieces at the lead bounds the forms a name
      // leads: a keyword argument's name ends at them (it ends in spacing or
      // "=", which no piece holds), an interpolated name or call needs their
      // "#{", and a call's name ends at them right before its "(" or comment.
      auto name_piece = [](const char* at, bool&) { return match_name_piece(at); };
      // A lead inside a run already known to hold no interpolated word reuses that run's end and
      // skips the word match further down.
      bool plain_run = within_run(plain_name_run, lead, name_piece);
      const char* pieces = plain_run ? plain_name_run.end : match_name_pieces(lead);
      bool interpolation_after = pieces[0] == '#' && pieces[1] == '{';
      const char* after_pieces = match_optional_spacing(pieces);
      // A cheap test of the next character before the full match for a keyword argument.
      if ((interpolation_after || *(after_pieces ? after_pieces : pieces) == '=') &&
          peek_token<match_ie_keyword_argument>()) {
        return parse_ie_keyword_argument();
      }
      if (!variable && peek_token<match_calc_function_open>()) return parse_calc_function();
      if (!variable && interpolation_after && lex_token<match_interpolated_call_name>()) {
        return parse_function_call_schema();
      }
      if (!plain_run) {
        // The word is lexed as lex_token would lex it.
        const char* word = match_interpolated_word_after(lead, pieces);
        // The word is taken only if it is not empty and stays inside the range being parsed.
        if (*position != 0 && word && word <= end && word != lead) {
          consume(lead, word);
          String_Obj value = parse_interpolated_identifier();
          String_Schema* schema = exact_cast<String_Schema>(value.ptr());
          if (schema && lex_token<match_opening_paren>()) {
            schema->append(parse_list(false));
            lex_token<match_closing_paren>();
          }
          return value;
        }
        // Recorded only when the match itself failed. A word that merely ran past end says nothing
        // about the run under a different bound.
        if (!word) plain_name_run = Piece_Run{lead, pieces, false};
      }
      if (variable) return parse_value();
      if (peek_token<match_url_prefix_and_body>()) return parse_url_function();
      // A call's name is followed directly by "(" or by a comment, so other names skip the full
      // match.
      if ((pieces[0] == '(' || pieces[0] == '/') && peek_token<match_function_open>()) return parse_function_call();
      if (*position == '-') {
        const char* run_end = position;
        while (*run_end == '-') ++run_end;
        // By now every form led by a name has failed at the first dash, so the later dashes of
        // this run can skip the whole block.
        bare_dashes = Dash_Run{position, run_end, end};
      }
    }

    bool unary = true;
    Unary_Operator op = Unary_Operator::PLUS;
    if (lex_token<match_plus>()) op = Unary_Operator::PLUS;
    else if (lex_token<match_minus>()) op = Unary_Operator::MINUS;
    else if (lex_token<match_slash>()) op = Unary_Operator::SLASH;
    else if (lex_token<match_not_word>()) op = Unary_Operator::NOT;
    else unary = false;
    if (unary) {
      Source_Span op_span = current_span;
      // Recursion lets unary operators stack. The operand's delayed flag is passed up to the new
      // node.
      Expression_Obj operand = parse_factor();
      Unary_Expression_Obj result = new Unary_Expression(op_span, op, operand);
      result->set_delayed(operand->is_delayed());
      return result;
    }

    if (peek_token<match_signs_then_number>()) {
      if (!lex_sign_prefix()) {
        Source_Span op_span = current_span;
        Expression_Obj value = parse_value();
        Unary_Expression_Obj result = new Unary_Expression(op_span, Unary_Operator::MINUS, value);
        result->set_delayed(value->is_delayed());
        return result;
      }
    }
    return parse_value();
  }

  // Consumes signs and comments and returns whether the result is positive. A plus or a double
  // minus changes nothing and each single minus flips it, so "+-" gives false and "---" does too:
  // one pair, then one flip. The first token that is neither a sign nor a comment is left unread.
  bool Parser::lex_sign_prefix()
  {
    bool positive = true;
    while (true) {
      if (lex_token<match_comment>()) continue;
      if (lex_token<match_plus_or_double_minus>()) continue;
      if (lex_token<match_minus>()) {
        positive = !positive;
        continue;
      }
      return positive;
    }
  }

}
