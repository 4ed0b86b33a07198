// Content hashes of files: XXH3 with 128 bits, computed while the data streams past.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

class CContentHash {
public:
    CContentHash();
    ~CContentHash();
    CContentHash(const CContentHash&) = delete;
    CContentHash& operator=(const CContentHash&) = delete;

    void Update(const void* data, std::size_t size);
    // The hash of everything passed so far, as 32 lower-case hex digits.
    std::string Hex() const;

    // The hash of a text in one call.
    static std::string Of(const std::string& data);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
