// A package opened from memory: its directory compared with libzip's reading of it, its
// description and banner read, and every entry extracted into a scratch folder through a
// confined handle, as installs do, by index and by name.
#include "FuzzSupport.h"

#include "mods/Banner.h"
#include "mods/Mod.h"
#include "mods/Zip.h"
#include "mods/ZipDirectory.h"
#include "platform/ConfinedFolder.h"
#include "platform/Files.h"

#include <zip.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

struct Entry {
    std::string name;
    std::uint64_t size = 0;
};

// The stored names and sizes as the program's own directory reader gives them.
std::vector<Entry> ListEntries(const std::string& bytes) {
    std::vector<Entry> entries;
    const auto directory = ReadZipDirectory(
        [&](std::uint64_t offset, void* data, std::size_t size) -> std::int64_t {
            if (offset >= bytes.size())
                return 0;
            const std::size_t n = std::min<std::size_t>(size, bytes.size() - offset);
            std::copy_n(bytes.data() + offset, n, static_cast<char*>(data));
            return static_cast<std::int64_t>(n);
        },
        bytes.size());
    if (directory)
        for (const auto& e : directory->entries)
            entries.push_back({std::string(directory->Name(e)), e.size});
    return entries;
}

// The same as libzip reads them; nullopt when libzip does not open the archive.
std::optional<std::vector<Entry>> LibraryEntries(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return std::nullopt;
    }
    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        entries.push_back(
            {name ? name : "<no name>", (st.valid & ZIP_STAT_SIZE) ? st.size : UINT64_MAX});
    }
    zip_discard(archive);
    return entries;
}

using Tree = std::map<std::string, std::string>;

// What changed between two snapshots: every path added, removed or with other content.
std::vector<std::string> Changes(const Tree& before, const Tree& after) {
    std::vector<std::string> changed;
    for (const auto& [path, content] : after) {
        const auto it = before.find(path);
        if (it == before.end() || it->second != content)
            changed.push_back(path);
    }
    for (const auto& [path, content] : before)
        if (!after.count(path))
            changed.push_back(path);
    return changed;
}

// After an extraction into `folder` (below `base`): nothing else below `base` changed, no
// temporary file is left, a failed entry changed nothing, and a placed one is one new plain
// file directly in the folder, of `size` bytes. The path placed, if any.
std::string CheckExtraction(const std::string& base, const std::string& folder, const Tree& before,
                            bool ok, std::uint64_t size, const std::string& what) {
    const Tree after = Snapshot(base);
    const auto changed = Changes(before, after);
    for (const auto& [path, content] : after)
        FUZZ_CHECK(path.find(plat::kTempPrefix) == std::string::npos,
                   what + " left the temporary file " + Shown(path));
    if (!ok) {
        FUZZ_CHECK(changed.empty(), what + " failed but changed " + Shown(changed.front()));
        return {};
    }
    FUZZ_CHECK(changed.size() == 1, what + " changed " + std::to_string(changed.size()) + " paths");
    const std::string& path = changed.front();
    std::vector<std::string> parts;
    FUZZ_CHECK(!before.count(path) && LiesBelow(base, base + "/" + path, &parts) &&
                   parts.size() == 2 && base + "/" + parts[0] == folder,
               what + " wrote " + Shown(path));
    const std::string& content = after.at(path);
    FUZZ_CHECK(content != "<folder>" && content.rfind("<link:", 0) != 0,
               what + " made " + Shown(content));
    FUZZ_CHECK(content.size() == size, what + " wrote " + std::to_string(content.size()) +
                                           " bytes of " + std::to_string(size));
    return base + "/" + path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Made once per process (libFuzzer's entry point keeps it): "confined" takes the extracted
    // files and is emptied for every input; "sentinel" beside it must never change.
    static const ScratchFolder scratch("archive");
    const std::string& base = scratch.Path();
    const std::string confined = base + "/confined";
    static const bool made = [&] {
        MakeFolders(confined);
        MakeFolders(base + "/sentinel/inner");
        WriteWholeFile(base + "/sentinel/inner/keep.txt", "sentinel");
        return true;
    }();
    (void)made;
    RemoveContents(confined);

    const std::string bytes = InputText(data, size);
    CZip archive;
    if (!archive.OpenMemory(bytes))
        return 0;
    const auto entries = ListEntries(bytes);
    FUZZ_CHECK(entries.size() == archive.GetMemberCount(), "another number of entries");
    // Where libzip reads the same number of entries, both read the same directory. (An archive
    // with a second end record whose directory can be read is refused; libzip may still read
    // one the program cannot. Entries go to libzip only as an archive of their own, made from
    // the program's directory.)
    if (const auto library = LibraryEntries(bytes); library && library->size() == entries.size()) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string& name = entries[i].name;
            FUZZ_CHECK(library->at(i).name == name, "libzip names entry " + std::to_string(i) +
                                                        " \"" + Shown(library->at(i).name) +
                                                        "\", the program \"" + Shown(name) + "\"");
            FUZZ_CHECK(library->at(i).size == entries[i].size,
                       "libzip gives entry " + std::to_string(i) + " another size");
        }
    }

    std::string description;
    if (archive.ReadEntry(CMod::kDescriptionEntry, description, CMod::kMaxDescriptionBytes)) {
        FUZZ_CHECK(description.size() <= CMod::kMaxDescriptionBytes, "mod.ini past its limit");
        CMod mod;
        mod.ReadDescriptionText(description);
    }
    std::string banner;
    if (archive.ReadEntry(CMod::kBannerEntry, banner, CMod::kMaxBannerBytes))
        CBanner::FromBytes(std::move(banner));

    plat::ConfinedFolder root;
    FUZZ_CHECK(root.Open(confined), "cannot open " + confined);
    // Extracts an entry as an install places it: written under a name of its own through the
    // confined handle, and committed only when the extraction succeeded.
    auto place = [&](const std::string& target,
                     const std::function<bool(plat::FileWriter&)>& extract) {
        auto writer = root.NewFile(target);
        return writer && extract(*writer) &&
               writer->Commit(/*replace=*/false, /*sync=*/false) == plat::FsResult::Ok;
    };
    for (std::uint64_t i = 0; i < entries.size(); ++i) {
        const std::string shown = "\"" + Shown(entries[i].name) + "\"";
        Tree before = Snapshot(base);
        std::string target = confined + "/entry" + std::to_string(i);
        bool ok = place(target, [&](plat::FileWriter& w) { return archive.ExtractAt(i, w); });
        std::string written =
            CheckExtraction(base, confined, before, ok, entries[i].size, "extraction of " + shown);
        FUZZ_CHECK(!ok || written == target, "extraction wrote " + Shown(written));
        // An install plan refuses what Check finds; the extraction never writes such an entry.
        FUZZ_CHECK(!ok || archive.Check(i) == ZipEntryProblem::None,
                   "extracted " + shown + " which Check refuses");

        // Found by name: the first entry that matches it without regard to case, perhaps an
        // earlier one.
        if (entries[i].name.empty())
            continue;
        const auto found = archive.IndexOf(entries[i].name);
        FUZZ_CHECK(found && *found <= i, "the lookup of " + shown + " misses it");
        before = Snapshot(base);
        target = confined + "/named" + std::to_string(i);
        ok =
            place(target, [&](plat::FileWriter& w) { return archive.Extract(entries[i].name, w); });
        written = CheckExtraction(base, confined, before, ok, entries[*found].size,
                                  "extraction by name of " + shown);
        FUZZ_CHECK(!ok || written == target, "extraction by name wrote " + Shown(written));
    }
    return 0;
}
