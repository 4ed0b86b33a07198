/*
 * Builds the folders, files, archives and images the tests work on, and stands in for the user
 * with a view that records what it is shown. Trees are read into maps, so a test can compare the
 * game folder before and after an operation and put it back. The archive helpers write a zip, then
 * change its bytes in memory to make unusual ones. FakeUi answers from queues and flags the test
 * sets beforehand and logs to one event list, which its query methods filter afterwards. The last
 * helpers run engine operations and pass their outcomes to that view or back to the caller.
 */
#include "support/TestSupport.h"

#include "config/LocalConfig.h"
#include "engine/Installer.h"
#include "engine/Recovery.h"
#include "mods/Mod.h"
#include "presenter/Presenter.h"
#include "presenter/ViewMonitor.h"

#include <zip.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vt_test {

namespace {

// Paths are UTF-8 text in the program; the file-system library takes and gives them so, with '/'
// between the folders of a relative path on every system.
fs::path P(const std::string& path) {
    // Going through char8_t text makes the library take the bytes as UTF-8; a plain std::string
    // would be read in the system's narrow encoding, which on Windows need not be UTF-8.
    return fs::path(std::u8string(path.begin(), path.end()));
}

std::string Text(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// A ledger's file stamps differ from one run to the next (the file's number, its times); trees
// are compared without them. A ledger without them is as valid.
std::string WithoutStamps(std::string text) {
    // Erases from the tab to the end of the line, keeping the line break: "a\tstamp=12\r\nb"
    // becomes "a\r\nb". On a last line without a break the count is huge, and erase stops at the
    // end of the text.
    for (std::size_t at; (at = text.find("\tstamp=")) != std::string::npos;)
        text.erase(at, text.find_first_of("\r\n", at) - at);
    return text;
}

} // namespace

TempDir::TempDir() {
#ifdef _WIN32
    // create_directory returns false for a folder that is there already, so a leftover of an
    // earlier run is never taken over; the next attempt tries another name.
    for (unsigned attempt = 0; m_path.empty() && attempt < 1000; ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() /
            ("vt-test-" + std::to_string(std::rand()) + "-" + std::to_string(attempt));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            const std::u8string text = candidate.u8string();
            m_path.assign(text.begin(), text.end());
        }
    }
    if (m_path.empty())
        throw std::runtime_error("cannot make a temporary folder");
#else
    // mkdtemp writes the chosen name over the X's in place, so it needs a string it can change.
    std::string tmpl = (fs::temp_directory_path() / "vt-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make a temporary folder");
    m_path = tmpl;
#endif
}

// An empty value and no value differ on POSIX, where the first leaves the variable set to nothing.
// On Windows both remove it.
void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make everything writable again so that a test that removed permissions cleans up.
    for (auto it = fs::recursive_directory_iterator(P(m_path), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // A folder gets its permissions back before the increment descends into it, so its
        // contents can be listed. The increment sets ec anew, so one failed change here does not
        // end the walk.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(P(m_path), ec);
}

void MakeDirs(const std::string& path) {
    fs::create_directories(P(path));
}

// Makes the missing parent folders and replaces an existing file. Binary mode keeps "\r\n" and
// "\n" as given on every system.
void WriteFile(const std::string& path, const std::string& data) {
    fs::create_directories(P(path).parent_path());
    std::ofstream out(P(path), std::ios::binary | std::ios::trunc);
    out << data;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, just like an empty one; FileExists tells
// the two apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(P(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling symbolic link counts as
    // existing.
    return fs::exists(fs::symlink_status(P(path), ec));
}

// Holds regular files only, with their exact bytes, ledger stamps included. Empty folders leave no
// trace here; TreeOf records them.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(P(folder))) {
        if (e.is_regular_file())
            files[Text(fs::relative(e.path(), P(folder)))] = ReadFile(Text(e.path()));
    }
    return files;
}

Tree TreeOf(const std::string& folder) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(P(folder)); it != fs::end(it); ++it) {
        const std::string rel = Text(fs::relative(it->path(), P(folder)));
        // Links are asked about first, because the folder and file questions follow a link and
        // would describe its target.
        if (it->is_symlink())
            tree[rel] = "link -> " + Text(fs::read_symlink(it->path()));
        else if (it->is_directory())
            tree[rel] = "folder";
        else if (it->is_regular_file())
            tree[rel] = "file: " + WithoutStamps(ReadFile(Text(it->path())));
        else
            tree[rel] = "special"; // a named pipe, a socket, a device: never opened here
    }
    return tree;
}

// Empties the folder but keeps the folder itself, then rebuilds it from what TreeOf recorded.
// Ledgers come back without their stamps, and permissions and times are not restored.
void RestoreTree(const std::string& folder, const Tree& tree) {
    for (const auto& entry : fs::directory_iterator(P(folder)))
        fs::remove_all(entry.path());
    // The map is sorted, so "Data" comes before "Data/a.dat" and a link's parent folder exists
    // when the link is made. The lengths cut off below are those of "link -> " (8) and "file: "
    // (6).
    for (const auto& [rel, what] : tree) {
        const fs::path path = P(folder) / P(rel);
        if (what == "folder")
            fs::create_directories(path);
        else if (what.rfind("link -> ", 0) == 0)
            fs::create_symlink(P(what.substr(8)), path);
        else
            WriteFile(Text(path), what.substr(6));
    }
}

std::vector<std::string> FolderList(const std::string& folder) {
    std::vector<std::string> dirs;
    for (auto& e : fs::recursive_directory_iterator(P(folder))) {
        if (e.is_directory())
            dirs.push_back(Text(fs::relative(e.path(), P(folder))));
    }
    // The directory walk has no set order; sorting lets two lists be compared.
    std::sort(dirs.begin(), dirs.end());
    return dirs;
}

void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        throw std::runtime_error("zip_open failed");
    for (const auto& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') {
            if (zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
                throw std::runtime_error("zip_dir_add failed");
            continue;
        }
        // The source copies the bytes, so the entry's data may go before zip_close.
        // libzip takes no ownership of an empty buffer, so an empty entry gets none.
        void* copy = e.data.empty() ? nullptr : std::malloc(e.data.size());
        if (copy)
            std::memcpy(copy, e.data.data(), e.data.size());
        zip_source_t* src = zip_source_buffer(za, copy, e.data.size(), copy ? 1 : 0);
        // With the overwrite flag a second entry of the same name replaces the first, so the
        // archive cannot hold duplicates made this way.
        if (!src || zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0)
            throw std::runtime_error("zip_file_add failed");
    }
    // libzip writes the archive only now, so errors in reading the sources or writing the file
    // appear here.
    if (zip_close(za) < 0)
        throw std::runtime_error("zip_close failed");
}

namespace {

void PutLittleEndian(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Reads from the highest byte down: the bytes 16 00 in hex give 22. The unsigned cast keeps a byte
// of 0x80 or more from spreading its sign over the result, which holds four bytes at most.
std::uint32_t GetLittleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

} // namespace

// Changes every entry of this name in both its local header and its central directory record, so
// that the two agree on flags and method. Attributes exist only in the central record.
void PatchZipEntry(std::string& zip, const std::string& name, const ZipEntryPatch& patch) {
    constexpr std::size_t kLocal = 30;
    constexpr std::size_t kCentral = 46;
    int patched = 0;
    for (const std::string signature : {"PK\x03\x04", "PK\x01\x02"}) {
        const bool central = signature[2] == 1;
        const std::size_t header = central ? kCentral : kLocal;
        const std::size_t nameAt = central ? 28 : 26;
        for (auto at = zip.find(signature); at != std::string::npos;
             at = zip.find(signature, at + 1)) {
            // The signature may also turn up by chance inside file data, so the name's length and
            // bytes must match too. The size check comes first, which keeps the length read inside
            // the archive.
            if (at + header > zip.size() || GetLittleEndian(zip, at + nameAt, 2) != name.size() ||
                zip.compare(at + header, name.size(), name) != 0)
                continue;
            const std::size_t flagsAt = at + (central ? 8 : 6);
            // Flags are only added; those already set stay.
            PutLittleEndian(zip, flagsAt, GetLittleEndian(zip, flagsAt, 2) | patch.setFlags, 2);
            if (patch.method)
                PutLittleEndian(zip, at + (central ? 10 : 8), *patch.method, 2);
            if (central && patch.unixMode) {
                zip[at + 5] = 3; // made by Unix
                // The Unix mode is the upper half of the external attributes: 0120777, a symbolic
                // link, is 0xA1FF and is stored as 0xA1FF0000. The host byte set above tells
                // readers to take it so.
                PutLittleEndian(zip, at + 38, std::uint64_t{*patch.unixMode} << 16, 4);
            }
            if (central && patch.dosAttributes) {
                zip[at + 5] = 0; // made by MS-DOS
                PutLittleEndian(zip, at + 38, *patch.dosAttributes, 4);
            }
            ++patched;
        }
    }
    // A mistyped name fails loudly here instead of leaving a test to run on an unchanged archive.
    if (patched == 0)
        throw std::runtime_error("no entry " + name + " to patch");
}

// Hides a second central directory and end record in the comment of the first, with one name
// changed. A reader that trusts the last end record sees `to`, one that takes the first sees
// `from`. Equal name lengths keep the directory's size and inner offsets right.
std::string WithSecondDirectory(const std::string& zip, const std::string& from,
                                const std::string& to) {
    constexpr std::size_t kEnd = 22;
    if (zip.size() < kEnd || zip.compare(zip.size() - kEnd, 4, "PK\x05\x06") != 0 ||
        from.size() != to.size())
        throw std::runtime_error("not an archive without a comment, or names of two lengths");
    const std::size_t end = zip.size() - kEnd;
    const std::size_t central = GetLittleEndian(zip, end + 16, 4);
    std::string directory = zip.substr(central, end - central);
    const auto at = directory.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("no entry " + from);
    directory.replace(at, to.size(), to);
    // The second end record: the same counts, its directory at the comment's start.
    std::string record = zip.substr(end);
    // For a 200-byte archive with a 50-byte directory, the first end record is at 178. The second
    // directory starts at 200, the comment is 50 + 22 = 72 bytes long, and the result has 272.
    PutLittleEndian(record, 16, zip.size(), 4);
    std::string out = zip;
    PutLittleEndian(out, end + 20, directory.size() + record.size(), 2);
    return out + directory + record;
}

std::string MakeBmp(int width, int height) {
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets 16.
    const int rowSize = (width * 3 + 3) & ~3;
    const int dataSize = rowSize * height;
    std::string b(54 + dataSize, '\0');
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto put16 = [&](int at, std::uint16_t v) {
        b[at] = static_cast<char>(v & 0xff);
        b[at + 1] = static_cast<char>(v >> 8);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    // The pixels start after the 14-byte file header and the 40-byte info header. Header fields
    // not set here stay zero from the string's construction.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, static_cast<std::uint32_t>(dataSize));
    // A fixed pattern, the same in every run; the row padding is filled with it too.
    for (int i = 54; i < static_cast<int>(b.size()); ++i)
        b[i] = static_cast<char>(i * 7);
    return b;
}

namespace {
// Writes into the FakeUi that opened it, which must therefore outlive it. Its destruction logs the
// close, so a test can check that each opened window was closed.
class FakeProgress : public IProgressWindow {
public:
    explicit FakeProgress(FakeUi& ui) : m_ui(ui) {}
    ~FakeProgress() override { m_ui.events.push_back({"progress-close", {}, {}}); }
    void SetProgress(std::uint16_t position) override {
        m_ui.events.push_back({"progress", std::to_string(position), {}});
    }
    void SetCount(std::uint64_t done, std::uint64_t total) override {
        m_ui.counts.emplace_back(done, total);
    }

private:
    FakeUi& m_ui;
};
} // namespace

void FakeUi::ShowError(const std::string& text, const std::string& caption) {
    events.push_back({"error", text, caption});
}

bool FakeUi::AskYesNo(const std::string& text, const std::string& caption) {
    events.push_back({"question", text, caption});
    // A question the test did not foresee is answered with no, and is still in the log.
    if (answers.empty())
        return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
}

bool FakeUi::ConfirmInstall(CMod& mod, const CInstallPreview& preview) {
    // Recorded before the refusal check, so a test can examine refused plans as well.
    previews.push_back(preview);
    if (preview.Refused()) {
        events.push_back({"refused", preview.refusal, {}});
        return false;
    }
    events.push_back({"confirm", mod.m_strName, {}});
    // Runs after the confirmation is logged and before the answer is given, as if something
    // changed while the user was reading.
    if (whileConfirming)
        whileConfirming();
    return confirmInstall;
}

std::optional<std::string> FakeUi::ChooseFile(const std::string& filter,
                                              const std::string& initialName,
                                              const std::string& defaultExtension) {
    events.push_back({"choose", filter + "|" + initialName + "|" + defaultExtension, {}});
    if (chosenFiles.empty())
        return std::nullopt;
    auto f = chosenFiles.front();
    chosenFiles.pop_front();
    return f;
}

std::unique_ptr<IProgressWindow> FakeUi::OpenProgress() {
    if (!progressAvailable)
        return nullptr;
    events.push_back({"progress-open", {}, {}});
    return std::make_unique<FakeProgress>(*this);
}

std::unique_ptr<IProgressWindow> FakeUi::OpenBusy(const std::string& text) {
    busyTexts.push_back(text);
    return nullptr;
}

void FakeUi::PumpMessages() {
    events.push_back({"pump", {}, {}});
}

bool FakeUi::StopRequested() {
    // Polls are counted from one and the count is not reset here: with stopAtPoll at 1 the first
    // poll stops, and so does each later one.
    ++stopPolls;
    return stopAtPoll && stopPolls >= *stopAtPoll;
}

// Includes refusals shown inside the confirmation, in the order they came up along with the error
// messages.
std::vector<std::string> FakeUi::Errors() const {
    std::vector<std::string> r;
    for (const auto& e : events)
        if (e.kind == "error" || e.kind == "refused")
            r.push_back(e.text);
    return r;
}

std::vector<std::string> FakeUi::Questions() const {
    std::vector<std::string> r;
    for (const auto& e : events)
        if (e.kind == "question")
            r.push_back(e.text);
    return r;
}

std::vector<int> FakeUi::ProgressPositions() const {
    std::vector<int> r;
    for (const auto& e : events)
        if (e.kind == "progress")
            r.push_back(std::stoi(e.text));
    return r;
}

int FakeUi::Count(const std::string& kind) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const Event& e) { return e.kind == kind; }));
}

bool Shown(FakeUi& ui, const COutcome& outcome) {
    CPresenter::Show(ui, outcome);
    return outcome.Succeeded();
}

bool Recover(FakeUi& ui, CLocalConfig& config) {
    return Shown(ui, RecoverUnfinished(config));
}

bool InstallRead(FakeUi& ui, CLocalConfig& config, CMod& mod) {
    CViewMonitor monitor(ui);
    return Shown(ui, InstallMod(config, mod, monitor));
}

// The answer goes to the back of the queue, so answers left over from before would be used first.
bool UninstallNamed(FakeUi& ui, CLocalConfig& config, const std::string& name, bool answer) {
    ui.answers.push_back(answer);
    return CPresenter(ui, config).Uninstall(name).has_value();
}

// Gives the lines, or nothing and the first message of the failure in `problem`, which is empty if
// there was no message. On success `problem` is left as it was.
std::optional<std::vector<CVerifyLine>> VerifyLines(CLocalConfig& config, const std::string& name,
                                                    std::string& problem) {
    auto lines = VerifyInstalled(config, name);
    if (lines)
        return std::move(*lines);
    const COutcome failure = lines.TakeFailure();
    problem = failure.Messages().empty() ? std::string() : failure.Messages().front().Built();
    return std::nullopt;
}

#ifndef _WIN32
namespace {
constexpr int kNobody = 65534;
} // namespace

UnprivilegedScope::UnprivilegedScope() {
    if (::geteuid() != 0)
        return;
    // The group goes first: once the user is no longer root, the process may not change its group.
    // Only the effective ids change, so the real user stays root and the destructor can return to
    // it.
    m_failed = ::setegid(kNobody) != 0;
    if (!m_failed && ::seteuid(kNobody) != 0) {
        m_failed = true;
        // The group goes back with the user; a failure leaves the test process as it is.
        [[maybe_unused]] const int restored = ::setegid(0);
    }
    m_lowered = !m_failed;
}

UnprivilegedScope::~UnprivilegedScope() {
    // The user comes back first, since only root may then restore the group.
    if (m_lowered && ::seteuid(0) == 0) {
        [[maybe_unused]] const int restored = ::setegid(0); // as above
    }
}
#endif

} // namespace vt_test
