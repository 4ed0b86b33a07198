// The sectioned text reader and the registry loader (instmods.ini).
#include "FuzzSupport.h"

#include "common/TextReader.h"
#include "config/LocalConfig.h"
#include "platform/Text.h"

#include <algorithm>

namespace {

void CheckTextReader(const std::string& text) {
    // Lines are the text between LFs, a CR before the LF dropped, the byte-order mark not part
    // of the first; reading again after a rewind gives the same lines.
    const std::string body = plat::WithoutByteOrderMark(text);
    CTextFile file;
    file.OpenText(text);
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadLine(line)) {
        FUZZ_CHECK(line.find('\n') == std::string::npos, "a line holds LF");
        lines.push_back(line);
    }
    const auto breaks = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
    FUZZ_CHECK(lines.size() == breaks + (body.empty() || body.back() == '\n' ? 0 : 1),
               std::to_string(lines.size()) + " lines for " + std::to_string(breaks) + " LFs");
    file.Rewind();
    for (const auto& expected : lines)
        FUZZ_CHECK(file.ReadLine(line) && line == expected, "another line after a rewind");

    // A header found is a whole line; the entries of its section are trimmed, not empty and no
    // header.
    for (const std::string header : {"[InstalledMods]", "[ExclusiveFiles]"}) {
        const bool found = FindSection(file, header);
        FUZZ_CHECK(found == (std::find(lines.begin(), lines.end(), header) != lines.end()),
                   "FindSection disagrees with the lines for " + header);
        for (const auto& entry : ReadListSection(file, header))
            FUZZ_CHECK(!entry.empty() && entry == Trim(entry) && !IsSectionHeader(entry),
                       "entry \"" + Shown(entry) + "\"");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = InputText(data, size);
    CheckTextReader(text);

    // Every entry the loader keeps can be written back, and the registry written from what was
    // read is read back whole and the same, whether or not the text was readable.
    std::string problem;
    const CLocalConfig::RegistryLists lists = CLocalConfig::ParseRegistry(text, problem);
    for (const auto* list : {&lists.mods, &lists.exclusiveFiles})
        for (const auto& entry : *list)
            FUZZ_CHECK(CLocalConfig::IsRegistrableName(entry),
                       "kept entry \"" + Shown(entry) + "\" cannot be written back");
    const std::string written = CLocalConfig::RegistryText(lists);
    std::string again;
    const CLocalConfig::RegistryLists reread = CLocalConfig::ParseRegistry(written, again);
    FUZZ_CHECK(again.empty(), "the registry written reads as unreadable: " + again);
    FUZZ_CHECK(reread.mods == lists.mods && reread.exclusiveFiles == lists.exclusiveFiles,
               "the registry written reads back other lists");
    return 0;
}
