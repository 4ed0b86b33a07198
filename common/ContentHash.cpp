#include "common/ContentHash.h"
#include "common/ContentHashUpdate.h"

#include <cstdio>

namespace {

// The update for this processor: the AVX2 build of it where the processor has AVX2 (several times
// faster on data just inflated); every build gives the same hashes.
HashUpdate* ChosenUpdate() {
#ifdef VT_HASH_AVX2
    if (__builtin_cpu_supports("avx2"))
        return &UpdateHashAvx2;
#endif
    return [](XXH3_state_t* state, const void* data, std::size_t size) {
        XXH3_128bits_update(state, data, size);
    };
}

} // namespace

struct CContentHash::State {
    XXH3_state_t* state = XXH3_createState();
    ~State() { XXH3_freeState(state); }
};

CContentHash::CContentHash() : m_state(std::make_unique<State>()) {
    XXH3_128bits_reset(m_state->state);
}

CContentHash::~CContentHash() = default;

void CContentHash::Update(const void* data, std::size_t size) {
    static HashUpdate* const update = ChosenUpdate();
    update(m_state->state, data, size);
}

std::string CContentHash::Hex() const {
    const XXH128_hash_t h = XXH3_128bits_digest(m_state->state);
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(h.high64),
                  static_cast<unsigned long long>(h.low64));
    return text;
}

std::string CContentHash::Of(const std::string& data) {
    CContentHash hash;
    hash.Update(data.data(), data.size());
    return hash.Hex();
}
