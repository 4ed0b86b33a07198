// What a user meets beyond the commands themselves: long texts, dropped packages, the game
// folder's line, the busy window of recovery and the accessible names of every control.
#include "GuiTestSupport.h"

#include "app/AboutDlg.h"
#include "app/ConfirmInstall.h"
#include "app/ElidedLabel.h"
#include "app/GameFolderDlg.h"
#include "app/ProgressDlg.h"
#include "app/QuillonDlg.h"
#include "engine/Journal.h"
#include "presenter/InstallPreview.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace vt_gui_test;

namespace {

// A description of many lines, longer than a profile lookup's 4095 characters.
std::string LongDescription() {
    std::string text;
    for (int line = 1; line <= 44; ++line)
        text += "Line " + std::to_string(line) + " of the description, " + std::string(80, 'x') +
                " end. ";
    return text + "THE LAST WORDS";
}

// The description pane scrolls to its end, and holds the whole text.
void ExpectScrollsToTheEnd(QWidget& window) {
    auto* area = window.findChild<QScrollArea*>("scrollDescription");
    ASSERT_NE(area, nullptr);
    QLabel& pane = DescriptionPane(window);
    EXPECT_TRUE(pane.text().endsWith("THE LAST WORDS"));
    EXPECT_GT(pane.text().size(), 4095);
    QScrollBar* bar = area->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0) << "the text is taller than its pane";
    bar->setValue(bar->maximum());
    // The last line is inside the pane's view once scrolled down.
    const int bottom = pane.mapTo(area->viewport(), QPoint(0, pane.height())).y();
    EXPECT_LE(bottom, area->viewport()->height() + 1);
}

TEST(LongTextTest, DescriptionsScrollToTheirEndInTheWindowAndTheConfirmation) {
    GameFolder game;
    game.SetRegistry({"Long"});
    game.AddInstalledCopy("Long", LongDescription());
    CQuillonDlg window(game.Options());
    window.resize(window.minimumSize());
    window.show();
    ClickEntry(window, 0);
    QTest::qWait(0);
    ExpectScrollsToTheEnd(window);

    CConfirmInstall confirm(&window);
    confirm.m_strName = "Long";
    confirm.m_strDescription = "Line\n" + LongDescription();
    confirm.show();
    QTest::qWait(0);
    ExpectScrollsToTheEnd(confirm);
}

// A name longer than its place is shortened there; its tooltip shows the whole name, escaped,
// never read as markup.
TEST(LongTextTest, LongNamesAreShortenedWithTheWholeNameInTheirTooltip) {
    const std::string name = "<b>Bold</b> " + std::string(200, 'N') + " &amp; end";
    const QString shown = QString::fromStdString(name);
    const auto tipText = [](const QString& tip) {
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText();
    };

    GameFolder game;
    game.SetRegistry({name});
    CQuillonDlg window(game.Options());
    window.show();
    QListWidget& list = InstalledList(window);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(tipText(list.item(0)->toolTip()), shown);
    EXPECT_EQ(list.textElideMode(), Qt::ElideRight);
    EXPECT_EQ(list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    CConfirmInstall confirm(&window);
    confirm.m_strName = name;
    confirm.show();
    auto* label = confirm.findChild<CElidedLabel*>("textName");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->FullText(), shown);
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    EXPECT_EQ(tipText(label->toolTip()), shown);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// The line under the list names the open game folder, shortened in its middle, whole in its
// tooltip, and follows a change of folder.
TEST(GameFolderLineTest, NamesTheOpenFolder) {
    GameFolder game;
    CQuillonDlg window(game.Options());
    window.show();
    auto* line = window.findChild<CElidedLabel*>("labelGameFolder");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->FullText(), QString::fromStdString("Game folder: " + game.Path()));
    EXPECT_TRUE(line->toolTip().contains(QString::fromStdString(game.Path())));
    EXPECT_TRUE(line->isVisible());

    vt_test::TempDir deep;
    GameFolder other(deep / (std::string(120, 'd') + "/Varlock"));
    ASSERT_TRUE(window.SwitchGameFolder({other.Path(), GameSource::Chosen}));
    EXPECT_EQ(line->FullText(), QString::fromStdString("Game folder: " + other.Path()));
    EXPECT_TRUE(line->text().startsWith("Game folder: "));
    EXPECT_TRUE(line->text().endsWith("/Varlock"));
    EXPECT_TRUE(line->text().contains(QChar(0x2026)));
}

// Packages dropped together are installed one after the other; one that is refused does not
// stop the next, and the user is told about each.
TEST(DropTest, SeveralPackagesAreInstalledOneAfterTheOther) {
    GameFolder game;
    const std::string alpha = game.MakePackage("Alpha", "First");
    const std::string beta = game.MakePackage("Beta", "Second");
    vt_test::TempDir elsewhere;
    const std::string broken = elsewhere / "broken.vlm";
    vt_test::WriteFile(broken, "not a zip archive");
    CQuillonDlg window(game.Options());
    window.show();

    ConfirmSeen first, second;
    MessageSeen refusal;
    ModalScript script;
    script.Then(AnswerConfirm(true, &first))
        .Then(ClickMessageBox(QMessageBox::Ok, &refusal))
        .Then(AnswerConfirm(true, &second));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(alpha)),
                  QUrl::fromLocalFile(QString::fromStdString(broken)),
                  QUrl::fromLocalFile(QString::fromStdString(elsewhere.Path())), // a folder
                  QUrl::fromLocalFile(QString::fromStdString(beta))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);

    EXPECT_TRUE(QTest::qWaitFor([&] { return script.Finished(); }, 10000));
    EXPECT_TRUE(script.Unexpected().empty()) << Describe(script.Unexpected());
    EXPECT_EQ(first.name, "Alpha");
    EXPECT_TRUE(refusal.text.contains("broken.vlm is not a zip archive"))
        << refusal.text.toStdString();
    EXPECT_EQ(second.name, "Beta");
    EXPECT_EQ(Entries(window), (QStringList{"Alpha", "Beta"}));
}

// Records the busy windows shown while it lives, with their text.
class BusyWatch : public QObject {
public:
    BusyWatch() { qApp->installEventFilter(this); }
    ~BusyWatch() override { qApp->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* progress = qobject_cast<CProgressDlg*>(object))
                texts << progress->findChild<QLabel*>("labelSwapping")->text();
        return false;
    }
};

// Recovery at start shows a busy window while it works (here on a journal it cannot trust,
// which it then reports), and none when there is nothing to recover.
TEST(RecoveryBusyTest, ABusyWindowShowsWhileRecoveryWorks) {
    for (const bool unfinished : {false, true}) {
        SCOPED_TRACE(unfinished);
        GameFolder game;
        if (unfinished) {
            vt_test::WriteFile(
                game / (std::string("InstalledMods/Cut/") + COperationJournal::kFileName),
                "not a record\n");
        }
        ModalScript script;
        if (unfinished)
            script.Then(ClickMessageBox(QMessageBox::Ok));
        BusyWatch watch;
        CQuillonDlg window(game.Options());
        EXPECT_TRUE(script.Finished());
        ASSERT_EQ(watch.texts.size(), unfinished ? 1 : 0);
        if (unfinished) {
            EXPECT_TRUE(watch.texts[0].startsWith("Settling an install or uninstall"));
        }
        EXPECT_EQ(window.findChildren<CProgressDlg*>().size(), 0) << "gone once recovery ends";
    }
}

// Every control a user can reach, and every picture, has a name for assistive technology.
void ExpectAccessibleNames(QWidget& window) {
    QTest::qWait(0);
    int checked = 0;
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (!control->isVisibleTo(&window))
            continue;
        const auto* label = qobject_cast<QLabel*>(control);
        const bool picture = label && !label->pixmap().isNull();
        const bool reached = control->focusPolicy() != Qt::NoFocus;
        if (!picture && !reached && !qobject_cast<QProgressBar*>(control))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
            << control->metaObject()->className() << " " << control->objectName().toStdString()
            << " in " << window.metaObject()->className();
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(AccessibilityTest, EveryControlHasAName) {
    GameFolder game;
    game.InstallOnDisk({"Alpha"});
    CQuillonDlg window(game.Options());
    window.show();
    ClickEntry(window, 0);
    ExpectAccessibleNames(window);

    // The confirmation with a plan, and refused.
    for (const bool refused : {false, true}) {
        CConfirmInstall confirm(&window);
        confirm.m_strName = "Alpha";
        confirm.m_preview =
            refused ? CInstallPreview::Refusal(game.Path(), "Error: refused.")
                    : CInstallPreview::FromPlan(game.Path(), {{"place", "Data/a.dat", ""},
                                                              {"override", "Data/b.dat", "Beta"}});
        confirm.show();
        ExpectAccessibleNames(confirm);
    }

    auto progress = window.OpenProgress();
    ExpectAccessibleNames(*dynamic_cast<CProgressDlg*>(progress.get()));
    progress.reset();

    CAboutDlg about(&window);
    about.show();
    ExpectAccessibleNames(about);

    CGameFolderDlg chooser(&window, {{game.Path(), GameSource::Steam}}, 0);
    chooser.show();
    ExpectAccessibleNames(chooser);
}

} // namespace
