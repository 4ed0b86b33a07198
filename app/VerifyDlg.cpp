#include "app/VerifyDlg.h"

#include "app/GuiSupport.h"

#include <QTreeWidget>

#include <map>

CVerifyDlg::CVerifyDlg(QWidget* owner, const std::string& mod,
                       const std::vector<CVerifyLine>& lines)
    : CReportDlg(owner,
                 mod.empty() ? tr("Verify All Mods") : tr("Verify %1").arg(gui::ToShown(mod)),
                 QStringLiteral("VerifyDlg")) {
    AddText(QStringLiteral("textSummary"), Summary(lines));
    QTreeWidget* table =
        gui::MakeReportTable(this, QStringLiteral("tableResults"), tr("Files checked"),
                             {tr("Result"), tr("File"), tr("Mod")});
    for (const CVerifyLine& line : lines)
        gui::AddReportRow(*table,
                          {gui::ToQt(line.word), gui::ToShown(line.path), gui::ToShown(line.mod)});
    AddLabelFor(table, QStringLiteral("labelResults"), tr("&Files checked:"));
    AddTable(table);
    Finish();
    table->setFocus();
}

QString CVerifyDlg::Summary(const std::vector<CVerifyLine>& lines) {
    std::map<std::string, std::size_t> counts; // by word, in byte order
    for (const CVerifyLine& line : lines)
        ++counts[line.word];
    if (lines.empty())
        return tr("No installed mod has a file to check.");
    if (counts.size() == 1 && counts.count("ok"))
        return tr("All %1 files are as recorded.").arg(lines.size());
    QStringList parts;
    // "ok" first, then the others in byte order.
    if (const auto ok = counts.find("ok"); ok != counts.end())
        parts << tr("%1 ok").arg(ok->second);
    for (const auto& [word, count] : counts)
        if (word != "ok")
            parts << QStringLiteral("%1 %2").arg(count).arg(gui::ToQt(word));
    return tr("%1 files checked: %2.").arg(lines.size()).arg(parts.join(QStringLiteral(", ")));
}
