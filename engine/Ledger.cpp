/*
 * Turns ledgers into one-line text records and back, checks those records, and indexes the layers
 * they describe by file. WriteText and Parse are the two halves of one format, so a change to
 * either needs its match in the other. Parse gives up the whole ledger at the first line it
 * refuses; FirstFault is a separate check on records that parsed, and Parse does not run it.
 * LoadLedgers parses the ledger of each mod folder that has one and sorts the results by `order`.
 * CLayerIndex depends on that sequence, because it stacks layers in the order it is given them.
 */
#include "engine/Ledger.h"

#include "common/Paths.h"
#include "common/ProgramFiles.h"
#include "common/Records.h"
#include "engine/EngineSupport.h"
#include "platform/Names.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace {

constexpr const char* kHeader = "Varlock Tessel ledger 1";

// Exactly 32 lowercase hex digits: uppercase and empty text are refused.
bool IsHash(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

constexpr std::string_view kStampField = "stamp=";

// ParseStamp reads the numbers in this same order: device 5, file 77, size 1200 and change time
// 9000 give "stamp=5,77,1200,9000".
std::string StampField(const plat::FileStamp& s) {
    return std::string(kStampField) + std::to_string(s.file.device) + ',' +
           std::to_string(s.file.number) + ',' + std::to_string(s.size) + ',' +
           std::to_string(s.changed);
}

// A decimal number that is the whole text.
template <typename Number> bool ParseWhole(std::string_view text, Number& n) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars reports overflow in `ec` but stops quietly at the first character that is no
    // digit; the `end` test refuses such a rest, so "12" passes and "12x" does not.
    return ec == std::errc() && !text.empty() && end == text.data() + text.size();
}

bool ParseStamp(std::string_view text, plat::FileStamp& s) {
    std::vector<std::string_view> parts;
    for (std::size_t comma; (comma = text.find(',')) != std::string_view::npos;) {
        parts.push_back(text.substr(0, comma));
        text.remove_prefix(comma + 1);
    }
    // What follows the last comma is the final part. An empty text also gives one part, which the
    // count below refuses.
    parts.push_back(text);
    // A stamp without the file's device (three parts) is read but vouches for nothing: its
    // file number alone may name another file on another file system.
    const bool device = parts.size() == 4;
    if (parts.size() != 3 && !device)
        return false;
    // Filled aside, so that `s` stays untouched when a number fails to parse.
    plat::FileStamp read;
    const std::size_t at = device ? 1 : 0;
    if ((device && !ParseWhole(parts[0], read.file.device)) ||
        !ParseWhole(parts[at], read.file.number) || !ParseWhole(parts[at + 1], read.size) ||
        !ParseWhole(parts[at + 2], read.changed))
        return false;
    s = device ? read : plat::FileStamp();
    return true;
}

// Takes the stamp off `f` first, so that the field counts below are exact: 4 for "new", 6 for
// "original". On false `e` may be half filled, and Parse drops it.
bool ParseEntry(std::vector<std::string>& f, CLedgerEntry& e, plat::FileStamp& stamp) {
    // kind, path, hash, then "new" or "original", location, hash; a placed file's stamp last.
    if (f.size() > 4 && f.back().rfind(kStampField, 0) == 0) {
        if (!ParseStamp(std::string_view(f.back()).substr(kStampField.size()), stamp))
            return false;
        f.pop_back();
    }
    if (f.size() < 4 || f[1].empty())
        return false;
    if (f[0] == "place")
        e.kind = CLedgerEntry::Kind::Place;
    else if (f[0] == "hide")
        e.kind = CLedgerEntry::Kind::Hide;
    else
        return false;
    // The engine acts on these paths below the game folder: each must lie there, and the file a
    // layer lies on is never one of the program's own.
    e.path = NativePath(f[1]);
    if (!plat::IsPlainRelativePath(e.path) || IsProgramPath(SplitPath(e.path)))
        return false;
    // WriteText puts "-" for an empty hash. A place entry needs a real hash, so "-" passes only
    // for a hide entry.
    e.hash = f[2] == "-" ? std::string() : f[2];
    if (e.kind == CLedgerEntry::Kind::Place && !IsHash(e.hash))
        return false;
    if (f[3] == "new")
        return f.size() == 4;
    // The size is tested before `f[5]` is touched, as a shorter line has no such field.
    if (f[3] != "original" || f.size() != 6 || !IsHash(f[5]))
        return false;
    e.baseExists = true;
    e.baseLocation = NativePath(f[4]);
    if (!plat::IsPlainRelativePath(e.baseLocation))
        return false;
    e.baseHash = f[5];
    return true;
}

} // namespace

// The index is the file's whole name there: entry 3 has its bytes at "kept" and then "3" in the
// mod folder. The order of `entries` must therefore not change while such files exist.
std::string CLedger::KeptPath(std::size_t index) const {
    return Joined(Joined(folder, "kept"), std::to_string(index));
}

std::string CLedger::TrashPath(std::size_t index) const {
    return Joined(Joined(folder, "trash"), std::to_string(index));
}

const plat::FileStamp& CLedger::StampAt(std::size_t index) const {
    // Static because the function returns a reference. `stamps` may be shorter than `entries`:
    // Parse fills it only up to the last entry that has a stamp.
    static const plat::FileStamp kUnknown;
    return index < stamps.size() ? stamps[index] : kUnknown;
}

bool CLedger::StampVouches(std::size_t index, const plat::FileStamp& now) const {
    const plat::FileStamp& placed = StampAt(index);
    // The comparison is strict: a change time of 499 against a ledger written at 500 vouches, 500
    // against 500 does not. `written` is 0 until the ledger is read from disk, so until then a
    // stamp with a positive time vouches for nothing.
    return placed.Known() && placed == now && placed.changed < written;
}

std::string CLedger::Text() const {
    std::string text;
    WriteText([&](std::string_view piece) {
        text += piece;
        return true;
    });
    return text;
}

bool CLedger::WriteText(const std::function<bool(std::string_view)>& write) const {
    constexpr std::size_t kPiece = 64 * 1024;
    std::string text = std::string(kHeader) + "\r\n";
    AppendFields(text, {"name", name});
    text += "\r\n";
    AppendFields(text, {"order", std::to_string(order)});
    text += "\r\n";
    for (const auto& key : keys) {
        AppendFields(text, {"key", key});
        text += "\r\n";
    }
    for (const auto& folder : folders) {
        AppendFields(text, {"mkdir", PortablePath(folder)});
        text += "\r\n";
    }
    std::string path;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CLedgerEntry& e = entries[i];
        // Tested only between entries, so no record is split and a piece can run somewhat past the
        // limit. The header, keys and folders all go into the first piece. The last write has text
        // in it, since each clear is followed by an entry.
        if (text.size() >= kPiece) {
            if (!write(text))
                return false;
            text.clear();
        }
        path = PortablePath(e.path);
        AppendFields(text, {e.kind == CLedgerEntry::Kind::Place ? "place" : "hide", path,
                            e.hash.empty() ? std::string_view("-") : std::string_view(e.hash)});
        if (e.baseExists) {
            path = PortablePath(e.baseLocation);
            text += '\t';
            AppendFields(text, {"original", path, e.baseHash});
        } else {
            text += "\tnew";
        }
        // Goes last on the line, the only field where ParseEntry looks for a stamp.
        if (const plat::FileStamp& stamp = StampAt(i); stamp.Known()) {
            text += '\t';
            text += StampField(stamp);
        }
        text += "\r\n";
    }
    return write(text);
}

// The name and order records are required; keys, folders and entries may be absent. A repeated
// name or order replaces the earlier value.
std::optional<CLedger> CLedger::Parse(const std::string& text) {
    plat::TextFile file;
    file.OpenText(text);
    std::string line;
    if (!file.ReadLine(line) || line != kHeader)
        return std::nullopt;
    CLedger ledger;
    bool named = false;
    bool ordered = false;
    while (file.ReadLine(line)) {
        if (line.empty())
            continue;
        auto f = SplitFields(line);
        if (f[0] == "name" && f.size() == 2 && !f[1].empty()) {
            ledger.name = f[1];
            named = true;
        } else if (f[0] == "order" && f.size() == 2) {
            if (!ParseWhole(f[1], ledger.order))
                return std::nullopt;
            ordered = true;
        } else if (f[0] == "key" && f.size() == 2) {
            ledger.keys.push_back(f[1]);
        } else if (f[0] == "mkdir" && f.size() == 2) {
            // An uninstall removes it: it lies below the game folder and is none of the
            // program's own.
            std::string folder = NativePath(f[1]);
            if (!plat::IsPlainRelativePath(folder) || IsProgramPath(SplitPath(folder)))
                return std::nullopt;
            ledger.folders.push_back(std::move(folder));
        } else {
            // Whatever matched no record above comes here, even a name line with an empty name;
            // ParseEntry refuses it unless its kind is "place" or "hide".
            CLedgerEntry entry;
            plat::FileStamp stamp;
            if (!ParseEntry(f, entry, stamp))
                return std::nullopt;
            if (stamp.Known()) {
                // The entry is not pushed yet, so `entries.size()` is its index. The resize fills
                // the gap left by entries without a stamp: if entry 2 is the first with one,
                // `stamps` grows to 2, then to 3.
                ledger.stamps.resize(ledger.entries.size());
                ledger.stamps.push_back(stamp);
            }
            ledger.entries.push_back(std::move(entry));
        }
    }
    if (!named || !ordered)
        return std::nullopt;
    return ledger;
}

// For a file of n parts, a place of n parts must be the ".BAK" beside it, and one of n + 1 parts
// must have the backup folder just before the file's name. The loop compares the n - 1 parent
// folders that both forms share.
bool IsBackupPlaceOf(const std::string& location, const std::string& path) {
    const auto at = SplitPath(location);
    const auto of = SplitPath(path);
    if (of.empty() || at.size() < of.size() || at.size() > of.size() + 1)
        return false;
    for (std::size_t i = 0; i + 1 < of.size(); ++i)
        if (!plat::EqualNoCase(at[i], of[i]))
            return false;
    if (at.size() == of.size())
        return plat::EqualNoCase(at.back(), of.back() + kBakSuffix);
    return plat::EqualNoCase(at[of.size() - 1], kBackupFolderName) &&
           plat::EqualNoCase(at.back(), of.back());
}

std::optional<CLedger::Fault> CLedger::FirstFault() const {
    // Paths as recorded: two spellings that differ in letter case are two files where the file
    // system tells them apart (see CLayerIndex), each with its own backup place.
    std::set<std::string> paths;
    std::set<std::string> places;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CLedgerEntry& e = entries[i];
        // `insert` reports false for a value already in the set, so the later of two clashing
        // entries is the one named.
        if (!paths.insert(e.path).second || (e.baseExists && !places.insert(e.baseLocation).second))
            return Fault{Fault::Kind::SamePath, i};
        if (e.baseExists && !IsBackupPlaceOf(e.baseLocation, e.path))
            return Fault{Fault::Kind::NotABackupPlace, i};
    }
    return std::nullopt;
}

std::vector<CLedger> LoadLedgers(const plat::ConfinedFolder& root, const std::string& modsFolder,
                                 std::vector<std::string>* unreadable) {
    std::vector<CLedger> ledgers;
    for (const auto& entry : root.Find(modsFolder, "*")) {
        if (!entry.isFolder)
            continue;
        const std::string folder = Joined(modsFolder, entry.name);
        const std::string path = Joined(folder, CLedger::kFileName);
        if (root.KindOf(path) == plat::ConfinedFolder::Kind::Missing)
            continue;
        const auto text = root.Read(path);
        auto ledger = text ? CLedger::Parse(*text) : std::nullopt;
        if (!ledger) {
            // A failed read is listed with the system's reason, a text that Parse refused with its
            // path alone.
            if (unreadable)
                unreadable->push_back(text ? path
                                           : path + " (" + plat::ErrorText(root.LastError()) + ")");
            continue;
        }
        ledger->folder = root.Relative(folder).value_or(folder);
        ledger->written = root.StampOf(path).changed;
        ledgers.push_back(std::move(*ledger));
    }
    // Stable, so ledgers of equal `order` stay in the sequence of the folder listing.
    std::stable_sort(ledgers.begin(), ledgers.end(),
                     [](const CLedger& a, const CLedger& b) { return a.order < b.order; });
    return ledgers;
}

// Stores positions, not pointers: a Ref fits only the vector given here, with its ledgers and
// entries in the same order.
CLayerIndex::CLayerIndex(const std::vector<CLedger>& ledgers) {
    for (std::size_t l = 0; l < ledgers.size(); ++l)
        for (std::size_t e = 0; e < ledgers[l].entries.size(); ++e)
            m_layers[ledgers[l].entries[e].path].push_back({l, e});
}

// The reference points into the index, `m_none` included, so it must not outlive the index.
const std::vector<CLayerIndex::Ref>& CLayerIndex::Layers(const std::string& path) const {
    const auto it = m_layers.find(path);
    return it == m_layers.end() ? m_none : it->second;
}
