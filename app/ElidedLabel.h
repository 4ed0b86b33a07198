// A one-line label for a text that may be longer than the room it has (a mod's name, a path): it
// shows the text shortened with an ellipsis, at its end or in its middle, and keeps the whole
// text in its tooltip and accessible name. The text is never read as markup.
#pragma once

#include <QLabel>
#include <QString>

class CElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit CElidedLabel(QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    const QString& FullText() const { return m_full; }
    // Where the ellipsis goes: Qt::ElideRight (the default) or Qt::ElideMiddle for paths.
    void SetElideMode(Qt::TextElideMode mode);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString m_full;
    Qt::TextElideMode m_mode = Qt::ElideRight;
};
