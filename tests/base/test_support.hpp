#ifndef VELMORA_TESTS_BASE_TEST_SUPPORT_HPP
#define VELMORA_TESTS_BASE_TEST_SUPPORT_HPP

// Helpers for tests that watch the standard error stream, change the working
// directory or switch the process locale.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora_test {

  // Everything written to file descriptor 2 while it lives.
  class Stderr_Capture {
  public:
    Stderr_Capture()
    {
      std::fflush(stderr);
      file = std::tmpfile();
      saved = ::dup(2);
      ::dup2(::fileno(file), 2);
    }
    ~Stderr_Capture() { restore(); }

    std::string text()
    {
      restore();
      std::string out;
      std::rewind(file);
      char buffer[4096];
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, got);
      return out;
    }

  private:
    void restore()
    {
      if (saved < 0) return;
      std::fflush(stderr);
      ::dup2(saved, 2);
      ::close(saved);
      saved = -1;
    }

    std::FILE* file;
    int saved;
  };

  // A fresh directory under /tmp, removed with what the test left in it.
  class Temp_Directory {
  public:
    Temp_Directory()
    {
      char name[] = "/tmp/velmora-test-XXXXXX";
      path = ::mkdtemp(name);
    }
    ~Temp_Directory()
    {
      std::string command = "rm -rf '" + path + "'";
      if (std::system(command.c_str()) != 0) std::perror("rm");
    }
    std::string file(const std::string& name, const std::string& content = "") const
    {
      std::string full = path + "/" + name;
      std::FILE* f = std::fopen(full.c_str(), "wb");
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
      return full;
    }

    std::string path;
  };

  // Runs the test inside `directory` and comes back afterwards.
  class Working_Directory {
  public:
    explicit Working_Directory(const std::string& directory)
    {
      char* cwd = ::getcwd(nullptr, 0);
      saved = cwd ? cwd : "/";
      std::free(cwd);
      ok = ::chdir(directory.c_str()) == 0;
    }
    ~Working_Directory()
    {
      if (::chdir(saved.c_str()) != 0) std::perror("chdir");
    }

    bool ok;

  private:
    std::string saved;
  };

  // Switches LC_ALL to a locale whose decimal point is a comma: an installed
  // one, or else one compiled with localedef for this process (found through
  // LOCPATH). `available` says whether either worked.
  class Comma_Locale {
  public:
    Comma_Locale()
    {
      const char* current = std::setlocale(LC_ALL, nullptr);
      saved = current ? current : "C";
      if (try_names() || (compiled_locale_directory() && try_names())) {
        available = true;
        return;
      }
      std::setlocale(LC_ALL, saved.c_str());
    }
    ~Comma_Locale() { std::setlocale(LC_ALL, saved.c_str()); }

    bool available = false;

  private:
    static bool try_names()
    {
      for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8" }) {
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') return true;
      }
      return false;
    }

    static bool compiled_locale_directory()
    {
      static const bool compiled = [] {
        static char directory[] = "/tmp/velmora-locale-XXXXXX";
        if (::mkdtemp(directory) == nullptr) return false;
        std::atexit([] {
          std::string command = std::string("rm -rf '") + directory + "'";
          if (std::system(command.c_str()) != 0) std::perror("rm");
        });
        std::string command = std::string("localedef -i de_DE -f UTF-8 '") + directory
                              + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return false;
        return ::setenv("LOCPATH", directory, 1) == 0;
      }();
      return compiled;
    }

    std::string saved;
  };

}

#endif
