/*
 * Checks a walk of mod installs, updates and uninstalls in a real game folder against a reference
 * model that predicts the bytes each name in Data must show. A step first acts on the folder
 * through the fixture, then makes the same change in the model, and CheckTop() compares the two. A
 * step that must be refused leaves the model alone, and the folder trees taken before and after it
 * must be equal. Deliberate damage to ledgers and backups follows the same two paths. Finish()
 * takes out what is still installed and compares the whole folder with m_before, which the walk
 * amends when it changes on purpose what must remain.
 */
#include "LayerWalk.h"

#include <cstdio>

namespace vt_test::layers {

// Builds the mod's line in a failure report: a mod "m" that hides a.dat and places b.dat gives "m:
// hides a.dat; places b.dat". The section order is mentioned just when both sections have lines,
// since it makes no difference otherwise.
std::string TestMod::Describe() const {
    std::string text = name + ":";
    if (!hides.empty()) {
        text += " hides";
        for (const auto& h : hides)
            text += " " + h;
    }
    if (!files.empty()) {
        text += (hides.empty() ? " places" : "; places");
        for (const auto& f : files)
            text += " " + f;
    }
    if (hides.empty() && files.empty())
        text += " nothing";
    if (filesFirst && !hides.empty() && !files.empty())
        text += " ([Files] written first)";
    return text;
}

// Collects the names that count as existing, then tries the exact spelling before any other letter
// case. `added` carries the names given by earlier lines of the same install, which the model does
// not hold yet.
std::string LayerModel::Resolve(const std::string& spelling,
                                const std::set<std::string>& added) const {
    std::set<std::string> known = added;
    // A stack with nothing but an absent bottom layer is what remains of a name once its mods are
    // gone; it must not attract other spellings. back() relies on no stack being empty: whoever
    // creates one pushes a bottom layer first, and Uninstall() removes the layers of a named mod,
    // not the bottom one, whose mod is "".
    for (const auto& [name, stack] : m_stacks)
        if (stack.size() > 1 || stack.back().content)
            known.insert(name);
    if (known.contains(spelling))
        return spelling;
    // The set is sorted by bytes, so capitals come first: with T.DAT and t.dat both known, the
    // spelling T.dat gives T.DAT.
    for (const auto& name : known) // in byte order
        if (EqualNoCase(name, spelling))
            return name;
    return spelling;
}

// Returns the hidden names first and the placed ones after them. Install() and Update() let a
// later entry for a name overwrite an earlier one, so this order is what makes a name both hidden
// and placed end up placed.
std::vector<std::pair<std::string, Content>> LayerModel::Layers(const TestMod& mod) const {
    // Each [Files] line names the file of its spelling as the lines above left the names; the
    // [HideFiles] lines are judged after them, and a pattern against the files on disk before
    // the install. A name the mod both hides and places ends placed.
    std::set<std::string> added;
    // Runs parallel to mod.files: placed[i] is the name that line i writes to, duplicates
    // included. The last loop relies on the shared index.
    std::vector<std::string> placed;
    for (const auto& line : mod.files) {
        placed.push_back(Resolve(NameOf(line), added));
        added.insert(placed.back());
    }
    std::vector<std::pair<std::string, Content>> layers;
    // Top() leaves out absent files, so a pattern puts no layer on a name that another mod already
    // hides. An exact [HideFiles] line does add its layer, even where there is no file at all.
    const auto before = Top();
    for (const auto& line : mod.hides) {
        const std::string hide = NameOf(line);
        if (!IsPattern(hide))
            layers.emplace_back(Resolve(hide, added), std::nullopt);
        else
            for (const auto& [name, bytes] : before)
                if (Matches(hide, name))
                    layers.emplace_back(name, std::nullopt);
    }
    // The target name and the source of the bytes are found separately. If mod m lists t.dat and
    // then T.DAT, and neither exists yet, both lines resolve to t.dat, and both take the bytes "m
    // t.dat" from the one entry in the package.
    for (std::size_t i = 0; i < placed.size(); ++i)
        layers.emplace_back(placed[i], mod.Payload(mod.EntryName(NameOf(mod.files[i]))));
    return layers;
}

// The mod must have no layers in the model yet. LayerOf() reuses the top layer when it is this
// mod's, which keeps a name listed twice at one layer; an older layer of the mod further down
// would not be found, and a second one would be pushed.
void LayerModel::Install(const TestMod& mod) {
    for (const auto& [name, content] : Layers(mod))
        LayerOf(mod.name, name) = content;
}

// The old version's layers go first, so that the new version's names and patterns are judged as if
// the mod had not been there. The mod's place then has to be found again in each stack, as it need
// not be on top.
void LayerModel::Update(const TestMod& mod, const std::set<std::string>& below) {
    Uninstall(mod.name);
    for (const auto& [name, content] : Layers(mod)) {
        auto& stack = m_stacks[name];
        if (stack.empty())
            stack.push_back({"", std::nullopt});
        // Index 0 is the game's own layer, so the search starts above it. With the stack game, A,
        // C and `below` holding A, it stops at 2 and the updated B goes in between A and C.
        std::size_t at = 1;
        while (at < stack.size() && below.count(stack[at].mod))
            ++at;
        // `below` does not contain the mod itself, so a second entry for the same name stops at
        // the layer that the first one inserted.
        if (at < stack.size() && stack[at].mod == mod.name)
            stack[at].content = content; // a name listed twice: the last line wins
        else
            stack.insert(stack.begin() + static_cast<std::ptrdiff_t>(at), {mod.name, content});
    }
}

namespace {

// The slash in the prefix keeps the match to the folder itself and what lies in it; a neighbour
// such as InstalledMods2 still counts as part of the game.
bool IsRegistryOrModFolder(const std::string& rel) {
    return rel == "instmods.ini" || rel == "InstalledMods" || rel.starts_with("InstalledMods/");
}

// The quotes tell a file whose content is the word absent from a file that is not there.
std::string Show(const Content& c) {
    return c ? "\"" + *c + "\"" : "absent";
}

} // namespace

GameState StateOf(const std::string& game) {
    // Walked here rather than with Snapshot(), whose relative paths resolve every component: the
    // random walk takes this state after each of its thousands of steps. Links are not followed.
    GameState state;
    for (auto it = std::filesystem::recursive_directory_iterator(game);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        // Cuts off the game folder and one separator, so `game` must come without a trailing
        // slash: with /t/g, the path /t/g/Data/a.dat becomes Data/a.dat.
        const std::string rel = it->path().generic_string().substr(game.size() + 1);
        if (IsRegistryOrModFolder(rel)) {
            // Stops the iterator from going down into InstalledMods. The folder itself is not
            // recorded either, so its appearance after a first install is no difference.
            if (it->is_directory())
                it.disable_recursion_pending();
        } else if (it->is_directory()) {
            state.folders.push_back(rel);
        } else if (it->is_regular_file()) {
            state.files[rel] = ReadFile(it->path().string());
        }
    }
    // Directory iteration has no specified order; sorting makes the list the same from run to run.
    std::sort(state.folders.begin(), state.folders.end());
    return state;
}

// Compares whole path components, so the backup folder is recognised at any depth and in any
// letter case, while a name that merely contains its name is kept.
std::map<std::string, std::string> VisibleFiles(const std::string& game) {
    auto files = StateOf(game).files;
    std::erase_if(files, [](const auto& f) {
        for (const auto& part : std::filesystem::path(f.first))
            if (EqualNoCase(part.string(), kBackupFolder))
                return true;
        return EndsWithBak(f.first);
    });
    return files;
}

// Merges both maps by name, with nullopt for the side that lacks the file. An empty file and a
// missing one therefore differ, and are shown as "" and absent.
std::string FileDifferences(const std::map<std::string, std::string>& expected,
                            const std::map<std::string, std::string>& found) {
    std::map<std::string, std::pair<Content, Content>> all;
    for (const auto& [name, bytes] : expected)
        all[name].first = bytes;
    for (const auto& [name, bytes] : found)
        all[name].second = bytes;
    std::string text;
    for (const auto& [name, pair] : all)
        if (pair.first != pair.second)
            text += "    " + name + ": expected " + Show(pair.first) + ", found " +
                    Show(pair.second) + "\n";
    return text;
}

// Folders are looked up in both directions by search, so neither list has to be sorted; Finish()
// relies on this when it appends a folder to the expected state.
std::string StateDifferences(const GameState& expected, const GameState& found) {
    std::string text = FileDifferences(expected.files, found.files);
    for (const auto& folder : found.folders)
        if (std::find(expected.folders.begin(), expected.folders.end(), folder) ==
            expected.folders.end())
            text += "    folder " + folder + " left behind\n";
    for (const auto& folder : expected.folders)
        if (std::find(found.folders.begin(), found.folders.end(), folder) == found.folders.end())
            text += "    folder " + folder + " gone\n";
    return text;
}

// The old configuration is let go before the folder under it is emptied, and the new one is opened
// last, when the files are in place. An empty `folder` keeps the current gameFolder, so a folder
// given once stays in use for later calls. The folder must already exist, as listing a missing one
// throws.
void LayerOrder::NewGame(const std::map<std::string, std::string>& dataFiles,
                         const std::string& folder,
                         const std::map<std::string, std::string>& otherFiles) {
    config.reset();
    ui.answers.clear();
    if (!folder.empty())
        gameFolder = folder;
    for (const auto& entry : std::filesystem::directory_iterator(gameFolder))
        std::filesystem::remove_all(entry.path());
    WriteFile(gameFolder + "/Varlock.exe", "");
    MakeDirs(gameFolder + "/Data");
    for (const auto& [name, bytes] : dataFiles)
        WriteFile(gameFolder + "/Data/" + name, bytes);
    for (const auto& [path, bytes] : otherFiles)
        WriteFile(gameFolder + "/" + path, bytes);
    ReopenConfig();
}

void LayerOrder::ReopenConfig() {
    // Without this reset the new configuration would be built while the old one still exists,
    // because the assignment below destroys the old object after make_unique has returned.
    config.reset();
    ConfigOptions options;
    options.gameFolder = gameFolder;
    config = std::make_unique<CLocalConfig>(options);
    // A failed ASSERT leaves just this function; the caller goes on running with the failure
    // recorded.
    ASSERT_TRUE(config->IsReady());
}

// The game folder must already be laid out, with gameData equal to its files in Data, because
// m_before is taken here as the state to return to. `otherVersions` needs an entry for each mod,
// as both lists are read with the same index. A mod's index also ties it to its two packages, so
// whatever swaps versions must swap packages too.
LayerOrder::Walk::Walk(LayerOrder& fixture, std::vector<TestMod> mods,
                       std::vector<TestMod> otherVersions,
                       const std::map<std::string, std::string>& gameData)
    : m_f(fixture), m_mods(std::move(mods)), m_otherVersions(std::move(otherVersions)),
      m_installed(m_mods.size(), false), m_model(gameData), m_before(StateOf(fixture.gameFolder)) {
    for (std::size_t i = 0; i < m_mods.size(); ++i) {
        m_packages.push_back(
            m_f.Package("m" + std::to_string(i) + ".vlm", m_mods[i].Ini(), m_mods[i].Entries()));
        m_otherPackages.push_back(m_f.Package("m" + std::to_string(i) + "-other.vlm",
                                              m_otherVersions[i].Ini(),
                                              m_otherVersions[i].Entries()));
    }
    m_others = VisibleFiles(m_f.gameFolder);
    // Data is the model's part. What is left, such as Varlock.exe, has to stay the same unless
    // LegacyStep() changes it.
    std::erase_if(m_others, [](const auto& f) { return f.first.starts_with("Data/"); });
}

std::size_t LayerOrder::Walk::IndexOf(const std::string& name) const {
    for (std::size_t i = 0; i < m_mods.size(); ++i)
        if (m_mods[i].name == name)
            return i;
    throw std::invalid_argument("no mod " + name);
}

std::string LayerOrder::Walk::Errors() const {
    std::string errors;
    for (const auto& e : m_f.ui.Errors())
        errors += "\n    " + e;
    return errors;
}

// Puts the model's top layers and m_others together into the full set of files the game should
// see. A file too many is caught as well as one missing or with wrong bytes.
bool LayerOrder::Walk::CheckTop() {
    std::map<std::string, std::string> expected = m_others;
    for (const auto& [name, bytes] : m_model.Top())
        expected["Data/" + name] = bytes;
    const std::string diff = FileDifferences(expected, VisibleFiles(m_f.gameFolder));
    return diff.empty() || Fail("after the last step, files are off their top layer:\n" + diff);
}

// The caller must clear the messages and take both trees before the attempt, since the message
// count and the comparisons cover whatever happened from then on.
bool LayerOrder::Walk::CheckRefused(bool done, const Tree& game0, const Tree& outside0) {
    if (done)
        return Fail("the last step was not refused");
    if (m_f.ui.Errors().size() != 1)
        return Fail("the last step was refused without exactly one message:" + Errors());
    if (TreeOf(m_f.gameFolder) != game0)
        return Fail("the last step was refused after a change in the game folder");
    if (TreeOf(m_f.outside.Path()) != outside0)
        return Fail("the last step was refused after a change outside the game folder");
    return true;
}

// Switches the mod between installed and not installed. The step is noted before it is tried, so
// the last step in a report is the one that failed.
bool LayerOrder::Walk::Step(std::size_t mod) {
    const TestMod& m = m_mods[mod];
    const bool install = !m_installed[mod];
    m_steps.push_back((install ? "install " : "uninstall ") + m.name);
    m_f.ui.events.clear();
    // A refused mod is never marked as installed, so another step on it tries the install again
    // and must again change nothing.
    if (install && m.refused) {
        const Tree game0 = TreeOf(m_f.gameFolder);
        const Tree outside0 = TreeOf(m_f.outside.Path());
        return CheckRefused(m_f.Install(m_packages[mod]), game0, outside0);
    }
    if (!(install ? m_f.Install(m_packages[mod]) : m_f.Uninstall(m.name)))
        return Fail("the last step was refused:" + Errors());
    // The records and the model follow after the real operation has succeeded. m_order must stay
    // in install order, since Update() reads from it which mods lie below.
    m_installed[mod] = install;
    if (install) {
        m_model.Install(m);
        m_order.push_back(m.name);
    } else {
        m_model.Uninstall(m.name);
        std::erase(m_order, m.name);
    }
    return CheckTop();
}

// The mod must be installed. Installing the other package, which has the same mod name, is what
// makes this an update; m_installed and m_order stay as they are because the mod keeps its place.
bool LayerOrder::Walk::Update(std::size_t mod) {
    const TestMod& next = m_otherVersions[mod];
    m_steps.push_back("update " + next.name);
    m_f.ui.events.clear();
    if (next.refused) {
        const Tree game0 = TreeOf(m_f.gameFolder);
        const Tree outside0 = TreeOf(m_f.outside.Path());
        // A refused update returns before the swaps, so the current version stays the one that the
        // records describe.
        return CheckRefused(m_f.Install(m_otherPackages[mod]), game0, outside0);
    }
    if (!m_f.Install(m_otherPackages[mod]))
        return Fail("the update was refused:" + Errors());
    // Collects the mods installed before this one. With m_order A, B, C and an update of B, that
    // is just A.
    std::set<std::string> below;
    for (const std::string& name : m_order) {
        if (name == next.name)
            break;
        below.insert(name);
    }
    m_model.Update(next, below);
    // After the swap m_mods describes what is on disk, and the next update of this mod goes back
    // to the version it had before.
    std::swap(m_mods[mod], m_otherVersions[mod]);
    std::swap(m_packages[mod], m_otherPackages[mod]);
    return CheckTop();
}

// `order` has to cover the mods still installed; one left out would show up as a difference at the
// end. Indexes of mods that are not installed are skipped, since Step() would install them.
bool LayerOrder::Walk::Finish(const std::vector<std::size_t>& order) {
    for (std::size_t mod : order)
        if (m_installed[mod] && !Step(mod))
            return false;
    if (m_legacy == Legacy::Installed && !LegacyStep())
        return false;
    const GameState after = StateOf(m_f.gameFolder);
    GameState expected = m_before;
    const std::string leftEmpty = std::string("Data/") + kBackupFolder;
    // The empty backup folder is accepted, not demanded: it joins the expected state just when it
    // was found. The find comes before is_empty(), which would throw on a missing path.
    if (m_backupGone && std::ranges::find(after.folders, leftEmpty) != after.folders.end() &&
        std::filesystem::is_empty(m_f.gameFolder + "/" + leftEmpty))
        expected.folders.push_back(leftEmpty);
    const std::string diff = StateDifferences(expected, after);
    return diff.empty() ||
           Fail("after every mod is gone, the game folder is not as it was:\n" + diff);
}

std::string LayerOrder::Walk::Report() const {
    std::string text = "  mods:\n";
    for (const auto& m : m_mods)
        text += "    " + m.Describe() + (m.refused ? " (refused)" : "") + "\n";
    text += "  steps:";
    for (const auto& s : m_steps)
        text += " " + s + ",";
    // Replaces the last character, the comma after the final step, with a line break.
    text.back() = '\n';
    return text + "  " + m_failure;
}

namespace {

// These lines aim at the folder Legacy instead of Data, so the model knows nothing of them. The
// names must agree with the files that LegacyStep() moves and writes by hand.
constexpr const char* kLegacyIni = "[Files]\r\ng.txt=Legacy\r\nn.txt=Legacy\r\n"
                                   "[HideFiles]\r\nh.txt=Legacy\r\n";

// Keeps empty parts, so Joined() with the same separator gives the text back: "a\r\nb\r\n" splits
// into a, b and an empty part, and an empty text into one empty part. `by` must not be empty, or
// the search would never advance.
std::vector<std::string> Split(const std::string& text, const std::string& by) {
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(by, at);
        parts.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos)
            return parts;
        at = end + by.size();
    }
}

std::string Joined(const std::vector<std::string>& parts, const std::string& by) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i ? by : "") + parts[i];
    return text;
}

} // namespace

// An earlier version placed g.txt over the game's (kept as g.txt.BAK), placed n.txt, and hid
// h.txt into the backup folder; it wrote the registry line and the mod.ini copy, no ledger.
// Its uninstall keeps the placed files, which nothing proves to be the mod's, and their .BAK,
// names them, and brings h.txt back.
bool LayerOrder::Walk::LegacyStep() {
    namespace fs = std::filesystem;
    const std::string legacy = m_f.gameFolder + "/Legacy/";
    m_f.ui.events.clear();
    // The first call needs Legacy/g.txt and Legacy/h.txt in the game folder, as a rename of a
    // missing file throws. The next call uninstalls; there must be no further one once the state
    // is Gone, because it would try that uninstall again.
    if (m_legacy == Legacy::NotYet) {
        m_steps.push_back("earlier version installs Old");
        fs::rename(legacy + "g.txt", legacy + "g.txt.BAK");
        WriteFile(legacy + "g.txt", "Old g");
        WriteFile(legacy + "n.txt", "Old n");
        MakeDirs(legacy + kBackupFolder);
        fs::rename(legacy + "h.txt", legacy + kBackupFolder + "/h.txt");
        WriteFile(m_f.gameFolder + "/InstalledMods/Old/mod.ini",
                  EngineFixture::Ini("Old", kLegacyIni));
        const std::string registry = m_f.gameFolder + "/instmods.ini";
        std::string text = ReadFile(registry);
        if (text.empty())
            text = "[InstalledMods]\r\n[ExclusiveFiles]\r\n";
        // Inserting before [ExclusiveFiles] makes Old the last line of the [InstalledMods]
        // section. The mod's line has to be there before the configuration is opened again.
        text.insert(text.find("[ExclusiveFiles]"), "Old\r\n");
        WriteFile(registry, text);
        m_f.ReopenConfig();
        m_legacy = Legacy::Installed;
        // m_others follows what is visible now, so g.txt.BAK and the hidden h.txt do not appear in
        // it.
        m_others["Legacy/g.txt"] = "Old g";
        m_others["Legacy/n.txt"] = "Old n";
        m_others.erase("Legacy/h.txt");
        // m_before describes the end of the walk, so it already takes in what the later uninstall
        // will leave. The .BAK entry must be copied first, while g.txt still has the game's bytes.
        // The entry for h.txt stays, because that file comes back.
        m_before.files["Legacy/g.txt.BAK"] = m_before.files["Legacy/g.txt"];
        m_before.files["Legacy/g.txt"] = "Old g";
        m_before.files["Legacy/n.txt"] = "Old n";
        return CheckTop();
    }
    m_steps.push_back("uninstall Old");
    if (!m_f.Uninstall("Old"))
        return Fail("the last step was refused:" + Errors());
    m_legacy = Legacy::Gone;
    const auto errors = m_f.ui.Errors();
    const std::string game = m_f.config->GetGameFolder();
    // This uninstall succeeds and still has to give exactly one message, which names all three
    // files that stay behind.
    if (errors.size() != 1 ||
        !std::ranges::all_of(
            std::vector<std::string>{"g.txt", "g.txt.BAK", "n.txt"}, [&](const std::string& name) {
                return errors[0].find(Native(game + "/Legacy/" + name)) != std::string::npos;
            }))
        return Fail("the files kept without proof are not named in one message:" + Errors());
    m_others["Legacy/h.txt"] = m_before.files["Legacy/h.txt"];
    return CheckTop();
}

std::string LayerOrder::Walk::LedgerPath(const std::string& mod) const {
    return m_f.gameFolder + "/InstalledMods/" + mod + "/ledger.txt";
}

bool LayerOrder::Walk::Tamper(std::mt19937_64& rng) {
#ifdef _WIN32
    constexpr std::size_t kDamages = 4; // no links
    static constexpr Damage kKinds[] = {Damage::DoubledLine, Damage::BackupPlace,
                                        Damage::BackupEdited, Damage::BackupGone};
#else
    constexpr std::size_t kDamages = 5;
    static constexpr Damage kKinds[] = {Damage::DoubledLine, Damage::BackupPlace,
                                        Damage::BackupEdited, Damage::BackupGone,
                                        Damage::BackupLink};
#endif
    // kDamages must match the length of kKinds. The same draw can mean different damage on each
    // platform: 7 gives 7 % 5 = 2, BackupEdited, but on Windows 7 % 4 = 3, BackupGone.
    const Damage damage = kKinds[rng() % kDamages];
    return damage == Damage::DoubledLine || damage == Damage::BackupPlace
               ? TamperRecord(rng, damage)
               : TamperBackup(rng, damage);
}

// A ledger names a file twice, or keeps a game file's own version in a place that is not one of
// its backup places: the mod's uninstall is refused before any change.
bool LayerOrder::Walk::TamperRecord(std::mt19937_64& rng, Damage damage) {
    // `mod` is an index into m_mods, and `line` an index into that mod's split ledger in `lines`.
    struct Choice {
        std::size_t mod;
        std::size_t line;
    };
    std::vector<Choice> choices;
    std::vector<std::vector<std::string>> lines(m_mods.size());
    for (std::size_t mod = 0; mod < m_mods.size(); ++mod) {
        if (!m_installed[mod])
            continue;
        lines[mod] = Split(ReadFile(LedgerPath(m_mods[mod].name)), "\r\n");
        for (std::size_t i = 0; i < lines[mod].size(); ++i) {
            const std::string& line = lines[mod][i];
            // Any place or hide line can be doubled, but a backup place can be falsified just
            // where the line records an original.
            if ((line.starts_with("place\t") || line.starts_with("hide\t")) &&
                (damage == Damage::DoubledLine || line.find("\toriginal\t") != std::string::npos))
                choices.push_back({mod, i});
        }
    }
    if (choices.empty())
        return true;
    const Choice c = choices[rng() % choices.size()];
    const std::string& name = m_mods[c.mod].name;
    const std::string ledger = LedgerPath(name);
    const std::string text = ReadFile(ledger);
    auto damaged = lines[c.mod];
    // The ledger's final line break leaves an empty last part. It is dropped so that a doubled
    // line follows directly on the others, and the write below adds the break again.
    if (damaged.back().empty())
        damaged.pop_back();
    if (damage == Damage::DoubledLine) {
        damaged.push_back(damaged[c.line]);
    } else {
        auto fields = Split(damaged[c.line], "\t");
        // The fifth field is the backup's path below the game folder, the same one that
        // TamperBackup() reads.
        fields[4] = "instmods.ini";
        damaged[c.line] = Joined(fields, "\t");
    }
    WriteFile(ledger, Joined(damaged, "\r\n") + "\r\n");
    m_steps.push_back(std::string(damage == Damage::DoubledLine ? "double " : "misplace ") +
                      Split(damaged[c.line], "\t")[1] + " in the ledger of " + name +
                      ", uninstall " + name + " (refused)");
    m_f.ui.events.clear();
    // Taken after the damage is written, so the damage itself does not count as a change made by
    // the refused uninstall.
    const Tree game0 = TreeOf(m_f.gameFolder);
    const Tree outside0 = TreeOf(m_f.outside.Path());
    const bool ok = CheckRefused(m_f.Uninstall(name), game0, outside0);
    // The ledger is put back whether or not the check passed. The mod is still installed, so
    // m_installed, m_order and the model need no change.
    WriteFile(ledger, text);
    return ok;
}

// The backup of a game file under exactly one mod's layer, which that mod's uninstall moves
// back, is edited or replaced by a link (the uninstall is refused before any change, and the
// backup then put back), or deleted (the uninstall goes ahead, leaves the file as it is and
// names it).
bool LayerOrder::Walk::TamperBackup(std::mt19937_64& rng, Damage damage) {
    namespace fs = std::filesystem;
    // Names() runs in the sorted order of the model's map, so the same model and the same random
    // state draw the same backup.
    std::vector<std::pair<std::string, std::size_t>> choices; // (name, mod)
    for (const auto& name : m_model.Names())
        if (const std::string mod = m_model.SoleModOverGameFile(name); !mod.empty())
            choices.emplace_back(name, IndexOf(mod));
    if (choices.empty())
        return true;
    const auto [name, mod] = choices[rng() % choices.size()];
    const std::string& modName = m_mods[mod].name;
    std::string location;
    for (const auto& line : Split(ReadFile(LedgerPath(modName)), "\r\n"))
        if (const auto fields = Split(line, "\t"); fields.size() > 4 && fields[1] == "Data/" + name)
            location = fields[4];
    // The model says that the game's own file lies under this mod, so a ledger without a backup
    // place for it is a failure in itself.
    if (location.empty())
        return Fail("the ledger of " + modName + " keeps no backup of Data/" + name);
    const std::string backup = m_f.gameFolder + "/" + location;
    const std::string bytes = ReadFile(backup);
    const char* what = damage == Damage::BackupEdited ? "edit "
                       : damage == Damage::BackupLink ? "link "
                                                      : "delete ";
    m_steps.push_back(what + location + ", uninstall " + modName);
    m_f.ui.events.clear();
    if (damage == Damage::BackupGone) {
        fs::remove(backup);
        if (!m_f.Uninstall(modName))
            return Fail("the last step was refused:" + Errors());
        if (m_f.ui.Errors().size() != 1 ||
            m_f.ui.Errors()[0].find(Native(m_f.config->GetGameFolder() + "/" + location)) ==
                std::string::npos)
            return Fail("the missing backup is not named in one message:" + Errors());
        m_installed[mod] = false;
        std::erase(m_order, modName);
        // Must come before the model's uninstall, while the mod's layer is still on top. If the
        // game had "game a" under the mod's "m a.dat", the bottom becomes "m a.dat" and stays when
        // the layer goes. If the mod hid the file, the bottom becomes absent, and the file is
        // taken out of m_before below.
        m_model.KeepTopAsBase(name);
        m_model.Uninstall(modName);
        // The backup folder it was in may be left empty: nothing was taken out of it.
        m_backupGone = true;
        // From now on the file as it is (or its absence) is the game's.
        if (const auto top = m_model.Top(); top.contains(name))
            m_before.files["Data/" + name] = top.at(name);
        else
            m_before.files.erase("Data/" + name);
        return CheckTop();
    }
    if (damage == Damage::BackupEdited) {
        WriteFile(backup, "edited");
    } else {
        fs::remove(backup);
        // The link leads either out of the game folder, into the tree that is compared after the
        // attempt, or along a relative path, which is resolved from the folder the backup is in.
        fs::create_symlink(rng() % 2 ? m_f.outside / "victim.txt" : "../Varlock.exe", backup);
    }
    const Tree game0 = TreeOf(m_f.gameFolder);
    const Tree outside0 = TreeOf(m_f.outside.Path());
    const bool ok = CheckRefused(m_f.Uninstall(modName), game0, outside0);
    // Removing a link deletes the link and not its target. It has to go before the bytes are
    // written back, since a write to this path could otherwise pass through the link.
    fs::remove(backup);
    WriteFile(backup, bytes);
    return ok;
}

} // namespace vt_test::layers
