// A compile context that loads nothing, for the parser's tests only: it
// records what the parser hands it, so the tests can check the hand-off.
#include "least_context.hpp"

#include <cstdlib>
#include <cstring>

namespace Sass {

  // Keeps the address of compile_context, which must therefore outlive this object.
  Context::Context(Sass_Compile_Context& compile_context)
    : options(&compile_context), header_import_count(0), output_writer(&emit_options),
      compilation(nullptr) {}

  // Pointers returned by keep_text become invalid here.
  Context::~Context()
  {
    for (char* text : owned_texts) std::free(text);
  }

  // Copies one byte more than the size to include the terminator; NUL bytes within the text are
  // copied as well. The context owns the copy, so callers must not free it.
  char* Context::keep_text(const std::string& text)
  {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    owned_texts.push_back(copy);
    return copy;
  }

  Block_Obj Context::compile() { return Block_Obj(); }
  char* Context::render(Block_Obj) { return nullptr; }
  char* Context::render_source_map() { return nullptr; }

  // Runs none of the handlers it is given: it logs the request, marked " first-wins" when only_one
  // is set, and returns false.
  bool Context::run_import_handlers(const std::string& load_path, const std::string& importing_path,
                                    const Source_Span&, Import_Obj, std::vector<Sass_Import_Handler*>,
                                    bool only_one)
  {
    registered_paths.push_back("importers " + load_path + " from " + importing_path +
                               (only_one ? " first-wins" : ""));
    return false;
  }

  // Besides logging, gives the node an include whose resolved path is simply load_path, without
  // looking for a file.
  void Context::add_single_import(Import_Obj import_node, const std::string& load_path,
                                  const std::string& importing_path)
  {
    registered_paths.push_back("single " + load_path + " from " + importing_path);
    Import_Request request(load_path, importing_path);
    import_node->resolved_includes().push_back(Resolved_Include(request, load_path));
  }

  void Context::apply_headers(Block_Obj, const std::string& importing_path, const Source_Span&)
  {
    registered_paths.push_back("headers " + importing_path);
  }

}

namespace velmora_test {

  // The base class is built before the members, so its argument comes from a static function
  // rather than from a member.
  Least_Context::Least_Context(size_t sources) : Sass::Context(compile_context_storage())
  {
    loaded_sources.resize(sources, Sass::Loaded_Source{nullptr, nullptr, SIZE_MAX});
  }

  // One zeroed object, created on first use and shared by all contexts of the process.
  Sass_Compile_Context& Least_Context::compile_context_storage()
  {
    static Sass_Compile_Context storage{};
    return storage;
  }

}
