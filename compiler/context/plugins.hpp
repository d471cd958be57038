#ifndef VELMORA_CONTEXT_PLUGINS_HPP
#define VELMORA_CONTEXT_PLUGINS_HPP

#include <string>
#include <vector>

#include "velmora/functions.h"

namespace Sass {

  // Host functions, importers and headers gathered from the plug-in libraries
  // of a context's plug-in directories. It owns every record it gathered; the
  // context's hook lists only borrow them.
  class Plugin_Loader {
  public:
    Plugin_Loader() = default;
    Plugin_Loader(const Plugin_Loader&) = delete;
    Plugin_Loader& operator=(const Plugin_Loader&) = delete;
    ~Plugin_Loader();

    // Loads every library named "*.dll" of a directory given with a trailing
    // '/', in byte order of the names; answers how many loaded, or -1 when
    // the directory lists no such name or cannot be listed.
    int load_directory(const std::string& directory);
    // A library that loads but is incompatible stays in the process and
    // does not count.
    bool load_library(const std::string& path);
    static bool is_compatible(const char* version);

    std::vector<Sass_Import_Handler*> headers;
    std::vector<Sass_Import_Handler*> importers;
    std::vector<Sass_Host_Function*> host_functions;
  };

}

#endif
