// A text object's text in its box, laid out and drawn only as far as it
// can show: a text of any length costs what the box and the visible part
// of it hold.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace boxtext {

// Draws `text` with the painter's font and pen as QPainter::drawText(box,
// align | Qt::AlignTop | (wrap ? Qt::TextWordWrap : 0), text) draws it,
// clipped to the box (the caller clips), but looks only at what can show in
// `visible` (painter coordinates): the lines above it are broken but not
// drawn, the lines below it or below the box are not looked at, and of a
// line wider than the box only the characters over the visible part are
// laid out and drawn. Without `wrap`, lines break only at line feeds.
void Draw(QPainter& painter, const QRectF& box, Qt::Alignment align, bool wrap, const QString& text,
          const QRectF& visible);

// The size that QPainter::boundingRect(.., Qt::AlignLeft | Qt::AlignTop,
// text) gives with that font: every line as wide as its text, the widest
// one's width. This one looks at the whole text.
QSizeF NaturalSize(const QFont& font, const QString& text);

}  // namespace boxtext
