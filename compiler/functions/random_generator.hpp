#ifndef VELMORA_FUNCTIONS_RANDOM_GENERATOR_HPP
#define VELMORA_FUNCTIONS_RANDOM_GENERATOR_HPP

#include <cstdint>

namespace Sass {

  // The one generator that random() and unique-id() share across every
  // compile of the process, on any thread: a draw is serialised by a lock of
  // its own. Seeded once at load; nothing can set or reset the seed.

  // A uniform real in [lower, upper), never upper itself for a finite range.
  double draw_random_real(double lower, double upper);
  // The same from two given 32-bit outputs of the generator.
  double random_real_from(uint32_t low, uint32_t high, double lower, double upper);

  // The whole part of a real as an unsigned 32-bit integer: a NaN or a
  // negative value gives 0, a value of 2^32 or more gives 4294967295.
  uint32_t saturated_uint32(double value);

}

#endif
