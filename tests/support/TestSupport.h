// Fixtures shared by the test suites.
#pragma once

#include "common/Outcome.h"
#include "engine/Verify.h"
#include "presenter/InstallPreview.h"
#include "presenter/UserInterface.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CLocalConfig;
class CMod;

namespace vt_test {

// A fresh temporary folder, removed with its content at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    // Path of a name below the folder (given '/'-separated; native separators in the result).
    std::string operator/(const std::string& rel) const {
#ifdef _WIN32
        std::string path = m_path + "\\" + rel;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
#else
        return m_path + "/" + rel;
#endif
    }

private:
    std::string m_path;
};

// A path written with '/' between its folders, with the system's separator (as the program
// shows paths).
inline std::string Native(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

// Sets an environment variable of the process, or removes it (nullopt).
void SetEnvironment(const std::string& name, const std::optional<std::string>& value);

void WriteFile(const std::string& path, const std::string& data); // makes parent folders
std::string ReadFile(const std::string& path);                    // empty when missing
bool FileExists(const std::string& path);
void MakeDirs(const std::string& path);

// Every regular file below a folder, by relative path, with its bytes (for byte-for-byte checks).
std::map<std::string, std::string> Snapshot(const std::string& folder);
// Every folder below a folder, by relative path.
std::vector<std::string> FolderList(const std::string& folder);

// Every entry below a folder: a file by "file: " and its bytes, a link by "link -> " and its
// target, a folder as "folder", anything else (a named pipe, a socket) as "special", never opened
// (ledgers without their file stamps, which differ from one run to the next). Compares whole
// game folders, empty folders and links included.
using Tree = std::map<std::string, std::string>;
Tree TreeOf(const std::string& folder);
// Makes the folder hold exactly the tree (what else is in it goes).
void RestoreTree(const std::string& folder, const Tree& tree);

// A zip package written with libzip's writer. Entries whose name ends in '/' are folders.
struct ZipEntry {
    std::string name;
    std::string data;
};
void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);

// Fields of one entry that no zip writer would set, rewritten in the archive's bytes: the
// compression method (local and central header), general purpose bits to set (both), and a
// Unix mode with the entry marked as made on Unix, or MS-DOS attributes with the entry marked as
// made on MS-DOS (central header).
struct ZipEntryPatch {
    std::optional<std::uint16_t> method;
    std::uint16_t setFlags = 0;
    std::optional<std::uint32_t> unixMode;
    std::optional<std::uint8_t> dosAttributes;

    static ZipEntryPatch Method(std::uint16_t value) {
        ZipEntryPatch p;
        p.method = value;
        return p;
    }
    static ZipEntryPatch Flags(std::uint16_t value) {
        ZipEntryPatch p;
        p.setFlags = value;
        return p;
    }
    static ZipEntryPatch UnixMode(std::uint32_t value) {
        ZipEntryPatch p;
        p.unixMode = value;
        return p;
    }
    static ZipEntryPatch DosAttributes(std::uint8_t value) {
        ZipEntryPatch p;
        p.dosAttributes = value;
        return p;
    }
};
// Applies the patch to every header of the entry stored as `name`; throws when there is none.
void PatchZipEntry(std::string& zip, const std::string& name, const ZipEntryPatch& patch);
// The archive (written without a comment) with a second central directory and end record in
// its comment, which list the entry stored as `from` under the name `to` (of the same length):
// readers that take the first end record see `from`, those that take the last see `to`.
std::string WithSecondDirectory(const std::string& zip, const std::string& from,
                                const std::string& to);

// A small valid 24-bit BMP file of the given size.
std::string MakeBmp(int width, int height);

// The recording view: answers from a script, records what it shows.
class FakeUi : public IUserInterface {
public:
    struct Event {
        std::string kind; // "error", "question", "confirm", "refused" (a confirmation that
                          // shows a refusal: its text), "choose", "progress-open", "progress",
                          // "progress-close", "pump"
        std::string text;
        std::string caption;
    };

    std::deque<bool> answers;                           // for AskYesNo; No when empty
    bool confirmInstall = true;                         // the answer to ConfirmInstall
    std::function<void()> whileConfirming;              // runs while the confirmation shows
    std::deque<std::optional<std::string>> chosenFiles; // for ChooseFile; cancel when empty
    bool progressAvailable = true;
    // StopRequested answers true from this poll on (1: the first); never when unset.
    std::optional<int> stopAtPoll;
    int stopPolls = 0; // times StopRequested was asked

    std::vector<Event> events;
    std::vector<CInstallPreview> previews; // each confirmation's
    // Every count the progress windows were told, (done, total); and the busy windows opened.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> counts;
    std::vector<std::string> busyTexts;

    void ShowError(const std::string& text, const std::string& caption) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    bool ConfirmInstall(CMod& mod, const CInstallPreview& preview) override;
    std::optional<std::string> ChooseFile(const std::string& filter, const std::string& initialName,
                                          const std::string& defaultExtension) override;
    std::unique_ptr<IProgressWindow> OpenProgress() override;
    std::unique_ptr<IProgressWindow> OpenBusy(const std::string& text) override;
    void PumpMessages() override;
    bool StopRequested() override;
    std::string StopReason() override { return "Cancelled."; }

    // Texts of the errors shown, in message boxes and in refused confirmations.
    std::vector<std::string> Errors() const;
    std::vector<std::string> Questions() const; // texts of the questions asked
    std::vector<int> ProgressPositions() const; // every SetProgress value
    int Count(const std::string& kind) const;
};

// The core's outcomes as the presenter shows them to the recording view.
// Shows the outcome's messages; true when it succeeded.
bool Shown(FakeUi& ui, const COutcome& outcome);
// Recovery at start; true when nothing was left unsettled.
bool Recover(FakeUi& ui, CLocalConfig& config);
// The engine's install of a package `mod` has read, without the confirmation.
bool InstallRead(FakeUi& ui, CLocalConfig& config, CMod& mod);
// The uninstall flow, its question answered `answer`.
bool UninstallNamed(FakeUi& ui, CLocalConfig& config, const std::string& name, bool answer = true);
// The value of a result; nullopt after its refusal was shown.
template <typename T> std::optional<T> ValueOf(FakeUi& ui, CResult<T> result) {
    if (result)
        return std::move(*result);
    (void)Shown(ui, result.TakeFailure()); // shown; the caller learns it from the nullopt
    return std::nullopt;
}
#ifndef _WIN32 // user ids and permission bits: POSIX only
// Lowers the process's effective user and group to nobody while it lives, when the test runs as
// root, whom permission bits do not stop. Other users keep their own rights.
class UnprivilegedScope {
public:
    UnprivilegedScope();
    ~UnprivilegedScope();
    UnprivilegedScope(const UnprivilegedScope&) = delete;
    UnprivilegedScope& operator=(const UnprivilegedScope&) = delete;
    bool Failed() const { return m_failed; }

private:
    bool m_lowered = false;
    bool m_failed = false;
};
#endif

// Verify's lines; nullopt with `problem` the refusal's text.
std::optional<std::vector<CVerifyLine>> VerifyLines(CLocalConfig& config, const std::string& name,
                                                    std::string& problem);

} // namespace vt_test
