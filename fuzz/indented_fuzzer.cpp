/*
 * Feeds each fuzzer input to compile_input as indented-syntax source.
 */
#include "compile_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return compile_input(data, size, true);
}
