/*
 * Collects host functions, importers and headers from plug-in libraries. Loading a directory first
 * picks its names by ending and then opens each library, which must export a version text that
 * fits this program before its records are asked for. The libraries hand over null-terminated heap
 * arrays whose records move into the loader's lists and are freed with the loader. Libraries that
 * passed the version check are not closed here.
 */
#include "context/plugins.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <utf8.h>

#include "platform/platform.hpp"

namespace Sass {

  namespace {

    typedef const char* (*Version_Entry)();
    typedef Sass_Host_Function** (*Functions_Entry)();
    typedef Sass_Import_Handler** (*Handlers_Entry)();

    // With ignore_case both sides are lowered. The bytes go through unsigned char because tolower
    // is undefined for negative values other than EOF.
    bool ends_with(const std::string& text, const char* suffix, bool ignore_case)
    {
      const size_t n = std::strlen(suffix);
      if (text.size() < n) return false;
      const char* tail = text.c_str() + text.size() - n;
      for (size_t i = 0; i < n; ++i) {
        const unsigned char a = static_cast<unsigned char>(tail[i]);
        const unsigned char b = static_cast<unsigned char>(suffix[i]);
        if (ignore_case ? std::tolower(a) != std::tolower(b) : a != b) return false;
      }
      return true;
    }

    // Moves the records of a heap array that ends in null into the list and
    // frees the array itself.
    template <typename Record> void take_records(Record** records, std::vector<Record*>& into)
    {
      // A library may answer null for "no records".
      if (!records) return;
      for (Record** it = records; *it; ++it) into.push_back(*it);
      std::free(records);
    }

    // The cast is unchecked, so Entry must match the function the library exports under that name.
    // The callers test the result for null.
    template <typename Entry> Entry entry_point(void* library, const char* name)
    {
      return reinterpret_cast<Entry>(Platform::library_symbol(library, name));
    }

  }

  // Host functions own their signature text as well, so it is freed before the record; of a
  // handler only the record itself is freed.
  Plugin_Loader::~Plugin_Loader()
  {
    for (Sass_Host_Function* function : host_functions) {
      std::free(function->signature);
      std::free(function);
    }
    for (Sass_Import_Handler* handler : importers) std::free(handler);
    for (Sass_Import_Handler* handler : headers) std::free(handler);
  }

  int Plugin_Loader::load_directory(const std::string& directory)
  {
    if (!utf8::is_valid(directory.begin(), directory.end())) {
      Platform::write_error_stream("plugin path contains invalid utf8\n");
      return 0;
    }
    // The names the "*.dll" pattern lists: any case of the ending.
    std::vector<std::string> names;
    for (std::string& name : Platform::directory_entries(directory)) {
      // A name such as "a.DLL" is listed but not loaded below, so a directory with only that name
      // answers 0 and not -1.
      if (ends_with(name, ".dll", true)) names.push_back(std::move(name));
    }
    if (names.empty()) return -1;
    int loaded = 0;
    for (const std::string& name : names) {
      if (!utf8::is_valid(name.begin(), name.end())) {
        Platform::write_error_stream("filename in plugin path has invalid utf8?\n");
        continue;
      }
      // Only the exact ending is loaded.
      if (ends_with(name, ".dll", false) && load_library(directory + name)) ++loaded;
    }
    return loaded;
  }

  bool Plugin_Loader::load_library(const std::string& path)
  {
    void* library = Platform::load_library(path);
    if (!library) {
      Platform::write_error_stream("failed loading plugin <" + path + ">\n");
      return false;
    }
    Version_Entry version = entry_point<Version_Entry>(library, "velmora_get_version");
    if (!version) {
      Platform::write_error_stream("failed loading 'velmora_support' in <" + path + ">\n");
      Platform::close_library(library);
      return false;
    }
    if (!is_compatible(version())) return false;
    // Each of the three entry points is optional; a library that exports none of them still counts
    // as loaded.
    if (auto load = entry_point<Functions_Entry>(library, "velmora_load_functions")) take_records(load(), host_functions);
    if (auto load = entry_point<Handlers_Entry>(library, "velmora_load_importers")) take_records(load(), importers);
    if (auto load = entry_point<Handlers_Entry>(library, "velmora_load_headers")) take_records(load(), headers);
    return true;
  }

  // Compares the text before the second dot: if ours were "3.6.1", the first three characters
  // "3.6" would have to match, so "3.6.5" fits and "3.5.1" does not. Without a second dot in ours,
  // the whole texts must be equal.
  bool Plugin_Loader::is_compatible(const char* version)
  {
    // A library that answers no version text cannot claim to fit.
    if (!version || std::strcmp(version, "[na]") == 0) return false;
    const char* ours = velmora_version();
    const char* first_dot = std::strchr(ours, '.');
    const char* second_dot = first_dot ? std::strchr(first_dot + 1, '.') : nullptr;
    if (!second_dot) return std::strcmp(version, ours) == 0;
    const size_t prefix = static_cast<size_t>(second_dot - ours);
    return std::strlen(version) >= prefix && std::strncmp(version, ours, prefix) == 0;
  }

}
