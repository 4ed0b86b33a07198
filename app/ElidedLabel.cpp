/*
 * Keeps the whole text in m_full and works out the visible text again whenever the text, the mode
 * or the width changes.
 */
#include "app/ElidedLabel.h"

#include "app/GuiSupport.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>

CElidedLabel::CElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void CElidedLabel::SetFullText(const QString& text) {
    m_full = text;
    setToolTip(text.isEmpty() ? QString() : gui::PlainToolTip(text));
    setAccessibleName(text);
    Elide();
}

void CElidedLabel::SetElideMode(Qt::TextElideMode mode) {
    m_mode = mode;
    Elide();
}

void CElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void CElidedLabel::Elide() {
    const int room = contentsRect().width() - 2 * margin();
    // Shortened from m_full and not from text(), or a label made wider could not bring back what
    // was cut before.
    setText(fontMetrics().elidedText(m_full, m_mode, std::max(room, 0)));
}
