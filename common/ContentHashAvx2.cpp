// The content hash's update, built for processors with AVX2 (see ContentHashUpdate.h).
#ifndef XXH_VECTOR
#define XXH_VECTOR XXH_AVX2
#endif
#include "common/ContentHashUpdate.h"

void UpdateHashAvx2(XXH3_state_t* state, const void* data, std::size_t size) {
    XXH3_128bits_update(state, data, size);
}
