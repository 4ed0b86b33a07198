#include "engine/Journal.h"

#include "common/Messages.h"
#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "mods/Mod.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Fields are tab-separated; tabs, line ends and backslashes inside a field are escaped.
std::string Escape(const std::string& field) {
    std::string out;
    for (char c : field) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::vector<std::string> SplitRecord(const std::string& line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char n = line[++i];
            fields.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

COperationJournal::~COperationJournal() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool COperationJournal::Start(const std::string& folder, const std::vector<std::string>& first) {
    m_folder = folder;
    m_path = Joined(folder, kFileName);
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (m_fd < 0)
        return false;
    // The first record and the journal's folder entry reach the disk before any change.
    if (!Append(first)) {
        ::close(m_fd);
        m_fd = -1;
        plat::DeleteFile(m_path);
        return false;
    }
    Sync();
    plat::SyncPath(folder);
    return true;
}

bool COperationJournal::Append(const std::vector<std::string>& record) {
    if (m_fd < 0)
        return false;
    std::string line;
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i)
            line += '\t';
        line += Escape(record[i]);
    }
    line += '\n';
    // One write() per record: once it returns, the record survives a kill of the process.
    if (!WriteAll(m_fd, line))
        return false;
    if (m_observer)
        m_observer(record.empty() ? std::string() : record.front());
    return true;
}

void COperationJournal::Sync() {
    if (m_fd >= 0)
        ::fsync(m_fd);
}

void COperationJournal::Point(const std::string& name) {
    if (m_observer)
        m_observer(name);
}

std::string COperationJournal::NewPrivatePath() {
    const std::string work = Joined(m_folder, kWorkFolderName);
    plat::CreateFolder(work);
    return Joined(work, std::to_string(++m_privateCount));
}

void COperationJournal::Finish() {
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    const std::string work = Joined(m_folder, kWorkFolderName);
    for (const auto& entry : plat::FindFiles(work, "*"))
        if (!entry.isFolder)
            plat::DeleteFile(Joined(work, entry.name));
    plat::RemoveFolder(work);
    plat::DeleteFile(m_path);
    plat::SyncPath(m_folder);
}

std::vector<std::vector<std::string>> COperationJournal::Read(const std::string& path,
                                                              bool& damaged) {
    damaged = false;
    std::vector<std::vector<std::string>> records;
    auto data = plat::ReadFile(path);
    if (!data)
        return records;
    std::size_t start = 0;
    while (start < data->size()) {
        const std::size_t end = data->find('\n', start);
        if (end == std::string::npos) {
            damaged = true; // the last record was cut short
            break;
        }
        records.push_back(SplitRecord(data->substr(start, end - start)));
        start = end + 1;
    }
    return records;
}

namespace {

// Temporary files of an interrupted copy or extraction carry this prefix.
constexpr const char* kTempPrefix = ".vt-tmp-";

void RemoveStrayTempFiles(const std::vector<std::vector<std::string>>& records,
                          const std::string& gameFolder) {
    std::vector<std::string> folders{gameFolder};
    for (const auto& r : records)
        for (std::size_t i = 1; i < r.size(); ++i)
            if (!r[i].empty() && r[i].find(plat::kSep) != std::string::npos)
                folders.push_back(FolderOfPath(r[i]));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const auto& folder : folders)
        for (const auto& entry : plat::FindFiles(folder, std::string(kTempPrefix) + "*"))
            if (!entry.isFolder)
                plat::DeleteFile(Joined(folder, entry.name));
}

bool HasRecord(const std::vector<std::vector<std::string>>& records, const char* kind) {
    return std::any_of(records.begin(), records.end(),
                       [&](const auto& r) { return !r.empty() && r[0] == kind; });
}

// Removes a finished journal and the private copies kept beside it.
void DropJournal(const std::string& modFolder) {
    const std::string work = Joined(modFolder, COperationJournal::kWorkFolderName);
    for (const auto& entry : plat::FindFiles(work, "*"))
        if (!entry.isFolder)
            plat::DeleteFile(Joined(work, entry.name));
    plat::RemoveFolder(work);
    plat::DeleteFile(Joined(modFolder, COperationJournal::kFileName));
    plat::SyncPath(modFolder);
}

} // namespace

bool RecoverUnfinished(CLocalConfig& config) {
    if (!config.IsReady())
        return true;
    const std::string modsFolder = config.GetInstalledModsFolder();
    std::vector<std::string> report;
    bool registryChanged = false;
    for (const auto& entry : plat::FindFiles(modsFolder, "*")) {
        if (!entry.isFolder)
            continue;
        const std::string modFolder = Joined(modsFolder, entry.name);
        const std::string journalPath = Joined(modFolder, COperationJournal::kFileName);
        if (!plat::IsFile(journalPath))
            continue;
        bool damaged = false;
        const auto records = COperationJournal::Read(journalPath, damaged);
        const std::string kind = records.empty() || records[0].empty() ? "" : records[0][0];
        const std::string name =
            records.empty() || records[0].size() < 2 ? entry.name : records[0][1];
        std::string line;
        if (kind == "install") {
            if (HasRecord(records, "committing") && config.IsModInstalled(name)) {
                line = "The install of " + name + " had finished; its leftovers were removed.";
            } else {
                RollBackInstall(records);
                RemoveStrayTempFiles(records, config.GetGameFolder());
                if (!config.IsModInstalled(name)) {
                    CleanModFolder(modFolder);
                    DropJournal(modFolder);
                    plat::RemoveFolder(modFolder);
                }
                line = "The install of " + name +
                       " did not finish and was undone; the game files are as they were before.";
            }
        } else if (kind == "uninstall") {
            if (!HasRecord(records, "planned")) {
                line = "The uninstall of " + name +
                       " stopped before it changed anything; the mod is still installed.";
            } else {
                CMod mod;
                for (const auto& r : records) {
                    if (r.size() >= 3 && r[0] != "uninstall")
                        ApplyUninstallAction(mod, r[0], r[1], r[2]);
                    else if (r.size() >= 2 && r[0] == "key")
                        config.RemoveExclusiveFile(r[1]);
                }
                config.RemoveInstalledMod(name);
                registryChanged = true;
                RemoveStrayTempFiles(records, config.GetGameFolder());
                CleanModFolder(modFolder);
                line = "The uninstall of " + name + " did not finish and was completed.";
            }
        } else {
            line = "An unreadable record of an unfinished operation was found in " + modFolder +
                   "; nothing was changed.";
            report.push_back(line);
            continue;
        }
        if (damaged)
            line += " (Its record was cut short; every whole entry of it was used.)";
        report.push_back(line);
        if (registryChanged && !config.SaveRegistry())
            return false;
        registryChanged = false;
        DropJournal(modFolder);
        if (kind == "uninstall")
            plat::RemoveFolder(modFolder);
    }
    if (!report.empty()) {
        // One line, so that the command line shows it as one message like any other.
        std::string text = "Varlock Tessel found operations that did not finish when it last ran.";
        for (const auto& l : report)
            text += " " + l;
        config.GetUserInterface().ShowError(text, kProductName);
    }
    return true;
}
