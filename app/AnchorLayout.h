// A layout for a client area whose controls were placed at fixed positions: at the area's base
// size each control keeps the geometry it was given, and when the area grows each of its four
// edges moves by a fixed share of the extra width or height. So the window's controls keep
// today's places at the smallest size and chosen ones stretch as the window is enlarged.
#pragma once

#include <QLayout>
#include <QRect>
#include <QSize>

#include <memory>
#include <vector>

class QWidget;

class CAnchorLayout : public QLayout {
public:
    // How far each edge follows the extra size: 0 stays, 1 moves by all of it.
    struct Anchors {
        double left = 0;
        double top = 0;
        double right = 0;
        double bottom = 0;
    };

    // The layout of `area`, whose current size is the base and the smallest size.
    explicit CAnchorLayout(QWidget* area);
    ~CAnchorLayout() override;

    // Manages a child control of the area from its current geometry.
    void AddAnchored(QWidget* control, Anchors anchors);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        std::unique_ptr<QLayoutItem> item;
        QRect base;
        Anchors anchors;
    };

    QSize m_base;
    std::vector<Entry> m_entries;
};
