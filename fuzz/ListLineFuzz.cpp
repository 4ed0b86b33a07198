// The list lines of mod.ini ([Files], [HideFiles], [ExclusiveFiles]), the game-folder
// confinement of their targets and of exclusive claims, and the lines as they are shown.
#include "FuzzSupport.h"

#include "common/Paths.h"
#include "common/Printable.h"
#include "common/ProgramFiles.h"
#include "common/TextReader.h"
#include "config/LocalConfig.h"
#include "engine/EngineSupport.h"
#include "mods/ListLine.h"
#include "platform/Names.h"

namespace {

void CheckLine(const std::string& game, const std::string& text, plat::NameCache& names) {
    const CListLine line = ParseListLine(game, text, &names);
    const std::string shown = "line \"" + Shown(text) + "\"";
    FUZZ_CHECK(line.valid || !line.inside, shown);
    if (line.Usable()) {
        // The target file lies below the game folder, in the target folder, and is not the
        // program's own.
        std::vector<std::string> parts;
        FUZZ_CHECK(LiesBelow(game, line.targetFile, &parts),
                   shown + " targets " + Shown(line.targetFile));
        FUZZ_CHECK(!IsProgramPath(parts), shown + " targets the program's " + line.targetFile);
        FUZZ_CHECK(line.targetFolder == game || LiesBelow(game, line.targetFolder),
                   shown + " has the folder " + Shown(line.targetFolder));
        FUZZ_CHECK(
            line.targetFile.compare(0, line.targetFolder.size() + 1, line.targetFolder + "/") == 0,
            shown + ": " + Shown(line.targetFile) + " is not in " + Shown(line.targetFolder));
    }
    // A claim names a plain path below the game folder, in its normal form.
    if (const auto claim = ClaimedPath(text)) {
        FUZZ_CHECK(plat::IsPlainRelativePath(NativePath(*claim)),
                   shown + " claims " + Shown(*claim));
        FUZZ_CHECK(ClaimedPath(*claim) == claim && SameClaim(text, *claim),
                   shown + " claims " + Shown(*claim) + ", which is not its own claim");
    }
    // What is shown escapes everything that would act, so showing it again changes nothing.
    for (const TextShape shape : {TextShape::Line, TextShape::Paragraph}) {
        const std::string printable = Printable(text, shape);
        FUZZ_CHECK(Printable(printable, shape) == printable,
                   shown + " is shown as " + Shown(printable));
    }
    // Without the name cache the same line gives the same result.
    const CListLine uncached = ParseListLine(game, text);
    FUZZ_CHECK(uncached.inside == line.inside && uncached.programFile == line.programFile &&
                   uncached.targetFolder == line.targetFolder &&
                   uncached.targetFile == line.targetFile,
               shown + " differs without the name cache");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& game = GameFolder();
    CTextFile file;
    file.OpenText(InputText(data, size));
    plat::NameCache names;

    // Every line of the input as a list line, as the sections hand them over: trimmed.
    std::string text;
    file.Rewind();
    while (ReadTrimmedLine(file, text))
        if (!text.empty())
            CheckLine(game, text, names);

    for (const char* header : {kFilesHeader, kHideFilesHeader, kExclusiveHeader}) {
        for (const auto& entry : ReadListSection(file, header)) {
            FUZZ_CHECK(!entry.empty() && entry == Trim(entry) && !IsSectionHeader(entry),
                       std::string(header) + " entry \"" + Shown(entry) + "\"");
            // An exclusive file that the registry can hold is read back from it as it was.
            if (std::string(header) == kExclusiveHeader && CLocalConfig::IsRegistrableName(entry)) {
                std::string problem;
                const auto lists =
                    CLocalConfig::ParseRegistry(CLocalConfig::RegistryText({{}, {entry}}), problem);
                FUZZ_CHECK(problem.empty() && lists.exclusiveFiles.size() == 1 &&
                               lists.exclusiveFiles.front() == entry,
                           "exclusive file \"" + Shown(entry) + "\" not read back");
            }
        }
    }
    return 0;
}
