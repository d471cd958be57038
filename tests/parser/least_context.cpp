// An import resolver for the parser's tests only: it records what the parser
// hands it, so the tests can check the hand-off.
#include "least_context.hpp"

#include <cstdlib>
#include <cstring>

#include "ast/ast.hpp"

namespace velmora_test {

  Least_Context::~Least_Context()
  {
    for (char* text : owned_texts) std::free(text);
  }

  char* Least_Context::keep_text(const std::string& text)
  {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    owned_texts.push_back(copy);
    return copy;
  }

  bool Least_Context::run_importers(const std::string& load_path, const std::string& importing_path,
                                    const Sass::Source_Span&, Sass::Import_Obj)
  {
    registered_paths.push_back("importers " + load_path + " from " + importing_path + " first-wins");
    return false;
  }

  void Least_Context::add_single_import(Sass::Import_Obj import_node, const std::string& load_path,
                                        const std::string& importing_path)
  {
    registered_paths.push_back("single " + load_path + " from " + importing_path);
    Sass::Import_Request request(load_path, importing_path);
    import_node->resolved_includes().push_back(Sass::Resolved_Include(request, load_path));
  }

  void Least_Context::apply_headers(Sass::Block_Obj, const std::string& importing_path, const Sass::Source_Span&)
  {
    registered_paths.push_back("headers " + importing_path);
  }

}
