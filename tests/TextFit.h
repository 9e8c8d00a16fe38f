// Whether the texts of a window can be read whole: each label, button,
// check box, radio button, group title, list and combo item, tab and edit
// shows all of its text in the room it is given, and lies wholly inside the
// widgets around it. The measures are the style's own (the room a control
// draws its text in), so a text cut or elided by a pixel is found.
#pragma once

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QChartView>
#include <QValueAxis>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <string>
#include <vector>

namespace textfit {

inline std::string Name(const QWidget* w, const QString& text) {
  QString name = w->objectName();
  if (name.isEmpty() || name.startsWith("qt_")) name = w->metaObject()->className();
  if (const QWidget* p = w->parentWidget(); p && w->objectName().startsWith("qt_"))
    name = QString(p->metaObject()->className()) + " " + name;
  return (name + " \"" + text + "\"").toStdString();
}

// The room the widgets around `w` leave it, in `w`'s own coordinates: a
// widget is cut where a parent ends (a scroll area's contents excepted,
// which scroll into view).
inline QRect ShownPart(const QWidget* w) {
  QRect r = w->rect();
  for (const QWidget* c = w; !c->isWindow() && c->parentWidget(); c = c->parentWidget()) {
    const QWidget* p = c->parentWidget();
    if (qobject_cast<const QScrollArea*>(p->parentWidget())) break;
    r &= QRect(w->mapFrom(p, QPoint(0, 0)), p->size());
  }
  return r;
}

struct Checker {
  std::vector<std::string> cut;

  void Need(const QWidget* w, const QString& text, int need, int room) {
    if (need > room)
      cut.push_back(Name(w, text) + ": needs " + std::to_string(need) + " pixels, has " + std::to_string(room));
  }

  void Label(const QLabel* l) {
    const QString text = l->text();
    if (text.isEmpty() || l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
      return;
    const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    const QFontMetrics fm = l->fontMetrics();
    if (l->wordWrap()) {
      Need(l, text, fm.boundingRect(room, Qt::TextWordWrap | int(l->alignment()), text).height(), room.height());
    } else {
      const QSize size = fm.size(Qt::TextShowMnemonic, text);
      Need(l, text, size.width(), room.width());
      Need(l, text, size.height(), room.height());
    }
  }

  void Button(const QAbstractButton* b) {
    const QString text = b->text();
    if (text.isEmpty()) return;
    const QFontMetrics fm = b->fontMetrics();
    const QSize size = fm.size(Qt::TextShowMnemonic, text);
    if (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b)) {
      // The indicator, the gap and the text: the style's whole size.
      Need(b, text, b->sizeHint().width(), b->width());
      Need(b, text, size.height(), b->height());
      return;
    }
    // A push or tool button draws its label inside its frame.
    const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
    int icon = 0;
    if (!b->icon().isNull()) icon = b->iconSize().width() + 4;
    if (const auto* t = qobject_cast<const QToolButton*>(b); t && t->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
    Need(b, text, size.width() + icon, b->width() - 2 * frame);
    Need(b, text, size.height(), b->height() - 2 * frame);
  }

  void Group(const QGroupBox* g) {
    if (g->title().isEmpty()) return;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | (g->isCheckable() ? QStyle::SC_GroupBoxCheckBox : QStyle::SC_None);
    opt.features = g->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
    opt.textAlignment = g->alignment();
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    Need(g, g->title(), label.right() + 1, g->width());
  }

  void List(const QListView* v) {
    const QAbstractItemModel* m = v->model();
    if (!m || v->viewMode() != QListView::ListMode) return;
    const int margin = v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1;
    const QFontMetrics fm = v->fontMetrics();
    for (int row = 0; row < m->rowCount(v->rootIndex()); ++row) {
      const QModelIndex index = m->index(row, v->modelColumn(), v->rootIndex());
      const QString text = index.data(Qt::DisplayRole).toString();
      const QRect r = v->visualRect(index);
      int icon = 0;
      if (!index.data(Qt::DecorationRole).isNull()) icon = v->iconSize().isValid() ? v->iconSize().width() + margin : 16 + margin;
      const int room = v->viewport()->width() - std::max(r.x(), 0) - 2 * margin - icon;
      if (v->wordWrap())
        Need(v, text, fm.boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, text).height(), r.height());
      else
        Need(v, text, fm.horizontalAdvance(text), room);
    }
  }

  void Combo(const QComboBox* c) {
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    opt.subControls = QStyle::SC_All;
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    const QFontMetrics fm = c->fontMetrics();
    for (int i = 0; i < c->count(); ++i) {
      const QString text = c->itemText(i);
      int icon = 0;
      if (!c->itemIcon(i).isNull()) icon = c->iconSize().width() + 4;
      Need(c, text, fm.horizontalAdvance(text) + icon + 2, field.width());
    }
  }

  void Tabs(const QTabBar* t) {
    const int hspace = t->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, t);
    for (int i = 0; i < t->count(); ++i)
      Need(t, t->tabText(i), t->fontMetrics().size(Qt::TextShowMnemonic, t->tabText(i)).width() + hspace,
           t->tabRect(i).width());
  }

  static constexpr int kHorizontalMargin = 2;  // QLineEdit's own, each side

  void Edit(const QLineEdit* e) {
    const QString text = e->displayText();
    if (text.isEmpty()) return;
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = e->contentsRect();
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    // A cell whose width is fixed shows the start of a long value, and the
    // whole value as its hint: characters that show, show whole.
    if (e->toolTip() == text && e->cursorPosition() == 0 && !e->hasFocus()) {
      // The edit draws from its margin on and clips at its contents' end.
      const QMargins m = e->textMargins();
      WholeCharacters(e, text, r.width() - m.left() - m.right() - kHorizontalMargin);
      return;
    }
    // A spin box's edit takes the field its box gives it (its own geometry
    // follows only at the box's next resize). Qt makes that field as wide as
    // the longest value and two pixels: the edit's margins fall within the
    // glyphs' bearings, and the field's width is what counts.
    int slack = 0;
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(e->parentWidget())) {
      slack = 2 * kHorizontalMargin;
      QStyleOptionSpinBox box;
      box.initFrom(spin);
      box.frame = spin->hasFrame();
      box.buttonSymbols = spin->buttonSymbols();
      box.subControls = QStyle::SC_All;
      r = spin->style()->subControlRect(QStyle::CC_SpinBox, &box, QStyle::SC_SpinBoxEditField, spin);
    }
    const QMargins m = e->textMargins();
    Need(e, text, e->fontMetrics().horizontalAdvance(text),
         r.width() - m.left() - m.right() - 2 * kHorizontalMargin + slack);
    Need(e, text, e->fontMetrics().height(), r.height() - m.top() - m.bottom());
  }

  // No character of `text`, drawn from x = 0 and clipped at `clip`, shows
  // in part: the ink of each lies wholly before the clip or wholly after.
  void WholeCharacters(const QWidget* w, const QString& text, int clip) {
    const QFontMetrics fm = w->fontMetrics();
    for (int i = 0; i < text.size(); ++i) {
      const int inkStart = fm.horizontalAdvance(text.left(i)) + fm.leftBearing(text[i]);
      const int inkEnd = fm.horizontalAdvance(text.left(i + 1)) - fm.rightBearing(text[i]);
      if (inkStart < clip && inkEnd > clip)
        cut.push_back(Name(w, text) + ": shows \"" + text.left(i).toStdString() + "\" and part of \"" +
                      QString(text[i]).toStdString() + "\"");
    }
  }

  // The title whole (the chart elides one that does not fit), and a value
  // axis along the bottom: each label within the step between two ticks,
  // else the chart elides them ("1...").
  void Chart(const QChartView* v) {
    const QChart* c = v->chart();
    if (!c->title().isEmpty()) {
      QString shown;
      for (const QGraphicsItem* item : v->scene()->items()) {
        const auto* t = dynamic_cast<const QGraphicsTextItem*>(item);
        if (!t || !t->isVisible()) continue;
        const QString plain = t->toPlainText();
        if (plain == c->title() || (shown.isEmpty() && plain.left(4) == c->title().left(4))) shown = plain;
      }
      if (shown != c->title()) cut.push_back(Name(v, c->title()) + ": the title shows \"" + shown.toStdString() + "\"");
    }
    for (QAbstractAxis* a : c->axes(Qt::Horizontal)) {
      const auto* axis = qobject_cast<const QValueAxis*>(a);
      if (!axis || axis->tickCount() < 2) continue;
      const int n = axis->tickCount();
      const QFontMetrics fm(axis->labelsFont());
      int widest = 0;
      for (int i = 0; i < n; ++i) {
        const double value = axis->min() + (axis->max() - axis->min()) * i / (n - 1);
        widest = std::max(widest, fm.horizontalAdvance(QString::asprintf(axis->labelFormat().toLatin1().constData(), int(value))));
      }
      Need(v, "axis labels", widest, int(c->plotArea().width() / (n - 1)));
    }
  }

  // Every shown widget of `root` and beneath it.
  void Window(QWidget* root) {
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
      if (!w->isVisibleTo(root->window()) || w->width() <= 0 || w->height() <= 0) continue;
      if (auto* l = qobject_cast<QLabel*>(w)) Label(l);
      else if (auto* b = qobject_cast<QAbstractButton*>(w)) Button(b);
      else if (auto* g = qobject_cast<QGroupBox*>(w)) Group(g);
      else if (auto* v = qobject_cast<QListView*>(w)) List(v);
      else if (auto* c = qobject_cast<QComboBox*>(w)) Combo(c);
      else if (auto* t = qobject_cast<QTabBar*>(w)) Tabs(t);
      else if (auto* e = qobject_cast<QLineEdit*>(w)) Edit(e);
      else if (auto* chart = qobject_cast<QChartView*>(w)) Chart(chart);
      else continue;
      const QRect shown = ShownPart(w);
      if (shown != w->rect())
        cut.push_back(Name(w, w->property("text").toString()) + ": " + std::to_string(shown.width()) + " x " +
                      std::to_string(shown.height()) + " of " + std::to_string(w->width()) + " x " +
                      std::to_string(w->height()) + " shown");
    }
  }
};

}  // namespace textfit
