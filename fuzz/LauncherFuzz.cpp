// The readers of the launchers' records that the game locator reads: Valve's KeyValues text
// (Steam's libraryfolders.vdf), Lutris's game files and Heroic's game settings.
#include "FuzzSupport.h"

#include "config/KeyValues.h"
#include "config/LauncherRecords.h"

namespace {

// The entries as KeyValues text that reads back as the same entries.
std::string Written(const std::vector<CKeyValue>& entries) {
    const auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (const char c : text) {
            if (c == '"' || c == '\\')
                out.push_back('\\');
            out.push_back(c);
        }
        return out + "\"";
    };
    std::string out;
    for (const auto& entry : entries) {
        out += quoted(entry.key);
        out += entry.block ? " {\n" + Written(entry.children) + "}\n"
                           : " " + quoted(entry.value) + "\n";
    }
    return out;
}

bool Same(const std::vector<CKeyValue>& a, const std::vector<CKeyValue>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].block != b[i].block || a[i].value != b[i].value ||
            !Same(a[i].children, b[i].children))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = InputText(data, size);

    // What is read is written back and read again as the same entries; the library list holds
    // no empty path.
    if (const auto entries = ParseKeyValues(text)) {
        for (const auto& library : SteamLibraryFolders(*entries))
            FUZZ_CHECK(!library.empty(), "an empty library path");
        const std::string written = Written(*entries);
        const auto again = ParseKeyValues(written);
        FUZZ_CHECK(again.has_value(), "the entries written do not read back: " + Shown(written));
        FUZZ_CHECK(Same(*entries, *again), "the entries written read back as others");
        FUZZ_CHECK(SteamLibraryFolders(*again) == SteamLibraryFolders(*entries),
                   "the library list differs after a round trip");
    }

    // The launchers' readers never give an empty prefix, and read a file written with CR LF
    // line ends as the same file written with LF.
    for (const auto& prefix : ReadHeroicWinePrefixes(text))
        FUZZ_CHECK(!prefix.empty(), "an empty wine prefix");
    if (text.find('\r') == std::string::npos) {
        std::string crlf;
        for (const char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        const CLutrisGame lf = ReadLutrisGame(text);
        const CLutrisGame withCr = ReadLutrisGame(crlf);
        FUZZ_CHECK(lf.exe == withCr.exe && lf.prefix == withCr.prefix,
                   "CR LF line ends give another game: " + Shown(withCr.exe) + " " +
                       Shown(withCr.prefix));
    }
    return 0;
}
