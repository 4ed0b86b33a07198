// The "General" section of mod.ini: the profile lookup and the description it gives a mod record.
#include "FuzzSupport.h"

#include "mods/Mod.h"
#include "platform/Text.h"

#include <cmath>

namespace {

constexpr const char* kMark = "\xEF\xBB\xBF";

void CheckValue(const std::string& value, const char* what) {
    FUZZ_CHECK(value.find('\n') == std::string::npos, std::string(what) + ": " + Shown(value));
    FUZZ_CHECK(value.size() <= 4095, std::string(what) + " longer than the limit");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = InputText(data, size);

    CMod mod;
    mod.ReadDescriptionText(text);
    CheckValue(mod.m_strName, "name");
    CheckValue(mod.m_strDescription, "description");
    FUZZ_CHECK(mod.m_bValid == !mod.m_strName.empty(), "valid without a name, or not with one");
    FUZZ_CHECK(std::isfinite(mod.m_dVersionRequired) && mod.m_dVersionRequired >= 0,
               "required version " + std::to_string(mod.m_dVersionRequired));

    // A byte-order mark in front of the text changes nothing.
    if (text.rfind(kMark, 0) != 0) {
        CMod marked;
        marked.ReadDescriptionText(kMark + text);
        FUZZ_CHECK(marked.m_strName == mod.m_strName &&
                       marked.m_strDescription == mod.m_strDescription &&
                       marked.m_dVersionRequired == mod.m_dVersionRequired,
                   "a byte-order mark changed the description");
    }

    // A shorter limit cuts the same value.
    const std::string full = plat::GetProfileStringFromText(text, "General", "Description");
    const std::string cut = plat::GetProfileStringFromText(text, "general", "DESCRIPTION", 7);
    FUZZ_CHECK(cut == full.substr(0, 7), Shown(cut) + " is not the start of " + Shown(full));
    return 0;
}
