/*
 * Places each control by adding a share of the area's growth to the edges of its base geometry.
 * AddAnchored records that geometry, and setGeometry works every place out afresh from it, so
 * rounding errors do not build up over repeated resizes. The base size doubles as size hint and
 * minimum size.
 */
#include "app/AnchorLayout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

#include <cmath>

CAnchorLayout::CAnchorLayout(QWidget* area) : QLayout(area), m_base(area->size()) {
    setContentsMargins(0, 0, 0, 0);
}

CAnchorLayout::~CAnchorLayout() = default;

// The control's geometry at this moment becomes its base, so it must already stand where it
// belongs in an area of m_base size.
void CAnchorLayout::AddAnchored(QWidget* control, Anchors anchors) {
    addChildWidget(control);
    m_entries.push_back({std::make_unique<QWidgetItem>(control), control->geometry(), anchors});
    invalidate();
}

void CAnchorLayout::addItem(QLayoutItem* item) {
    // Items come only through AddAnchored; one given otherwise stays where it is.
    m_entries.push_back({std::unique_ptr<QLayoutItem>(item), item->geometry(), {}});
}

int CAnchorLayout::count() const {
    return static_cast<int>(m_entries.size());
}

QLayoutItem* CAnchorLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? m_entries[static_cast<std::size_t>(index)].item.get()
                                         : nullptr;
}

QLayoutItem* CAnchorLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    const auto at = m_entries.begin() + index;
    // Released before the erase, which would otherwise delete the item that the caller is to own
    // from here on.
    QLayoutItem* item = at->item.release();
    m_entries.erase(at);
    return item;
}

QSize CAnchorLayout::sizeHint() const {
    return m_base;
}

QSize CAnchorLayout::minimumSize() const {
    return m_base;
}

void CAnchorLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // An area smaller than the base counts as no growth, so controls then keep their base size
    // instead of shrinking.
    const int extraWidth = std::max(0, rect.width() - m_base.width());
    const int extraHeight = std::max(0, rect.height() - m_base.height());
    // Each edge is rounded on its own, so that neighbours that share a share stay apart by
    // exactly the base gap.
    const auto share = [](int extra, double part) {
        return static_cast<int>(std::lround(extra * part));
    };
    for (const Entry& entry : m_entries) {
        const QRect& base = entry.base;
        const Anchors& a = entry.anchors;
        const int left = rect.x() + base.left() + share(extraWidth, a.left);
        const int top = rect.y() + base.top() + share(extraHeight, a.top);
        // The edge just past the last pixel; QRect::right() is one less and would make the control
        // a pixel narrower. With x 10, width 100, 50 extra pixels and anchors left 0 and right 1,
        // the edges are 10 and 160, so the width becomes 150.
        const int right = rect.x() + base.x() + base.width() + share(extraWidth, a.right);
        const int bottom = rect.y() + base.y() + base.height() + share(extraHeight, a.bottom);
        entry.item->setGeometry(QRect(left, top, right - left, bottom - top));
    }
}
