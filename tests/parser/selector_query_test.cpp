// The shapes the selector and query parsers build, which the text forms of
// the tree do not show: implicit parent references, selector versus text
// arguments, line flags, @supports condition trees and @at-root queries.
#include <gtest/gtest.h>

#include <string>

#include "base/exceptions.hpp"
#include "least_context.hpp"
#include "parser/parser.hpp"

namespace {

  using namespace Sass;

  // The selector printers call each other in a ring: a list prints its chains, a chain its simple
  // selectors, and a wrapped selector prints the list it holds. This declaration lets simple_text
  // close that ring before list_text is defined.
  std::string list_text(const Selector_List* list);

  // "&?" is the parent reference the parser adds, "W" marks a selector
  // argument and "P" a text argument ("*" when its whitespace may be squeezed).
  std::string simple_text(const Simple_Selector* simple)
  {
    if (const Parent_Selector* parent = Cast<Parent_Selector>(simple)) {
      return parent->is_real_parent_ref() ? "&" : "&?";
    }
    // The wrapped list goes back through list_text, so nesting depth is kept: ":not(:not(a))"
    // comes out as "W:not({W:not({a})})". The name already brings its own colon.
    if (const Wrapped_Selector* wrapped = Cast<Wrapped_Selector>(simple)) {
      return "W" + wrapped->name() + "(" + list_text(wrapped->selector().ptr()) + ")";
    }
    if (const Pseudo_Selector* pseudo = Cast<Pseudo_Selector>(simple)) {
      // Only an argument that is a String_Constant is written out. A pseudo without one prints as
      // its bare name, which is how ":hover" and "::before" appear inside the compound row.
      const String_Constant* argument = Cast<String_Constant>(pseudo->argument().ptr());
      if (!argument) return pseudo->name();
      return "P" + pseudo->name() + "(" + argument->value() + ")" +
             (argument->can_compress_whitespace() ? "*" : "");
    }
    if (const Attribute_Selector* attribute = Cast<Attribute_Selector>(simple)) {
      // Both bars are written even when matcher and value are missing, so "[href]" gives
      // "[href||]" and an absent operator stays visible. A namespace adds a bar of its own through
      // the qualified name: "[ns|a*=b]" gives "[ns|a|*=|b]". The third bar appears only with a
      // modifier, whose letter case is kept.
      std::string out = "[" + attribute->qualified_name() + "|" + attribute->matcher() + "|";
      if (attribute->value()) out += attribute->value()->to_string();
      if (attribute->modifier()) out += std::string("|") + attribute->modifier();
      return out + "]";
    }
    return simple->to_string();
  }

  // "$" after a link or compound marks its line-break flag. A member whose
  // "&" is implied by its flag shows it as a link of its own.
  std::string chain_text(const Complex_Selector* chain)
  {
    // The flags are placed where they were set: "^" before the member, "$" inside the braces for
    // the compound and "$" after them for the link. For "a,\nb\nc" the second member therefore
    // reads "^{b$}$ {c}", with b flagged on both its compound and its link.
    std::string out = chain->has_line_feed() ? "^" : "";
    // This text matches what a real parent link followed by a descendant combinator would print,
    // so rows need not care which form was built. With a leading combinator the forms differ: ">
    // a" is expected as "{&?} > {a}", and the flag would put two spaces before the ">".
    if (chain->parent_implied()) out += "{&?} ";
    for (const Complex_Selector* link = chain; link; link = link->tail().ptr()) {
      if (const Compound_Selector* head = link->head().ptr()) {
        out += "{";
        for (const Simple_Selector_Obj& simple : head->elements()) out += simple_text(simple.ptr());
        out += head->has_line_break() ? "$}" : "}";
      }
      if (link->has_line_break()) out += "$";
      switch (link->combinator()) {
        // A descendant link writes its space only when another link follows, so a finished chain
        // has no trailing blank. The other combinators are written even without a tail, which
        // makes a dangling one show up in the text.
        case DESCENDANT_COMBINATOR: if (link->tail()) out += " "; break;
        case CHILD_COMBINATOR: out += " > "; break;
        case ADJACENT_SIBLING_COMBINATOR: out += " + "; break;
        case GENERAL_SIBLING_COMBINATOR: out += " ~ "; break;
        // The reference is dereferenced directly, so a link with this combinator must have one.
        // Its text goes between the slashes with any namespace, as in "{a} /ns|foo/ {b}".
        case REFERENCE_COMBINATOR: out += " /" + link->reference()->to_string() + "/ "; break;
      }
    }
    return out;
  }

  std::string list_text(const Selector_List* list)
  {
    std::string out;
    for (const Complex_Selector_Obj& member : list->elements()) {
      // The comma depends on the text collected so far, not on a member index, so a first member
      // that printed as nothing would leave no trace of a separator.
      out += (out.empty() ? "" : ", ") + chain_text(member.ptr());
    }
    return out + (list->is_optional() ? " !optional" : "");
  }

  std::string condition_text(const Supports_Condition* condition)
  {
    if (const Supports_Operator* op = Cast<Supports_Operator>(condition)) {
      // Each operator prints its own parentheses around both operands, which exposes the grouping.
      // "(a: b) or (c: d) and (e: f)" gives "(and (or (a: b) (c: d)) (e: f))": the first two
      // operands were joined first, and "and" gets no precedence over "or".
      return std::string(op->op() == Supports_Operator_Code::AND ? "(and " : "(or ") +
             condition_text(op->left().ptr()) + " " + condition_text(op->right().ptr()) + ")";
    }
    if (const Supports_Negation* negation = Cast<Supports_Negation>(condition)) {
      return "(not " + condition_text(negation->condition().ptr()) + ")";
    }
    if (const Supports_Declaration* declaration = Cast<Supports_Declaration>(condition)) {
      return "(" + declaration->feature()->to_string() + ": " + declaration->value()->to_string() + ")";
    }
    if (Cast<Supports_Interpolation>(condition)) return "#{}";
    return "<null>";
  }

  std::string media_text(const List* queries)
  {
    std::string out;
    for (const Expression_Obj& item : queries->elements()) {
      const Media_Query* query = Cast<Media_Query>(item.ptr());
      // Each query adds at least its parentheses, so the text is empty only before the first one
      // and the space falls between queries alone. With no queries the result is the empty string,
      // which the "@media {}" row expects.
      out += out.empty() ? "(" : " (";
      if (query->is_negated()) out += "not ";
      if (query->is_restricted()) out += "only ";
      out += query->media_type() ? "type=" + query->media_type()->to_string() : "no-type";
      for (const Media_Query_Expression_Obj& test : query->elements()) {
        // An interpolated test is reduced to "[#]" without its feature, while an ordinary one
        // shows the value only if it has one: "(a: 1) and (b)" gives "[a: 1] [b]".
        out += test->is_interpolated() ? " [#]" : " [" + test->feature()->to_string() +
               (test->value() ? ": " + test->value()->to_string() : "") + "]";
      }
      out += ")";
    }
    return out;
  }

  std::string statement_text(const Statement* statement)
  {
    // Supports, media and at-root blocks are reduced to their condition, queries or query, and a
    // plain rule to its selector list. Bodies are ignored except under at-root, so the rows can
    // use empty braces.
    if (const Supports_Block* supports = Cast<Supports_Block>(statement)) {
      return condition_text(supports->condition().ptr());
    }
    if (const Media_Block* media = Cast<Media_Block>(statement)) {
      return media_text(media->media_queries().ptr());
    }
    if (const At_Root_Block* at_root = Cast<At_Root_Block>(statement)) {
      std::string out = "at-root";
      if (const At_Root_Query* query = at_root->query().ptr()) {
        // The count in brackets shows that the value is a list even when its text cannot:
        // "without: media" has one word and prints "[1]", "with: rule supports" prints "[2]".
        const List* value = Cast<List>(query->value().ptr());
        out += " " + query->feature()->to_string() + ": " + value->to_string() + " [" +
               std::to_string(value->length()) + "]";
      }
      // An at-root statement may have no block at all, and "@at-root;" then stops at "at-root".
      // Where there is a block, the root flag is part of the expected text, and of its statements
      // only rules are listed.
      if (const Block* body = at_root->block().ptr()) {
        out += body->is_root() ? " root-block" : " block";
        for (const Statement_Obj& inner : body->elements()) {
          if (const Ruleset* rule = Cast<Ruleset>(inner.ptr())) out += " rule " + list_text(rule->selector().ptr());
        }
      }
      return out;
    }
    if (const Ruleset* rule = Cast<Ruleset>(statement)) return list_text(rule->selector().ptr());
    return "<statement>";
  }

  // The entry picks the parser call and with it the treatment of "&". The selector entry expects
  // an implicit parent where none is written, the standalone entry expects none, and the statement
  // entry parses a whole stylesheet and describes its first statement.
  enum class Entry { selector, standalone, statement };

  // The shape is the complete expected text, not a fragment. Rows for faulty input use the same
  // field for "error: " followed by the full message, so a change of wording in the parser shows
  // up here too.
  struct Shape_Case {
    const char* name;
    Entry entry;
    const char* input;
    const char* shape;
  };

  std::string parse_shape(const Shape_Case& row)
  {
    // Each row gets its own context, so nothing registered while parsing one input can reach the
    // next. The text is a local outside the try block, which keeps the pointer given to the span
    // and the parser valid until the shape has been written.
    velmora_test::Least_Context context;
    std::string text = row.input;
    Source_Span span("stdin", text.c_str());
    try {
      if (row.entry == Entry::selector) {
        return list_text(Parser::selector_from_text(text.c_str(), &context, Backtraces(), span).ptr());
      }
      Parser parser = Parser::for_text(text.c_str(), &context, Backtraces(), span);
      // The argument true asks for a selector with no implicit parent: "a > b" must give "{a} >
      // {b}", without a leading "{&?}".
      if (row.entry == Entry::standalone) return list_text(parser.parse_selector_group(true).ptr());
      Block_Obj root = parser.parse_stylesheet();
      // The root handle stays alive while the first statement is turned into text. The input must
      // yield at least one statement, since the element is taken without a length check.
      Statement_Obj first = root->at(0);
      return statement_text(first.ptr());
    } catch (const Exception::Base& error) {
      // Parser errors become text, so faults are compared like any other shape. Exceptions of
      // other types are not caught here and leave the function.
      return "error: " + error.message;
    }
  }

  // As a trace, "a ~ b + c { d: e }" goes through parse_stylesheet, its first statement is a rule,
  // and list_text prints one chain: "{&?} " for the implicit parent, then "{a} ~ {b} + {c}". The
  // declaration in the body plays no part.
  const Shape_Case shape_cases[] = {
    // Implicit parent references.
    {"a chain without & gets an implicit parent in front", Entry::selector, "a b", "{&?} {a} {b}"},
    {"a leading combinator stays on the parent link", Entry::selector, "> a", "{&?} > {a}"},
    {"a written & suppresses the implicit parent", Entry::selector, "& a, a &", "{&} {a}, {a} {&}"},
    {"an & inside a negation counts as written", Entry::selector, ":not(&) a", "{W:not({&})} {a}"},
    {"standalone selectors get no implicit parent", Entry::standalone, "a > b", "{a} > {b}"},
    {"rule selectors in a stylesheet", Entry::statement, "a ~ b + c { d: e }",
     "{&?} {a} ~ {b} + {c}"},

    // Combinators and compounds.
    {"reference combinator", Entry::standalone, "a /foo/ b", "{a} /foo/ {b}"},
    {"reference combinator with a namespace", Entry::standalone, "a /ns|foo/ b", "{a} /ns|foo/ {b}"},
    {"block comment between compounds", Entry::standalone, "a /* c */ b", "{a} {b}"},
    {"one compound of several simple selectors", Entry::standalone, "%p.x#y:hover::before",
     "{%p.x#y:hover::before}"},

    // Pseudo arguments: text for static values and binomials, else selectors.
    {"binomial argument stays text", Entry::standalone, ":nth-child(2n + 1)", "{P:nth-child(2n + 1)*}"},
    {"word argument is a selector list", Entry::standalone, ":nth-child(odd)", "{W:nth-child({odd})}"},
    {"negation of a list", Entry::standalone, ":not(.a, .b)", "{W:not({.a}, {.b})}"},
    {"negation starting with a letter", Entry::standalone, ":not(a)", "{W:not({a})}"},
    {"nested negation", Entry::standalone, ":not(:not(a))", "{W:not({W:not({a})})}"},

    // Attribute selectors.
    {"attribute without a value", Entry::standalone, "[href]", "{[href||]}"},
    {"attribute operator, value and modifier", Entry::standalone, "[lang|=en i]", "{[lang||=|en|i]}"},
    {"quoted attribute value", Entry::standalone, "[a='x' I]", "{[a|=|'x'|I]}"},
    {"attribute closed by a slash", Entry::standalone, "[a=b/", "{[a|=|b]}"},
    {"namespaced attribute", Entry::standalone, "[ns|a*=b]", "{[ns|a|*=|b]}"},

    // Line flags and the optional flag.
    {"line feed before a member, line breaks after a link and a compound", Entry::standalone,
     "a,\nb\nc", "{a}, ^{b$}$ {c}"},
    {"the last link never keeps its line break", Entry::standalone, "a\n", "{a}"},
    {"repeated optional flag", Entry::standalone, "a !optional ! optional", "{a} !optional"},

    // Faults reported rather than parsed.
    {"a list may not start with a comma", Entry::selector, ", a",
     "error: Invalid CSS after \",\": expected selector, was \", a\""},
    {"a list may not start with a brace", Entry::selector, "{",
     "error: Invalid CSS after \"{\": expected selector, was \"{\""},
    {"colons without a name", Entry::selector, "a::",
     "error: Invalid CSS after \"a::\": expected pseudoclass or pseudoelement, was \"\""},
    // An incomplete reference combinator used to end the list silently,
    // dropping everything after it ("a, b / c" parsed as "a").
    {"incomplete reference combinator is an error", Entry::selector, "a, b / c",
     "error: Invalid CSS after \"a, b\": expected selector, was \"/ c\""},
    {"incomplete reference combinator in a negation is an error", Entry::selector, ":not(a / b)",
     "error: Invalid CSS after \":not(a\": expected selector, was \"/ b)\""},

    // Media queries.
    {"media type, tests and a second query", Entry::statement,
     "@media screen and (min-width: 100px), print {}",
     "(type=screen [min-width: 100px]) (type=print)"},
    {"negated and restricted queries", Entry::statement, "@media NOT a, Only b {}",
     "(not type=a) (only type=b)"},
    {"a word starting with not is a type", Entry::statement, "@media notscreen {}", "(type=notscreen)"},
    {"a query without a type", Entry::statement, "@media (a: 1) and (b) {}",
     "(no-type [a: 1] [b])"},
    {"two interpolated words are one type", Entry::statement, "@media #{$a} #{$b} {}",
     "(type=#{$a} #{$b})"},
    {"an interpolated word after and is a test", Entry::statement, "@media a and #{$f} {}",
     "(type=a [#])"},
    {"no query before the brace", Entry::statement, "@media {}", ""},

    // @supports condition trees.
    {"and with a negated group", Entry::statement,
     "@supports (display: flex) and (not (display: grid)) {}",
     "(and (display: flex) (not (display: grid)))"},
    {"operators group from the left", Entry::statement, "@supports (a: b) or (c: d) and (e: f) {}",
     "(and (or (a: b) (c: d)) (e: f))"},
    {"negation", Entry::statement, "@supports not (a: b) {}", "(not (a: b))"},
    {"interpolation as the whole condition", Entry::statement, "@supports #{$c} {}", "#{}"},
    {"keywords in any letter case", Entry::statement, "@supports (a: b) OR (NOT (c: d)) {}",
     "(or (a: b) (not (c: d)))"},
    // A negation or an operator without an operand used to build a null
    // condition, which the evaluator then dereferenced.
    {"negation without a condition", Entry::statement, "@supports not {}",
     "error: Invalid CSS after \"@supports not \": expected @supports condition "
     "(e.g. (display: flexbox)), was \"{}\""},
    {"operator without a right-hand condition", Entry::statement, "@supports (a: b) or {}",
     "error: Invalid CSS after \"...orts (a: b) or \": expected @supports condition "
     "(e.g. (display: flexbox)), was \"{}\""},
    {"negated group without a condition", Entry::statement, "@supports (not) {}",
     "error: Invalid CSS after \"@supports (not\": expected @supports condition "
     "(e.g. (display: flexbox)), was \") {}\""},

    // @at-root.
    {"query with one word", Entry::statement, "@at-root (without: media) {}",
     "at-root without: media [1] root-block"},
    {"query keeps the parsed space list", Entry::statement, "@at-root (with: rule supports) {}",
     "at-root with: rule supports [2] root-block"},
    {"one rule wrapped in a root block", Entry::statement, "@at-root .a { b: c }",
     "at-root root-block rule {&?} {.a}"},
    {"no body", Entry::statement, "@at-root;", "at-root"},
  };

  TEST(SelectorAndQueryShapes, ParsedShapes)
  {
    // The comparison is by content, as the left side is a std::string. EXPECT_EQ lets the loop go
    // on after a mismatch, so one run reports every differing row with its name and input.
    for (const Shape_Case& row : shape_cases) {
      EXPECT_EQ(parse_shape(row), row.shape) << row.name << ": \"" << row.input << "\"";
    }
  }

  // Every list, link and compound of a rule's selector, and every implicit
  // parent reference and placeholder in it, carries the media block the rule
  // is in (none outside any): "+" for each node that does, "-" for one that
  // does not.
  std::string media_marks(const Selector_List* list, const Media_Block* media)
  {
    // Nodes are compared by pointer, so a media block with equal queries but another identity
    // gives "-". Outside any media block the expected pointer is null, and a node earns its "+" by
    // having none.
    auto mark = [media](const Selector* node) { return node->media_block() == media ? "+" : "-"; };
    std::string out = mark(list);
    for (const Complex_Selector_Obj& member : list->elements()) {
      out += " ";
      // An implied "&" takes its link's, compound's and own media block
      // from the member.
      if (member->parent_implied()) out += std::string(mark(member.ptr())) + mark(member.ptr()) + mark(member.ptr());
      // In "> d" the parent is a link of its own and gives three marks for link, compound and
      // reference; d adds two, hence "+++++". In ".a .b > c" the implied parent gives three and
      // the three links two each, hence nine.
      for (const Complex_Selector* link = member.ptr(); link; link = link->tail().ptr()) {
        out += mark(link);
        if (const Compound_Selector* head = link->head().ptr()) {
          out += mark(head);
          for (const Simple_Selector_Obj& simple : head->elements()) {
            const Parent_Selector* parent = Cast<Parent_Selector>(simple.ptr());
            // A written "&" and ordinary simple selectors add no mark, so "& g" has four marks and
            // not five. The contents of a negation are not visited: "%p:not(.e) f" counts only the
            // placeholder beside its links and compounds.
            if ((parent && !parent->is_real_parent_ref()) || simple->is_placeholder()) out += mark(simple.ptr());
          }
        }
      }
    }
    return out;
  }

  void collect_media_marks(const Block* block, const Media_Block* media, std::string& out)
  {
    for (const Statement_Obj& statement : block->elements()) {
      if (const Ruleset* rule = Cast<Ruleset>(statement.ptr())) {
        out += (out.empty() ? "" : " | ") + media_marks(rule->selector().ptr(), media);
      }
      // This is separate from the rule test above because a rule has a block too, and its nested
      // rules must be reached. Marks come out in source order, an outer rule before the rules
      // inside it.
      const Has_Block* holder = Cast<Has_Block>(statement.ptr());
      if (holder && holder->block()) {
        // A nested media block replaces the expected one for everything below it, and any other
        // holder passes on what it was given. The change ends with that call, so a rule after the
        // block, such as ".e" in the fourth row, is checked against the outer value again.
        const Media_Block* inner = Cast<Media_Block>(statement.ptr());
        collect_media_marks(holder->block().ptr(), inner ? inner : media, out);
      }
    }
  }

  TEST(SelectorAndQueryShapes, SelectorsCarryTheirMediaBlock)
  {
    const std::pair<const char*, const char*> rows[] = {
      {"@media s { .a .b > c, > d { e: f } }", "+ +++++++++ +++++"},
      {"@media s { %p:not(.e) f, & g { h: i } }", "+ ++++++++ ++++"},
      {".a { b: c } @media s { .d { e: f } }", "+ +++++ | + +++++"},
      {"@media s { .a { .b { c: d } } } .e { f: g }", "+ +++++ | + +++++ | + +++++"},
      {"@media s { .a { b: c } } @media t { .d { e: f } }", "+ +++++ | + +++++"},
    };
    for (const auto& row : rows) {
      velmora_test::Least_Context context;
      std::string text = row.first;
      Source_Span span("stdin", text.c_str());
      Parser parser = Parser::for_text(text.c_str(), &context, Backtraces(), span);
      Block_Obj root = parser.parse_stylesheet();
      std::string marks;
      collect_media_marks(root.ptr(), nullptr, marks);
      EXPECT_EQ(marks, row.second) << row.first;
    }
  }

  // The class of each simple selector of a standalone compound: "." starts a
  // class name, but before a digit it starts a number, read as a type selector.
  TEST(SelectorAndQueryShapes, SimpleSelectorClasses)
  {
    // ".x.5em" shows both readings in one compound: the first "." precedes a letter and gives a
    // class, the second precedes a digit, so ".5em" is read as one type selector and the result is
    // "CE".
    const std::pair<const char*, const char*> rows[] = {
      {".a", "C"}, {".5", "E"}, {".5em", "E"}, {".x.5em", "CE"}, {".5.b", "EC"}, {"a.b#c", "ECI"},
    };
    for (const auto& row : rows) {
      velmora_test::Least_Context context;
      std::string text = row.first;
      Source_Span span("stdin", text.c_str());
      Parser parser = Parser::for_text(text.c_str(), &context, Backtraces(), span);
      Selector_List_Obj list = parser.parse_selector_group(true);
      std::string classes;
      // Only the first compound of the first member is read. Since no implicit parent is added
      // here, that compound is the one written in the row.
      for (const Simple_Selector_Obj& simple : list->at(0)->head()->elements()) {
        if (Cast<Class_Selector>(simple.ptr())) classes += "C";
        else if (Cast<Element_Selector>(simple.ptr())) classes += "E";
        else if (Cast<Id_Selector>(simple.ptr())) classes += "I";
        else classes += "?";
      }
      EXPECT_EQ(classes, row.second) << row.first;
    }
  }

}
