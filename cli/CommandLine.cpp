#include "cli/CommandLine.h"

#include "cli/TerminalUi.h"
#include "common/Messages.h"
#include "common/Paths.h"
#include "common/Printable.h"
#include "config/GameLocator.h"
#include "config/LocalConfig.h"
#include "mods/Mod.h"
#include "mods/Zip.h"
#include "platform/Platform.h"
#include "presenter/Presenter.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

constexpr const char* kProgram = "varlock-tessel-cli";

struct CommandInfo {
    const char* name;
    const char* operand;  // the one operand's name, or null for none
    bool takesYes;        // accepts --yes and --dry-run
    bool needsGameFolder; // runs on the local configuration
    bool operandOptional = false;
};

constexpr CommandInfo kCommands[] = {
    {"list", nullptr, false, true},       {"show", "NAME", false, true},
    {"inspect", "PACKAGE", false, false}, {"install", "PACKAGE", true, true},
    {"uninstall", "NAME", true, true},    {"verify", "NAME", false, true, true},
    {"conflicts", nullptr, false, true},  {"locate", nullptr, false, false},
};

struct Invocation {
    const CommandInfo* command = nullptr;
    std::string operand;
    std::optional<std::string> gameFolder;
    bool assumeYes = false;
    bool dryRun = false;
    bool files = false;
    bool help = false;
    bool version = false;
};

// Parses the arguments; the error text on a usage error.
std::optional<std::string> Parse(const std::vector<std::string>& args, Invocation& inv) {
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            inv.help = true;
        } else if (arg == "--version") {
            inv.version = true;
        } else if (arg == "--yes" || arg == "-y") {
            inv.assumeYes = true;
        } else if (arg == "--dry-run") {
            inv.dryRun = true;
        } else if (arg == "--files") {
            inv.files = true;
        } else if (arg == "--game-folder") {
            if (i + 1 >= args.size())
                return "--game-folder needs a folder";
            inv.gameFolder = args[++i];
        } else if (arg.rfind("--game-folder=", 0) == 0) {
            inv.gameFolder = arg.substr(std::string("--game-folder=").size());
        } else {
            return "unknown option '" + arg + "'";
        }
    }
    if (inv.help || inv.version)
        return std::nullopt;
    if (positional.empty())
        return "missing command";
    const std::string& name = positional.front();
    auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                           [&](const CommandInfo& c) { return name == c.name; });
    if (it == std::end(kCommands))
        return "unknown command '" + name + "'";
    inv.command = &*it;
    const std::size_t wanted = inv.command->operand ? 1 : 0;
    if (positional.size() - 1 < wanted && !inv.command->operandOptional)
        return "'" + name + "' needs " + inv.command->operand;
    if (positional.size() - 1 > wanted)
        return "too many arguments for '" + name + "'";
    if (wanted && positional.size() > 1)
        inv.operand = positional[1];
    if (inv.assumeYes && !inv.command->takesYes)
        return "--yes is only for install and uninstall";
    if (inv.dryRun && !inv.command->takesYes)
        return "--dry-run is only for install and uninstall";
    if (inv.files && name != "show")
        return "--files is only for show";
    return std::nullopt;
}

// A folder named on the command line, made absolute so that messages show full paths.
std::string AbsoluteFolder(const std::string& folder) {
    if (folder.empty() || folder[0] == '/' || folder[0] == '\\' || !plat::DriveOf(folder).empty())
        return folder;
    return Joined(plat::CurrentDirectory(), folder);
}

std::string VersionText(double version) {
    char text[64];
    std::snprintf(text, sizeof text, "%#4.2f", version);
    return text;
}

// A "WHAT<TAB>PATH" line with its path escaped.
std::string PrintableRecord(const std::string& line) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos)
        return Printable(line);
    return line.substr(0, tab + 1) + Printable(line.substr(tab + 1));
}

class CCommands {
public:
    CCommands(const CliStreams& io, CTerminalUi& ui, CPresenter& presenter)
        : m_io(io), m_ui(ui), m_presenter(presenter) {}

    // The registered mods, then each mod folder the registry does not name, marked.
    int List() {
        for (const auto& mod : m_presenter.InstalledMods())
            m_io.out << Printable(mod) << '\n';
        for (const auto& folder : m_presenter.UnlistedFolders())
            m_io.out << Printable(folder)
                     << "\t(needs attention: its folder is in InstalledMods, but the "
                        "list of installed mods does not name it)\n";
        return kExitDone;
    }

    int Show(const std::string& name) {
        const auto registered = m_presenter.Registered(name);
        const auto mod = registered ? m_presenter.InstalledMod(*registered, true) : nullptr;
        if (!mod)
            return kExitFailed;
        PrintField(m_io.out, "Name:", mod->m_strName);
        PrintField(m_io.out, "Description:", mod->m_strDescription, TextShape::Paragraph);
        PrintField(m_io.out, "Game version:", VersionText(mod->m_dVersionRequired));
        return kExitDone;
    }

    // The files an installed mod placed or hid, "STATE<TAB>PATH[<TAB>MOD]" a line (MOD: the mod
    // above it), then the game files it covered, "backup[-CHECK]<TAB>BACKUP"; notes on standard
    // error.
    int ShowFiles(const std::string& name) {
        const auto details = m_presenter.Details(name);
        if (!details)
            return kExitFailed;
        for (const auto& note : details->notes)
            m_io.err << "Note: " << Printable(note, TextShape::Paragraph) << '\n';
        for (const auto& file : details->files) {
            m_io.out << StateWord(file.state) << '\t' << Printable(file.path);
            if (!file.by.empty())
                m_io.out << '\t' << Printable(file.by);
            m_io.out << '\n';
        }
        for (const auto& backup : details->backups) {
            m_io.out << "backup";
            if (backup.check != CRecordCheck::Ok)
                m_io.out << '-' << CheckWord(backup.check);
            m_io.out << '\t' << Printable(backup.backup) << '\n';
        }
        return kExitDone;
    }

    // Each file several installed mods have a layer on, "PATH<TAB>MOD1,MOD2,...<TAB>WINNER"
    // (bottom to top), then each exclusive claim, "PATH<TAB>MOD<TAB>MOD<TAB>exclusive".
    int Conflicts() {
        const auto conflicts = m_presenter.Conflicts();
        if (!conflicts)
            return kExitFailed;
        for (const auto& note : conflicts->notes)
            m_io.err << "Note: " << Printable(note, TextShape::Paragraph) << '\n';
        for (const auto& conflict : conflicts->shared) {
            m_io.out << Printable(conflict.path) << '\t';
            for (std::size_t i = 0; i < conflict.layers.size(); ++i)
                m_io.out << (i ? "," : "") << Printable(conflict.layers[i].mod);
            m_io.out << '\t' << Printable(conflict.layers.back().mod) << '\n';
        }
        for (const auto& claim : conflicts->claims)
            m_io.out << Printable(claim.path) << '\t' << Printable(claim.mod) << '\t'
                     << Printable(claim.mod) << "\texclusive\n";
        return kExitDone;
    }

    int Inspect(const std::string& package) {
        const auto mod = m_presenter.ReadPackage(package);
        if (!mod || !mod->Package()) {
            if (mod)
                m_ui.ShowError(mod->PackageRefusal());
            return kExitFailed;
        }
        const CZip& zip = *mod->Package();
        PrintField(m_io.out, "Name:", mod->m_strName);
        PrintField(m_io.out, "Description:", mod->m_strDescription, TextShape::Paragraph);
        PrintField(m_io.out, "Game version:", VersionText(mod->m_dVersionRequired));
        PrintField(m_io.out, "Entries:", std::to_string(zip.GetMemberCount()));
        PrintField(m_io.out, "Unpacked size:", std::to_string(zip.GetTotalSize()) + " bytes");
        return kExitDone;
    }

    // The plan of an install or uninstall, one "WHAT<TAB>PATH" line a file; nothing changes.
    int DryRun(bool install, const std::string& operand) {
        const auto lines =
            install ? m_presenter.DryRunInstall(operand) : m_presenter.DryRunUninstall(operand);
        if (!lines)
            return kExitFailed;
        for (const auto& line : *lines)
            m_io.out << PrintableRecord(line) << '\n';
        return kExitDone;
    }

    // Every file the installed mods (or the one named) placed, hid or keep, against the ledgers.
    int Verify(const std::string& name) {
        const auto lines = m_presenter.Verify(name);
        if (!lines)
            return kExitFailed;
        bool allOk = true;
        for (const auto& line : *lines) {
            m_io.out << line.word << '\t' << Printable(line.path) << '\n';
            // A file nothing recorded is not known to be wrong.
            allOk = allOk && (line.word == "ok" || line.word == "unproven");
        }
        return allOk ? kExitDone : kExitFailed;
    }

    // An install or uninstall through the presenter, and its one result line.
    int Change(bool install, const std::string& operand) {
        const auto name = install ? m_presenter.Install(operand) : m_presenter.Uninstall(operand);
        if (!name)
            return kExitFailed;
        m_io.out << (!install                 ? "Uninstalled "
                     : m_ui.ConfirmedUpdate() ? "Updated "
                                              : "Installed ")
                 << Printable(*name) << ".\n";
        return kExitDone;
    }

private:
    const CliStreams& m_io;
    CTerminalUi& m_ui;
    CPresenter& m_presenter;
};

// Runs work that must not be cut short (recovery, an install or uninstall) with the interrupting
// signals caught: an install or uninstall stops at its next safe point and undoes what it did,
// recovery runs to its end. Then a signal caught meanwhile ends the program as it would have
// ended it at once, once what was printed is out.
template <typename Work> bool Uninterrupted(const CliStreams& io, CTerminalUi& ui, Work work) {
    plat::StopSignals caught;
    ui.CatchSignals(&caught);
    const bool done = work();
    ui.CatchSignals(nullptr);
    io.out.flush();
    io.err.flush();
    caught.EndIfCaught();
    return done;
}

// Every folder that holds the game, "SOURCE<TAB>PATH" a line, the one to use first.
int Locate(const Invocation& inv, const CliStreams& io, CTerminalUi& ui) {
    const auto candidates = LocateGame(GameSearch::FromSystem(
        inv.gameFolder ? std::optional(AbsoluteFolder(*inv.gameFolder)) : std::nullopt));
    for (const auto& candidate : candidates)
        io.out << SourceWord(candidate.source) << '\t' << Printable(candidate.folder) << '\n';
    if (candidates.empty()) {
        ui.ShowError("No folder holding Varlock.exe was found.");
        return kExitFailed;
    }
    return kExitDone;
}

// The game folder to work on: the one named with --game-folder, else the one the locator
// settles on (named in VARLOCK_GAME, the current folder, the remembered one, or the only one
// found). nullopt, after a message, when there is none or the user has to choose.
std::optional<std::string> GameFolderFor(const Invocation& inv, CTerminalUi& ui) {
    if (inv.gameFolder)
        return AbsoluteFolder(*inv.gameFolder);
    const auto candidates = LocateGame(GameSearch::FromSystem());
    if (const auto settled = SettledGame(candidates))
        return settled->folder;
    if (candidates.empty()) {
        ui.ShowError("Could not locate the Varlock install location. Start the program in the "
                     "game folder or name it with --game-folder.");
        return std::nullopt;
    }
    std::string found;
    for (const auto& candidate : candidates)
        found += "\n  " + SourceWord(candidate.source) + "\t" + candidate.folder;
    ui.ShowError("Varlock was found in " + std::to_string(candidates.size()) +
                 " folders; name the one to use with --game-folder:" + found);
    return std::nullopt;
}

int Run(const Invocation& inv, const CliStreams& io) {
    CTerminalUi ui(io.in, io.out, io.err, inv.assumeYes, io.errIsTerminal);
    CPresenter presenter(ui);
    CCommands commands(io, ui, presenter);
    const std::string name = inv.command->name;
    if (name == "locate")
        return Locate(inv, io, ui);
    if (!inv.command->needsGameFolder)
        return commands.Inspect(inv.operand);

    ConfigOptions options;
    options.gameFolder = GameFolderFor(inv, ui);
    if (!options.gameFolder)
        return kExitUsage;
    // Operations a killed run left unfinished are settled before anything else; when that
    // fails, the presenter refuses every change. The registry is written only when an install
    // or uninstall commits.
    CLocalConfig::State state = CLocalConfig::State::Ready;
    Uninterrupted(io, ui, [&] {
        state = presenter.Open(options);
        return true;
    });
    switch (state) {
    case CLocalConfig::State::Ready:
        break;
    case CLocalConfig::State::NoGameFolder:
        return kExitUsage;
    case CLocalConfig::State::Locked:
        return kExitFailed;
    }
    if (name == "list")
        return commands.List();
    if (name == "show")
        return inv.files ? commands.ShowFiles(inv.operand) : commands.Show(inv.operand);
    if (name == "conflicts")
        return commands.Conflicts();
    if (name == "verify")
        return commands.Verify(inv.operand);
    if (inv.dryRun)
        return commands.DryRun(name == "install", inv.operand);
    int status = kExitFailed;
    Uninterrupted(io, ui, [&] {
        status = commands.Change(name == "install", inv.operand);
        return status == kExitDone;
    });
    return status;
}

} // namespace

std::string UsageText() {
    return std::string("Usage: ") + kProgram +
           " [--game-folder DIR] COMMAND [ARGS]\n"
           "\n"
           "Commands:\n"
           "  list                     list the installed mods, one name per line\n"
           "  show NAME [--files]      show an installed mod's description (--files: each\n"
           "                           file it placed or hid, STATE<TAB>PATH[<TAB>MOD], STATE\n"
           "                           top, overridden (by MOD), changed, missing, unproven or\n"
           "                           hidden; then its backups of game files, backup<TAB>PATH)\n"
           "  inspect PACKAGE          show what a mod package holds, without installing it\n"
           "  install PACKAGE [--yes] [--dry-run]\n"
           "                           install a mod package, or update the installed mod\n"
           "                           of its name in its place (--yes: do not ask first;\n"
           "                           --dry-run: print what would change, change nothing)\n"
           "  uninstall NAME [--yes] [--dry-run]\n"
           "                           uninstall an installed mod (options as for install)\n"
           "  verify [NAME]            check the files the installed mods (or NAME) placed,\n"
           "                           hid or keep as backups; changes nothing\n"
           "  conflicts                list the files several installed mods claim,\n"
           "                           PATH<TAB>MOD1,MOD2,...<TAB>WINNER (bottom to top), then\n"
           "                           the exclusive claims, PATH<TAB>MOD<TAB>MOD<TAB>exclusive\n"
           "  locate                   list the folders that hold the game, SOURCE<TAB>PATH,\n"
           "                           the one used without --game-folder first\n"
           "\n"
           "Options:\n"
           "  --game-folder DIR        the game folder; without it, VARLOCK_GAME, the current\n"
           "                           directory, the folder chosen before in the GUI, or the\n"
           "                           only folder found that holds Varlock.exe\n"
           "  --help                   show this help\n"
           "  --version                show the version\n"
           "\n"
           "Exit status: 0 done, 1 refused, failed or declined, 2 usage error or no game "
           "folder.\n"
           "SIGINT, SIGTERM or SIGHUP during an install or uninstall undoes it; the program\n"
           "then ends by that signal (status 128 + its number in the shell).\n";
}

int RunCommandLine(const std::vector<std::string>& args, const CliStreams& streams) {
    Invocation inv;
    if (auto error = Parse(args, inv)) {
        streams.err << kProgram << ": " << Printable(*error) << "\n"
                    << "Try '" << kProgram << " --help' for more information." << std::endl;
        return kExitUsage;
    }
    if (inv.help) {
        streams.out << UsageText();
        return kExitDone;
    }
    if (inv.version) {
        streams.out << kVersionText << '\n';
        return kExitDone;
    }
    try {
        return Run(inv, streams);
    } catch (const std::exception& e) {
        streams.err << kProgram << ": " << Printable(e.what(), TextShape::Paragraph) << std::endl;
        return kExitFailed;
    }
}
