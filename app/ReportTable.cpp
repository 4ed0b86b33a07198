/*
 * Builds the report tables and the dialog frame around them. A caller makes a table, adds its
 * rows, then hands it to the dialog, whose vertical layout shows the parts in the order they were
 * added. Column widths are measured at that handover, so the rows must be in the table by then.
 * The closing step comes last because it puts the button row at the bottom.
 */
#include "app/ReportTable.h"

#include "app/GuiSupport.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace gui {

QTreeWidget* MakeReportTable(QWidget* owner, const QString& objectName,
                             const QString& accessibleName, const QStringList& headers) {
    auto* table = new QTreeWidget(owner); // owned by the dialog
    table->setObjectName(objectName);
    table->setAccessibleName(accessibleName);
    table->setColumnCount(static_cast<int>(headers.size()));
    table->setHeaderLabels(headers);
    table->setRootIsDecorated(false);
    table->setUniformRowHeights(true);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setTextElideMode(Qt::ElideMiddle);
    table->header()->setStretchLastSection(true);
    table->header()->setSectionResizeMode(QHeaderView::Interactive);
    // The rows stay in the order they were added until the user clicks a header.
    table->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the header's current indicator, so the indicator has to
    // be cleared before this call.
    table->setSortingEnabled(true);
    return table;
}

void AddReportRow(QTreeWidget& table, const QStringList& texts) {
    // With the table as its parent, the item is appended as a top-level row before its cells are
    // filled.
    auto* item = new QTreeWidgetItem(&table); // owned by the table
    for (int column = 0; column < texts.size(); ++column) {
        item->setText(column, texts[column]);
        item->setToolTip(column, texts[column]);
    }
}

std::vector<QStringList> ReportRows(const QTreeWidget& table) {
    std::vector<QStringList> rows;
    for (int row = 0; row < table.topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = table.topLevelItem(row);
        QStringList texts;
        // Goes by the table's column count: a row given two texts in a three-column table comes
        // back with three, the last one empty.
        for (int column = 0; column < table.columnCount(); ++column)
            texts << item->text(column);
        rows.push_back(texts);
    }
    return rows;
}

CReportDlg::CReportDlg(QWidget* owner, const QString& title, const QString& objectName)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(objectName);
    setWindowTitle(title);
    setAccessibleName(title);
    // The main window's face.
    QFont face(QStringLiteral("Tahoma"));
    face.setPointSize(8);
    setFont(face);
    setWindowIcon(ProgramIcon());
    setSizeGripEnabled(true);
    m_layout = new QVBoxLayout(this); // owned by this dialog
}

QLabel* CReportDlg::AddText(const QString& objectName, const QString& text) {
    auto* label = new QLabel(text, this); // children of this dialog
    label->setObjectName(objectName);
    label->setAccessibleName(text);
    // Markup characters in the text show literally; by default the label would guess whether it is
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_layout->addWidget(label);
    return label;
}

QLabel* CReportDlg::AddLabelFor(QWidget* buddy, const QString& objectName, const QString& text) {
    auto* label = new QLabel(text, this);
    label->setObjectName(objectName);
    // The & only marks the shortcut letter: "&Files checked:" gets the accessible name "Files
    // checked:".
    label->setAccessibleName(QString(text).remove(QLatin1Char('&')));
    label->setBuddy(buddy);
    m_layout->addWidget(label);
    return label;
}

void CReportDlg::AddNotes(const std::vector<std::string>& notes) {
    for (std::size_t i = 0; i < notes.size(); ++i)
        AddText(QStringLiteral("textNote%1").arg(i + 1), ToShown(notes[i], TextShape::Paragraph));
}

void CReportDlg::AddTable(QTreeWidget* table) {
    // Each column as wide as its texts to start with; the user may change them.
    for (int column = 0; column < table->columnCount(); ++column)
        table->resizeColumnToContents(column);
    // Stretch 1 against the labels' 0 gives the table the height gained when the dialog grows.
    m_layout->addWidget(table, 1);
}

void CReportDlg::Finish() {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("buttonClose"));
    close->setAccessibleName(tr("Close"));
    close->setDefault(true);
    // Close has the reject role, so a click makes the box emit rejected and ends the dialog as
    // Escape does.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_layout->addWidget(buttons);
    resize(720, 420);
}

} // namespace gui
