// One plug-in library, built several times: the definitions choose its
// version and which entry points it has.
//   PLUGIN_VERSION  the version (null gives a null pointer); left out, the
//                   library has no version entry point
//   PLUGIN_NAME     the text its function, importer and header answer with
//   PLUGIN_FUNCTION the name of its function, which takes no arguments
//   PLUGIN_IMPORTER, PLUGIN_HEADER  give an importer or a header of priority 0
//   PLUGIN_EMPTY    its importer entry point answers an empty array

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velmora.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#define PLUGIN_TEXT(x) PLUGIN_TEXT_OF(x)
#define PLUGIN_TEXT_OF(x) #x

namespace {

  [[maybe_unused]] Sass_Value* call_function(Sass_Value*, Sass_Host_Function*, Sass_Compilation*)
  {
    return new_string_value(PLUGIN_TEXT(PLUGIN_NAME));
  }

  // Answers "plugin/..." with a rule naming this plug-in and declines the rest.
  [[maybe_unused]] Sass_Import_Record** call_importer(const char* path, Sass_Import_Handler*, Sass_Compilation*)
  {
    if (std::strncmp(path, "plugin/", 7) != 0) return nullptr;
    const std::string source = std::string(".") + PLUGIN_TEXT(PLUGIN_NAME) + " { from: " + path + "; }";
    Sass_Import_Record** records = new_import_entry_array(1);
    records[0] = new_import_entry(path, nullptr, heap_copy_of_string(source.c_str()), nullptr);
    return records;
  }

  [[maybe_unused]] Sass_Import_Record** call_header(const char*, Sass_Import_Handler*, Sass_Compilation*)
  {
    const std::string source = std::string(".") + PLUGIN_TEXT(PLUGIN_NAME) + "-header { x: y; }";
    Sass_Import_Record** records = new_import_entry_array(1);
    records[0] = new_import_entry("header", nullptr, heap_copy_of_string(source.c_str()), nullptr);
    return records;
  }

}

#ifdef PLUGIN_VERSION
PLUGIN_EXPORT const char* velmora_get_version()
{
  const char* version = PLUGIN_TEXT(PLUGIN_VERSION);
  return std::strcmp(version, "null") == 0 ? nullptr : version;
}
#endif

#ifdef PLUGIN_FUNCTION
PLUGIN_EXPORT Sass_Host_Function** velmora_load_functions()
{
  Sass_Host_Function** functions = new_host_function_array(1);
  functions[0] = new_host_function(PLUGIN_TEXT(PLUGIN_FUNCTION) "()", call_function, nullptr);
  return functions;
}
#endif

#if defined(PLUGIN_IMPORTER) || defined(PLUGIN_EMPTY)
PLUGIN_EXPORT Sass_Import_Handler** velmora_load_importers()
{
#ifdef PLUGIN_EMPTY
  return new_import_handler_array(0);
#else
  Sass_Import_Handler** importers = new_import_handler_array(1);
  importers[0] = new_import_handler(call_importer, 0, nullptr);
  return importers;
#endif
}
#endif

#ifdef PLUGIN_HEADER
PLUGIN_EXPORT Sass_Import_Handler** velmora_load_headers()
{
  Sass_Import_Handler** headers = new_import_handler_array(1);
  headers[0] = new_import_handler(call_header, 0, nullptr);
  return headers;
}
#endif
