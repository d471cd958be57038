#ifndef VELMORA_PLATFORM_PLATFORM_HPP
#define VELMORA_PLATFORM_PLATFORM_HPP

// The only place that talks to the operating system: working directory,
// file tests and whole-file reads (and, later, the dynamic loader).

#endif
