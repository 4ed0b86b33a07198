// XXH3, compiled into each file that includes this, and the hash's update built for AVX2
// (ContentHashAvx2.cpp, only where the build targets x86-64). Every build of XXH3 gives the same
// hashes from the same state, so one state may pass between them.
#pragma once

#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

#include <cstddef>

using HashUpdate = void(XXH3_state_t* state, const void* data, std::size_t size);

#ifdef VT_HASH_AVX2
HashUpdate UpdateHashAvx2;
#endif
