// Allocation failures that the flat interface must report, not hide. The
// global allocation functions are replaced so that one allocation can fail.

#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "context/context.hpp"
#include "velmora.h"

namespace {

  // The size of the nothrow allocation to refuse once; 0 refuses nothing.
  size_t refused_nothrow_size = 0;

}

void* operator new(std::size_t size)
{
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  if (size == refused_nothrow_size) {
    refused_nothrow_size = 0;
    return nullptr;
  }
  return std::malloc(size ? size : 1);
}

void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace {

  // The status used to be reset to 0 before the run record was allocated,
  // so a failed allocation came back as a successful run without CSS.
  TEST(AllocationFailure, RunRecordThatCannotBeAllocatedIsReportedAsOutOfMemory)
  {
    Sass_Data_Compile_Context* data = new_data_compile_context(heap_copy_of_string("a{b:c}"));
    Sass_Compile_Context* context = data_compile_context_base(data);
    refused_nothrow_size = sizeof(Sass_Compilation);
    testing::internal::CaptureStderr();
    int32_t status = run_data_compilation(data);
    std::string diagnostics = testing::internal::GetCapturedStderr();
    refused_nothrow_size = 0;

    EXPECT_EQ(status, 2);
    EXPECT_EQ(diagnostics, "Error allocating memory for context\n");
    EXPECT_STREQ(compile_context_error_message(context), "std::bad_alloc");
    EXPECT_EQ(compile_context_output_text(context), nullptr);
    delete_data_compile_context(data);
  }

}
