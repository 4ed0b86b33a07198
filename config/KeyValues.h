// Valve's KeyValues text, the format of Steam's own records (libraryfolders.vdf): a key, then a
// value or a block of further keys in braces. Keys and values are quoted (with \\ \" \n \t
// escapes) or bare; // starts a comment; a [$CONDITION] after an entry is passed over.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CKeyValue {
    std::string key;
    std::string value;               // a plain entry's value
    std::vector<CKeyValue> children; // a block's entries
    bool block = false;

    // The first entry of a block with this key, matched without regard to ASCII case.
    const CKeyValue* Find(std::string_view name) const;
};

// The entries at the top of the text; nullopt when it is not well formed (an unclosed quote or
// block, a key without a value, blocks nested deeper than a record ever needs).
std::optional<std::vector<CKeyValue>> ParseKeyValues(std::string_view text);

// The library folders that Steam's libraryfolders.vdf lists, in its order: both the current form
// ("libraryfolders" { "0" { "path" "..." } }) and the older one ("LibraryFolders" { "1" "..." }).
std::vector<std::string> SteamLibraryFolders(const std::vector<CKeyValue>& entries);
