/*
 * Reads selector text by recursive descent and returns the tree it describes. One cursor runs
 * forward over the text: a list reads chains, a chain reads compounds, a compound reads simple
 * selectors, and a wrapped pseudo starts a nested list at the same cursor. Unreadable names,
 * missing brackets and leftover text throw std::invalid_argument. The parsing functions after the
 * class build on one run of the reader and narrow its list to the first chain, that chain's head,
 * or the head's first simple selector.
 */
#ifndef VELMORA_TESTS_AST_SELECTOR_BUILDER_HPP
#define VELMORA_TESTS_AST_SELECTOR_BUILDER_HPP

// Builds selector trees from a compact text, so tests need no parser:
// ".a > b:hover, &-x [href^=y i] :not(.c, .d) :nth-child(2n+1)". The
// wrapped pseudo names take a selector list, every other pseudo argument
// stays text. With `implicit_parent`, a chain without "&" gets the parser's
// implicit parent in front.

#include <cctype>
#include <stdexcept>
#include <string>

#include "ast/selectors.hpp"
#include "ast/values.hpp"

namespace Sass {
  namespace Selector_Builder {

    class Reader {
    public:
      explicit Reader(const std::string& text) : text_(text), at_(0) {}

      Selector_List_Obj list()
      {
        Selector_List_Obj result = new Selector_List(Source_Span());
        // The body runs before the comma test, so empty text still gives one chain, with an empty
        // head.
        do {
          spaces();
          result->append(chain());
          spaces();
        } while (take(','));
        return result;
      }

      bool done() const { return at_ >= text_.size(); }

    private:
      Complex_Selector_Obj chain()
      {
        Complex_Selector_Obj link = new Complex_Selector(Source_Span());
        // A leading combinator leaves the head null: "> a" becomes a headless link with the child
        // combinator and the tail "a".
        if (!starts_combinator()) link->set_head(compound());
        spaces();
        if (take('>')) link->combinator(CHILD_COMBINATOR);
        else if (take('+')) link->combinator(ADJACENT_SIBLING_COMBINATOR);
        else if (take('~')) link->combinator(GENERAL_SIBLING_COMBINATOR);
        spaces();
        // The rest of the text hangs off this link, so "a > b c" nests as a, then b, then c. A
        // comma or closing parenthesis belongs to the calling list() or pseudo() and stays unread.
        if (!done() && peek() != ',' && peek() != ')') link->set_tail(chain());
        return link;
      }

      Compound_Selector_Obj compound()
      {
        Compound_Selector_Obj head = new Compound_Selector(Source_Span());
        // The "~" in "[x~=y]" and the "+" in ":nth-child(2n+1)" do not end the compound, because
        // attribute() and pseudo() consume them before this test runs again.
        while (!done() && !std::isspace(static_cast<unsigned char>(peek())) && peek() != ',' &&
               peek() != ')' && !starts_combinator()) {
          head->append(simple());
        }
        return head;
      }

      Simple_Selector_Obj simple()
      {
        char c = peek();
        if (take('&')) return new Parent_Selector(Source_Span(), true);
        if (c == '.' || c == '#' || c == '%') {
          ++at_;
          // The leading sign stays part of the stored name, as in ".foo".
          std::string name = std::string(1, c) + word();
          if (c == '.') return new Class_Selector(Source_Span(), name);
          if (c == '#') return new Id_Selector(Source_Span(), name);
          return new Placeholder_Selector(Source_Span(), name);
        }
        if (take('[')) return attribute();
        if (c == ':') return pseudo();
        return new Element_Selector(Source_Span(), qualified());
      }

      Simple_Selector_Obj attribute()
      {
        std::string name = qualified();
        // "[href^=y i]" gives the name "href", the matcher "^=", the value "y" and the modifier
        // 'i'. Without a matcher the value stays null.
        std::string matcher;
        while (!done() && std::string("=~|^$*").find(peek()) != std::string::npos) matcher += text_[at_++];
        String_Obj value;
        if (!matcher.empty()) value = new String_Constant(Source_Span(), word());
        spaces();
        char modifier = 0;
        // At the end of the text this reads the string's terminator and moves the cursor one past
        // the size. done() compares with >=, so expect() still sees the end and throws.
        if (peek() != ']') modifier = text_[at_++];
        expect(']');
        return new Attribute_Selector(Source_Span(), name, matcher, value, modifier);
      }

      Simple_Selector_Obj pseudo()
      {
        std::string name;
        while (take(':')) name += ':';
        name += word();
        if (!take('(')) return new Pseudo_Selector(Source_Span(), name);
        if (name == ":not" || name == ":matches" || name == ":-moz-any" || name == ":current") {
          // The nested list stops at the ")" it cannot use, which is then consumed here.
          Selector_List_Obj inner = list();
          expect(')');
          return new Wrapped_Selector(Source_Span(), name, inner);
        }
        // The argument ends at the first ")", so it cannot hold parentheses of its own.
        size_t close = text_.find(')', at_);
        if (close == std::string::npos) throw std::invalid_argument("unclosed pseudo argument in " + text_);
        std::string argument = text_.substr(at_, close - at_);
        at_ = close + 1;
        return new Pseudo_Selector(Source_Span(), name, new String_Constant(Source_Span(), argument));
      }

      // A name with an optional namespace prefix, "*" included.
      std::string qualified()
      {
        bool bare_bar = peek() == '|';
        std::string name = bare_bar ? "" : take('*') ? "*" : word();
        // A bar followed by "=" is left for the matcher, so "[lang|=en]" has the name "lang",
        // while "svg|rect" and "|a" take the bar into the name.
        if (peek() == '|' && at_ + 1 < text_.size() && text_[at_ + 1] != '=') {
          ++at_;
          name += "|";
          name += take('*') ? "*" : word();
        }
        return name;
      }

      std::string word()
      {
        size_t start = at_;
        while (!done() && ident_char(peek())) ++at_;
        if (start == at_) throw std::invalid_argument("selector text not understood at " + text_.substr(at_));
        return text_.substr(start, at_ - start);
      }

      static bool ident_char(char c)
      {
        // The cast is needed because isalnum() is undefined for the negative values a plain char
        // may hold.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
      }

      bool starts_combinator() const { return !done() && (peek() == '>' || peek() == '+' || peek() == '~'); }
      // The '\0' at the end equals none of the characters the callers look for, so they can
      // compare without a bounds check.
      char peek() const { return done() ? '\0' : text_[at_]; }
      void spaces()
      {
        while (!done() && std::isspace(static_cast<unsigned char>(peek()))) ++at_;
      }
      bool take(char c)
      {
        if (peek() != c) return false;
        ++at_;
        return true;
      }
      void expect(char c)
      {
        if (!take(c)) throw std::invalid_argument(std::string("expected ") + c + " in " + text_);
      }

      std::string text_;
      size_t at_;
    };

    // What the parser does to a nested rule's selector written without "&".
    inline Complex_Selector_Obj with_implicit_parent(const Complex_Selector_Obj& chain)
    {
      if (chain->has_parent_ref()) return chain;
      Compound_Selector_Obj parent = new Compound_Selector(Source_Span());
      parent->append(new Parent_Selector(Source_Span(), false));
      // A chain such as "> a" has a free head, so the parent goes there and the caller's own node
      // is changed.
      if (!chain->head()) {
        chain->set_head(parent);
        return chain;
      }
      // A chain with a head gets a new link in front, holding the parent and the default
      // combinator, with the old chain as its tail.
      return new Complex_Selector(Source_Span(), parent, chain);
    }

    inline Selector_List_Obj list(const std::string& text, bool implicit_parent = false)
    {
      Reader reader(text);
      Selector_List_Obj parsed = reader.list();
      // The reader stops without an error at an unmatched ")", as in ".a)", so leftovers have to
      // be caught here.
      if (!reader.done()) throw std::invalid_argument("trailing selector text in " + text);
      if (!implicit_parent) return parsed;
      Selector_List_Obj result = new Selector_List(Source_Span());
      for (const Complex_Selector_Obj& chain : parsed->elements()) result->append(with_implicit_parent(chain));
      return result;
    }

    // Further chains are dropped: "a, b" gives "a".
    inline Complex_Selector_Obj complex(const std::string& text) { return list(text)->first(); }

    // The result is null for text that starts with a combinator, such as "> a".
    inline Compound_Selector_Obj compound(const std::string& text) { return complex(text)->head(); }

    inline Simple_Selector_Obj simple(const std::string& text) { return compound(text)->first(); }

    // The text of any node, or "null" for none.
    inline std::string text_of(const AST_Node* node) { return node ? node->to_string() : "null"; }

  }
}

#endif
