#include "cli/TerminalUi.h"

#include "common/Messages.h"
#include "common/Printable.h"
#include "mods/Mod.h"
#include "platform/Platform.h"
#include "presenter/InstallPreview.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

constexpr int kBarWidth = 24;
// Room for the file name, so that the whole line fits an 80-column terminal.
constexpr std::size_t kItemWidth = 44;

// The last `size` bytes of a text or a little less, starting on a whole UTF-8 character.
std::string Tail(const std::string& text, std::size_t size) {
    std::size_t start = text.size() - size;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        ++start; // a continuation byte
    return text.substr(start);
}

// The bar with its percentage, the count of files and the file being handled, e.g.
// "[######------]  50% 12/24 Data/a.dds".
class CTerminalProgress : public IProgressWindow {
public:
    explicit CTerminalProgress(CTerminalUi::StatusLine& status) : m_status(status) { Draw(); }
    ~CTerminalProgress() override { m_status.Clear(); }

    void SetProgress(std::uint16_t position) override {
        m_position = std::min<std::uint16_t>(position, 100);
        Draw();
    }
    void SetCurrentItem(const std::string& item) override {
        m_item = Printable(item);
        Draw();
    }
    void SetCount(std::uint64_t done, std::uint64_t total) override {
        m_count = std::to_string(done) + "/" + std::to_string(total);
        Draw();
    }

private:
    void Draw() {
        const int filled = m_position * kBarWidth / 100;
        std::string line =
            "\r[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3u%%", unsigned{m_position});
        line += percent;
        if (!m_count.empty())
            line += ' ' + m_count;
        if (!m_item.empty()) {
            line += ' ';
            line += m_item.size() <= kItemWidth ? m_item : "..." + Tail(m_item, kItemWidth - 3);
        }
        line += "\x1b[K"; // erase what a longer earlier line left on the right
        m_status.err << line << std::flush;
        m_status.drawn = true;
    }

    CTerminalUi::StatusLine& m_status;
    std::uint16_t m_position = 0;
    std::string m_count;
    std::string m_item;
};

// Stands in for the bar when standard error is not a terminal: scripts and logs get no
// control characters.
class CSilentProgress : public IProgressWindow {
public:
    void SetProgress(std::uint16_t) override {}
};

} // namespace

bool StderrIsTerminal() {
    return plat::StderrIsTerminal();
}

bool IsYesAnswer(const std::string& line) {
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(line.begin(), line.end(), isBlank);
    auto end = std::find_if_not(line.rbegin(), std::make_reverse_iterator(begin), isBlank).base();
    std::string word(begin, end);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word == "y" || word == "yes";
}

void CTerminalUi::StatusLine::Clear() {
    if (drawn)
        err << "\r\x1b[K" << std::flush;
    drawn = false;
}

void PrintField(std::ostream& out, const std::string& label, const std::string& value,
                TextShape shape) {
    constexpr std::size_t kLabelWidth = 15;
    out << label << std::string(kLabelWidth - std::min(kLabelWidth - 1, label.size()), ' ')
        << Printable(value, shape) << '\n';
}

CTerminalUi::CTerminalUi(std::istream& in, std::ostream& out, std::ostream& err, bool assumeYes,
                         bool drawProgress)
    : m_in(in), m_out(out), m_assumeYes(assumeYes), m_drawProgress(drawProgress), m_status{err} {}

bool CTerminalUi::ConfirmInstall(CMod& mod, const CInstallPreview& preview) {
    m_update = !preview.updates.empty();
    PrintField(m_out, "Name:", mod.m_strName);
    PrintField(m_out, "Description:", mod.m_strDescription, TextShape::Paragraph);
    m_out.flush(); // shown before the question, as the confirmation dialog shows them
    if (preview.Refused()) {
        ShowError(preview.refusal);
        return false;
    }
    if (!m_assumeYes) {
        m_status.Clear();
        PrintField(m_status.err, "Game folder:", preview.gameFolder);
        PrintField(m_status.err, "Changes:", preview.Summary());
    }
    return AskYesNo(preview.Question());
}

void CTerminalUi::ShowError(const std::string& text, const std::string& /*caption*/) {
    // The caption is the program's name, which a terminal user knows already; the line holds
    // the message text alone.
    m_status.Clear();
    m_status.err << Printable(text, TextShape::Paragraph) << std::endl;
}

bool CTerminalUi::AskYesNo(const std::string& text, const std::string& /*caption*/) {
    if (m_assumeYes)
        return true;
    // From here a signal ends the program at once; one caught before declines.
    std::optional<plat::StopSignals::Paused> paused;
    if (m_signals)
        paused.emplace(*m_signals);
    if (StopRequested())
        return false;
    m_status.Clear();
    m_status.err << Printable(text, TextShape::Paragraph) << std::endl;
    std::string line;
    if (!std::getline(m_in, line))
        return false; // end of input declines
    return IsYesAnswer(line);
}

bool CTerminalUi::StopRequested() {
    return m_signals && m_signals->Caught() != 0;
}

std::string CTerminalUi::StopReason() {
    if (!StopRequested())
        return IUserInterface::StopReason();
    return BuildMessage("Stopped by a signal (%1!s!).", {plat::SignalName(m_signals->Caught())});
}

std::optional<std::string> CTerminalUi::ChooseFile(const std::string&, const std::string&,
                                                   const std::string&) {
    return std::nullopt; // no interactive search: the game folder is named on the command line
}

std::unique_ptr<IProgressWindow> CTerminalUi::OpenProgress() {
    if (!m_drawProgress)
        return std::make_unique<CSilentProgress>();
    return std::make_unique<CTerminalProgress>(m_status);
}
