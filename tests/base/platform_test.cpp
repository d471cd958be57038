/*
 * Exercises the platform layer against the real operating system: files and FIFOs in a
 * Temp_Directory, device files, a shared library, descriptor 2 and reserved memory. Most failures
 * are expected as plain return values, such as a null pointer, an empty list or a status, while
 * out_of_memory ends the process and is therefore run in a child. Buffers from read_file belong to
 * the caller and are released with std::free.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/platform.hpp"
#include "test_support.hpp"

namespace Sass {
  namespace {

    using velmora_test::Stderr_Capture;
    using velmora_test::Temp_Directory;

    TEST(Platform, ReadFileTakesOnlyRegularFiles)
    {
      Temp_Directory root;
      // The explicit length of 6 keeps the NUL in the middle; built from the literal alone, the
      // string would end after "a {".
      std::string content("a {\0b}", 6);
      std::string file = root.file("f.scss", content);
      std::string empty = root.file("empty.scss");
      ASSERT_EQ(::mkfifo((root.path + "/pipe").c_str(), 0600), 0);

      size_t length = 99;
      char* data = Platform::read_file(file, &length);
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(std::string(data, length), content);
      EXPECT_EQ(data[length], '\0');
      // Two NUL bytes must follow the content, so the buffer is at least length + 2 bytes long.
      EXPECT_EQ(data[length + 1], '\0');
      std::free(data);

      data = Platform::read_file(empty, &length);
      // An empty file yields a buffer and length 0, which keeps it distinct from the null pointer
      // of a failed read.
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(length, 0u);
      std::free(data);

      // A directory opens on POSIX and a FIFO without a writer would block:
      // neither may be read.
      for (const std::string& path : { root.path, root.path + "/pipe", std::string("/dev/zero"),
                                        root.path + "/missing" }) {
        EXPECT_EQ(Platform::read_file(path, &length), nullptr) << path;
      }
    }

    TEST(Platform, DirectoryEntriesInByteOrder)
    {
      Temp_Directory root;
      for (const char* name : { "b.dll", "B.DLL", "a.dll", "_x" }) root.file(name);
      // Order goes by byte value, not by locale: 'B' is 0x42, '_' 0x5F and 'a' 0x61.
      std::vector<std::string> expected = { "B.DLL", "_x", "a.dll", "b.dll" };
      EXPECT_EQ(Platform::directory_entries(root.path), expected);
      EXPECT_TRUE(Platform::directory_entries(root.path + "/missing").empty());
    }

    TEST(Platform, LibraryLoading)
    {
      std::string error;
      EXPECT_EQ(Platform::load_library("/nonexistent/plugin.dll", &error), nullptr);
      EXPECT_FALSE(error.empty());

      void* library = Platform::load_library("libm.so.6", &error);
      ASSERT_NE(library, nullptr) << error;
      EXPECT_NE(Platform::library_symbol(library, "cos"), nullptr);
      EXPECT_EQ(Platform::library_symbol(library, "velmora_get_version"), nullptr);
      Platform::close_library(library);
    }

    TEST(Platform, ErrorStreamAndOutOfMemory)
    {
      Stderr_Capture capture;
      Platform::write_error_stream("one\n");
      Platform::write_error_stream("two\n");
      // Reading the text first puts the saved descriptor 2 back, so both writes have to come
      // before this call.
      EXPECT_EQ(capture.text(), "one\ntwo\n");

      EXPECT_EXIT(Platform::out_of_memory(), ::testing::ExitedWithCode(1), "Out of memory\\.");
    }

    TEST(Platform, FileStatus)
    {
      Temp_Directory root;
      std::string file = root.file("f");
      EXPECT_EQ(Platform::file_status(file), Platform::File_Status::regular);
      EXPECT_EQ(Platform::file_status(root.path), Platform::File_Status::not_regular);
      EXPECT_EQ(Platform::file_status(root.path + "/none"), Platform::File_Status::missing);
      EXPECT_EQ(Platform::file_status(std::string(5000, 'x')), Platform::File_Status::name_too_long);
    }


    TEST(Platform, ReservedPagesAreAlignedAndMapZeroedAndWritable)
    {
      // The reservation is 16 MiB and must be aligned to its own size. The mapped length, 12,388
      // bytes, is deliberately no multiple of 4096, so the last byte lies in a partly used page.
      const size_t reserved = size_t(1) << 24;
      const size_t bytes = 3 * 4096 + 100;
      unsigned char* base = static_cast<unsigned char*>(Platform::reserve_pages(reserved));
      ASSERT_NE(base, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % reserved, 0u);
      // Mapped at once and mapped on first touch alike.
      for (bool whole : { true, false }) {
        SCOPED_TRACE(whole ? "whole" : "on touch");
        // The second round starts 8 MiB further on, so it sees pages that the first round has not
        // mapped or written.
        unsigned char* pages = base + (whole ? 0 : reserved / 2);
        ASSERT_TRUE(Platform::map_reserved_pages(pages, bytes, whole));
        for (size_t i = 0; i < bytes; i += 97) EXPECT_EQ(pages[i], 0u) << i;
        pages[0] = 1;
        pages[bytes - 1] = 2;
        EXPECT_EQ(pages[0] + pages[bytes - 1], 3);
      }
    }
  }
}
