#ifndef VELMORA_H
#define VELMORA_H

/* The flat interface of the velmora stylesheet compiler. */

#include "velmora/base.h"
#include "velmora/values.h"
#include "velmora/functions.h"
#include "velmora/context.h"

#endif
