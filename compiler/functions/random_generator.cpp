#include "functions/random_generator.hpp"

#include <chrono>
#include <cmath>
#include <mutex>
#include <random>

namespace Sass {

  namespace {

    // The system's secure source may be missing or fail; a throw here would
    // end the host process while it loads the module.
    uint32_t load_seed()
    {
      try {
        std::random_device source;
        return source();
      }
      catch (...) {
        auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
        return static_cast<uint32_t>(now) ^ static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32);
      }
    }

    struct Random_Generator {
      std::mutex lock;
      std::mt19937 engine{ load_seed() };
    };

    // Never destroyed: a compile on a pool thread may still draw while the
    // process runs its static destructors.
    Random_Generator* const shared_generator = new Random_Generator();

  }

  double draw_random_real(double lower, double upper)
  {
    uint32_t low, high;
    {
      std::lock_guard<std::mutex> hold(shared_generator->lock);
      low = shared_generator->engine();
      high = shared_generator->engine();
    }
    return random_real_from(low, high, lower, upper);
  }

  double random_real_from(uint32_t low, uint32_t high, double lower, double upper)
  {
    double canonical = (low + high * 4294967296.0) / 18446744073709551616.0;
    // The sum rounds up to 2^64 for the top few outputs, and the scaled
    // value can round up to the upper bound.
    if (canonical >= 1) canonical = std::nextafter(1.0, 0.0);
    double value = canonical * (upper - lower) + lower;
    if (value >= upper && lower < upper) value = std::nextafter(upper, lower);
    return value;
  }

  uint32_t saturated_uint32(double value)
  {
    if (!(value >= 0)) return 0;
    if (value >= 4294967296.0) return 4294967295u;
    return static_cast<uint32_t>(value);
  }

}
