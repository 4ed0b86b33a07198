#include "engine/Journal.h"

#include "common/Messages.h"
#include "common/Paths.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "mods/Mod.h"
#include "platform/Platform.h"

#include <algorithm>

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

// Private copies are numbered.
bool IsPrivateName(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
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

} // namespace

// Removes a finished journal and the private copies kept beside it.
void DropJournal(plat::ConfinedFolder& root, const std::string& modFolder) {
    const std::string work = Joined(modFolder, COperationJournal::kWorkFolderName);
    for (const auto& entry : root.Find(work, "*"))
        if (!entry.isFolder && IsPrivateName(entry.name))
            root.Delete(Joined(work, entry.name));
    root.RemoveFolder(work);
    root.Delete(Joined(modFolder, COperationJournal::kFileName));
    root.Sync(modFolder);
}

bool COperationJournal::Start(const std::string& folder, const std::vector<std::string>& first) {
    m_folder = folder;
    m_path = Joined(folder, kFileName);
    m_file = m_root.OpenAppend(m_path);
    if (!m_file)
        return false;
    // The first record and the journal's folder entry reach the disk before any change.
    if (!Append(first)) {
        m_file.reset();
        m_root.Delete(m_path);
        return false;
    }
    Sync();
    m_root.Sync(folder);
    return true;
}

bool COperationJournal::Append(const std::vector<std::string>& record) {
    if (!m_file)
        return false;
    std::string line;
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i)
            line += '\t';
        line += Escape(record[i]);
    }
    line += '\n';
    if (!m_file->Append(line))
        return false;
    if (m_observer)
        m_observer(record.empty() ? std::string() : record.front());
    return true;
}

void COperationJournal::Sync() {
    if (m_file)
        m_file->Sync();
}

void COperationJournal::Point(const std::string& name) {
    if (m_observer)
        m_observer(name);
}

std::string COperationJournal::NewPrivatePath() {
    const std::string work = Joined(m_folder, kWorkFolderName);
    if (!m_root.IsFolder(work))
        m_root.CreateFolder(work);
    return Joined(work, std::to_string(++m_privateCount));
}

void COperationJournal::Finish() {
    if (!m_file)
        return;
    m_file.reset();
    DropJournal(m_root, m_folder);
}

std::vector<std::vector<std::string>>
COperationJournal::Read(const plat::ConfinedFolder& root, const std::string& path, bool& damaged) {
    damaged = false;
    std::vector<std::vector<std::string>> records;
    auto data = root.Read(path);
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

void RemoveStrayTempFiles(plat::ConfinedFolder& root,
                          const std::vector<std::vector<std::string>>& records) {
    std::vector<std::string> folders{std::string()};
    for (const auto& r : records)
        for (std::size_t i = 1; i < r.size(); ++i)
            if (const std::size_t cut = r[i].rfind(plat::kSep); cut != std::string::npos)
                folders.push_back(r[i].substr(0, cut));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const auto& folder : folders) {
        if (!root.Relative(folder))
            continue;
        for (const auto& entry : root.Find(folder, std::string(plat::kTempPrefix) + "*"))
            if (!entry.isFolder)
                root.Delete(folder.empty() ? entry.name : Joined(folder, entry.name));
    }
}

bool HasRecord(const std::vector<std::vector<std::string>>& records, const char* kind) {
    return std::any_of(records.begin(), records.end(),
                       [&](const auto& r) { return !r.empty() && r[0] == kind; });
}

// The fields of a record that name paths in the game folder.
std::vector<std::size_t> PathFields(const std::vector<std::string>& r) {
    if (r.empty())
        return {};
    const std::string& kind = r[0];
    if (kind == "created" || kind == "bak" || kind == "mkdir" || kind == "restore-bak" ||
        kind == "delete" || kind == "unhide")
        return {1};
    if (kind == "saved")
        return {1, 2};
    if (kind == "hid")
        return r.size() >= 4 && !r[3].empty() ? std::vector<std::size_t>{1, 2, 3}
                                              : std::vector<std::size_t>{1, 2};
    return {};
}

// Every path of every record lies below the game folder, reached without a link that leads out
// of it; the journal is the program's, but it is checked before anything is done on its word.
std::optional<std::string>
FirstUnconfinedPath(const plat::ConfinedFolder& root,
                    const std::vector<std::vector<std::string>>& records) {
    for (const auto& r : records) {
        for (const std::size_t i : PathFields(r)) {
            if (i >= r.size())
                return r[0];
            const std::string& path = r[i];
            if (path.empty() || path.front() == plat::kSep || !root.Relative(path))
                return path;
            const std::size_t cut = path.rfind(plat::kSep);
            if (cut != std::string::npos && root.EscapingLink(path.substr(0, cut)))
                return path;
        }
        if (r[0] == "unhide" &&
            (r.size() < 3 || r[2].empty() || r[2].find_first_of("/\\") != std::string::npos ||
             r[2] == "." || r[2] == ".."))
            return r.size() < 3 ? r[0] : r[2];
    }
    return std::nullopt;
}

// Finishes or undoes the operation of one journal; the line that reports it, empty for none.
std::string RecoverOne(CLocalConfig& config, const std::string& modFolder,
                       const std::string& folderName) {
    plat::ConfinedFolder& root = config.GetGameRoot();
    const std::string journalPath = Joined(modFolder, COperationJournal::kFileName);
    bool damaged = false;
    const auto records = COperationJournal::Read(root, journalPath, damaged);
    const std::string kind = records.empty() || records[0].empty() ? "" : records[0][0];
    const std::string name = records.empty() || records[0].size() < 2 ? folderName : records[0][1];
    if (kind != "install" && kind != "uninstall")
        return "An unreadable record of an unfinished operation was found in " + modFolder +
               "; nothing was changed.";
    if (const auto bad = FirstUnconfinedPath(root, records))
        return "The record of an unfinished operation in " + modFolder +
               " names a path outside the game folder (" + *bad + "); nothing was changed.";
    std::string line;
    if (kind == "install") {
        if (HasRecord(records, "committing") && config.IsModInstalled(name)) {
            line = "The install of " + name + " had finished; its leftovers were removed.";
        } else {
            RollBackInstall(root, records);
            RemoveStrayTempFiles(root, records);
            if (!config.IsModInstalled(name))
                CleanModFolder(root, modFolder);
            line = "The install of " + name +
                   " did not finish and was undone; the game files are as they were before.";
        }
    } else if (!HasRecord(records, "planned")) {
        line = "The uninstall of " + name +
               " stopped before it changed anything; the mod is still installed.";
    } else {
        CMod mod;
        mod.SetConfig(&config);
        for (const auto& r : records) {
            if (r.size() >= 3 && r[0] != "uninstall")
                ApplyUninstallAction(mod, r[0], r[1], r[2]);
            else if (r.size() >= 2 && r[0] == "key")
                config.RemoveExclusiveFile(r[1]);
        }
        config.RemoveInstalledMod(name);
        if (!config.SaveRegistry())
            return {};
        RemoveStrayTempFiles(root, records);
        CleanModFolder(root, modFolder);
        line = "The uninstall of " + name + " did not finish and was completed.";
    }
    if (damaged)
        line += " (Its record was cut short; every whole entry of it was used.)";
    DropJournal(root, modFolder);
    root.RemoveFolder(modFolder);
    return line;
}

} // namespace

bool RecoverUnfinished(CLocalConfig& config) {
    if (!config.IsReady())
        return true;
    plat::ConfinedFolder& root = config.GetGameRoot();
    const std::string modsFolder = config.GetInstalledModsFolder();
    std::vector<std::string> report;
    for (const auto& entry : root.Find(modsFolder, "*")) {
        if (!entry.isFolder)
            continue;
        const std::string modFolder = Joined(modsFolder, entry.name);
        if (root.KindOf(Joined(modFolder, COperationJournal::kFileName)) !=
            plat::ConfinedFolder::Kind::File)
            continue;
        const std::string line = RecoverOne(config, modFolder, entry.name);
        if (line.empty())
            return false;
        report.push_back(line);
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
