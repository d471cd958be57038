#ifndef VELMORA_TESTS_PARSER_TREE_DUMP_HPP
#define VELMORA_TESTS_PARSER_TREE_DUMP_HPP

#include <string>

#include "ast/ast.hpp"

// A compact text of a parsed tree for the parser's case files.
//
// Statements take one line each, their blocks indented by two spaces below.
// Expressions are S-expressions:
//   (+ a b)  (- a b)  (* a b)  (/ a b)  (% a b)  (== a b) ... (and a b) (or a b)
//   a trailing "~" on an operator or value marks the delayed flag of a
//   division or unary operation: (/~ 1 2), (neg~ 1)
//   (neg x) (pos x) (not x) (slash x)   unary operations
//   10px  0.5em  50%                    numbers (value and unit text)
//   rgba(170,187,204,1)'#abc'           colours, with the text as written
//   'text'                              String_Constant
//   q"text"  q*"text"                   String_Quoted (mark after q, if any)
//   #['a' {$x} 'b']                     String_Schema; {} marks interpolants
//   (sp a b)  (cm a b)  (map k v ...)   lists; [sp ...] when bracketed
//   $var  true  false  null  &
//   name(args)  #['f']{schema-call}(args)
namespace velmora_test {

  std::string dump(const Sass::AST_Node* node);
  std::string dump_block(const Sass::Block* block, int depth = 0);

}

#endif
