#ifndef VELMORA_AST_AST_HPP
#define VELMORA_AST_AST_HPP

// The whole syntax tree.

#include "ast/ast_fwd.hpp"
#include "ast/node.hpp"
#include "ast/visitor.hpp"
#include "ast/values.hpp"
#include "ast/colors.hpp"
#include "ast/expressions.hpp"
#include "ast/statements.hpp"
#include "ast/selectors.hpp"
#include "ast/extension_map.hpp"

#endif
