// The parts the report dialogs (a mod's details, the conflicts, verify) share: a sortable table
// whose long texts are elided in the middle and shown whole in their tooltips, a heading, and a
// dialog frame that is resizable and closes with its Close button or Escape.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QLabel;
class QTreeWidget;
class QVBoxLayout;

namespace gui {

// A table with these column headers; sorted by a click on a header, first by its first column.
QTreeWidget* MakeReportTable(QWidget* owner, const QString& objectName,
                             const QString& accessibleName, const QStringList& headers);
// Appends a row; every cell's tooltip is its whole text.
void AddReportRow(QTreeWidget& table, const QStringList& texts);
// The texts of every row, in the order shown.
std::vector<QStringList> ReportRows(const QTreeWidget& table);

// A dialog over `owner` with the program's face, a vertical layout and, at its end, Close.
class CReportDlg : public QDialog {
    Q_OBJECT

public:
    CReportDlg(QWidget* owner, const QString& title, const QString& objectName);

protected:
    // A line of text (word-wrapped), or a label for the control that follows it.
    QLabel* AddText(const QString& objectName, const QString& text);
    QLabel* AddLabelFor(QWidget* buddy, const QString& objectName, const QString& text);
    // The notes on records that could not be read, one paragraph each; nothing when none.
    void AddNotes(const std::vector<std::string>& notes);
    void AddTable(QTreeWidget* table);
    // Close, last; sizes the dialog.
    void Finish();

private:
    QVBoxLayout* m_layout = nullptr;
};

} // namespace gui
