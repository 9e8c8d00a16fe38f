// Text objects' text, clipped before it is laid out.
#include "platform/view/BoxText.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace boxtext {

namespace {

// A line is laid out from a piece of the text this long at first, twice as
// long each time the line does not end inside it.
constexpr qsizetype kFirstPiece = 256;
// A line wider than the box is measured and drawn in pieces this long.
constexpr qsizetype kStride = 64;
// drawText's width for lines that do not wrap.
constexpr qreal kNoWrapWidth = 0x01000000;

// What drawText makes of a piece of the text before it lays it out:
// carriage returns and tabs are blanks, line feeds end lines.
QString Piece(const QString& text, qsizetype from, qsizetype n) {
  QString s = text.mid(from, n);
  for (QChar& c : s) {
    if (c == u'\r' || c == u'\t')
      c = u' ';
    else if (c == u'\n')
      c = QChar::LineSeparator;
  }
  return s;
}

// One line laid out alone, `width` wide.
struct LaidLine {
  QTextLayout layout;
  QTextLine line;
  void Lay(const QString& piece, const QFont& font, qreal width) {
    layout.setText(piece);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    line = layout.createLine();
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
  }
};

// Where the line that starts at `from` and cannot break before it has
// taken a whole word ends: at the next chance to break (after the blanks
// that follow the word), or at the next line feed without wrapping.
qsizetype LongLineEnd(const QString& text, qsizetype from, qsizetype end, bool wrap) {
  if (!wrap) {
    const qsizetype feed = text.indexOf(u'\n', from);
    return feed < 0 || feed >= end ? end : feed + 1;
  }
  for (qsizetype n = kFirstPiece;; n *= 2) {
    const qsizetype take = std::min(n, end - from);
    const QString piece = Piece(text, from, take);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, piece);
    finder.setPosition(0);
    const qsizetype next = finder.toNextBoundary();
    if (next > 0 && next < take) return from + next;
    if (from + take == end) return end;
  }
}

// The blanks a line ends with do not count for its alignment.
qsizetype WithoutTrailingBlanks(const QString& text, qsizetype from, qsizetype to) {
  while (to > from && (text[to - 1].isSpace() || text[to - 1] == u'\n')) --to;
  return to;
}

qreal Advance(const QFontMetricsF& metrics, const QString& text, qsizetype from, qsizetype to) {
  return to > from ? metrics.horizontalAdvance(Piece(text, from, to - from)) : 0;
}

// Of the characters [from, to) laid in a row whose start is at x = x0 (or,
// when `fromEnd`, whose end is at x0), those over [left, right]: drawn in
// one piece at its place. Only pieces of kStride characters between the
// anchor and the far visible edge are measured.
void DrawLongLine(QPainter& painter, const QFont& font, const QString& text, qsizetype from, qsizetype to, qreal x0,
                  bool fromEnd, qreal left, qreal right, QPointF at) {
  const QFontMetricsF metrics(font);
  qsizetype first = from, last = to;
  qreal firstX = x0;
  if (!fromEnd) {
    qreal x = x0;
    qsizetype c = from;
    // Whole pieces left of what shows are passed over, one piece of slack kept.
    while (c < to) {
      const qsizetype next = std::min(to, c + kStride);
      const qreal w = Advance(metrics, text, c, next);
      if (x + w >= left - metrics.maxWidth()) break;
      x += w;
      c = next;
    }
    first = c;
    firstX = x;
    while (c < to && x <= right + metrics.maxWidth()) {
      const qsizetype next = std::min(to, c + kStride);
      x += Advance(metrics, text, c, next);
      c = next;
    }
    last = c;
  } else {
    qreal x = x0;
    qsizetype c = to;
    while (c > from) {
      const qsizetype prev = std::max(from, c - kStride);
      const qreal w = Advance(metrics, text, prev, c);
      if (x - w <= right + metrics.maxWidth()) break;
      x -= w;
      c = prev;
    }
    last = c;
    while (c > from && x >= left - metrics.maxWidth()) {
      const qsizetype prev = std::max(from, c - kStride);
      x -= Advance(metrics, text, prev, c);
      c = prev;
    }
    first = c;
    firstX = x;
  }
  if (last <= first) return;
  LaidLine piece;
  piece.Lay(Piece(text, first, last - first), font, kNoWrapWidth);
  piece.line.draw(&painter, at + QPointF(firstX, 0));
}

}  // namespace

void Draw(QPainter& painter, const QRectF& box, Qt::Alignment align, bool wrap, const QString& text,
          const QRectF& visible) {
  // drawText shows the first of several variants, which U+009C parts.
  const qsizetype variant = text.indexOf(QChar(0x9C));
  const qsizetype n = variant < 0 ? text.size() : variant;
  const QRectF seen = visible & box;
  if (n == 0 || seen.isEmpty()) return;
  const QFont font = painter.font();
  const qreal leading = QFontMetricsF(font).leading();
  const qreal width = wrap ? std::max<qreal>(0, box.width()) : kNoWrapWidth;
  // The visible part in the box's own frame.
  const qreal left = seen.left() - box.left(), right = seen.right() - box.left();
  const qreal top = seen.top() - box.top(), bottom = seen.bottom() - box.top();
  qreal height = -leading;
  qsizetype pos = 0;
  LaidLine laid;
  while (pos < n) {
    // Lines sit on whole pixels, as drawText puts them.
    height = std::ceil(height + leading);
    const qreal y = height;
    if (y > bottom) break;
    // The line from `pos`, laid out over a piece of the text that grows
    // until the line ends inside it; a line that cannot end before a word
    // wider than the box does (or without wrapping, before a line feed)
    // is taken apart instead.
    qsizetype end = -1;
    for (qsizetype take = kFirstPiece;; take *= 2) {
      const qsizetype piece = std::min(take, n - pos);
      laid.Lay(Piece(text, pos, piece), font, width);
      const qsizetype length = laid.line.textLength();
      if (pos + piece == n || length < piece) {
        end = pos + length;
        break;
      }
      if (!wrap || laid.line.naturalTextWidth() > width) break;
    }
    const qreal lineHeight = laid.line.height();
    const bool shows = y + lineHeight >= top;
    if (end >= 0) {
      if (shows) {
        const qreal advance = laid.line.horizontalAdvance();
        const qreal x = align & Qt::AlignRight ? width - advance : align & Qt::AlignHCenter ? (width - advance) / 2 : 0;
        laid.line.draw(&painter, box.topLeft() + QPointF(x, y));
      }
    } else {
      end = LongLineEnd(text, pos, n, wrap);
      if (shows) {
        const qsizetype ink = WithoutTrailingBlanks(text, pos, end);
        const QPointF at = box.topLeft() + QPointF(0, y);
        if (align & Qt::AlignRight) {
          DrawLongLine(painter, font, text, pos, ink, width, true, left, right, at);
        } else if (align & Qt::AlignHCenter) {
          const qreal advance = Advance(QFontMetricsF(font), text, pos, ink);
          DrawLongLine(painter, font, text, pos, ink, (width - advance) / 2, false, left, right, at);
        } else {
          DrawLongLine(painter, font, text, pos, ink, 0, false, left, right, at);
        }
      }
    }
    pos = std::max(end, pos + 1);
    height += lineHeight;
    // drawText lays out no line below the one that reaches the box's bottom.
    if (height >= box.height()) break;
  }
}

QSizeF NaturalSize(const QFont& font, const QString& text) {
  QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&probe);
  painter.setFont(font);
  return painter.boundingRect(QRectF(0, 0, kNoWrapWidth, kNoWrapWidth), Qt::AlignLeft | Qt::AlignTop, text).size();
}

}  // namespace boxtext
