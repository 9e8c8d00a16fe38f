// The text stamp: the stored text and the stamp's size, supersampling,
// rotation, what leaves no stamp, the dialog, and the click that opens it
// and the click that puts the stamp down. Glyph shapes differ between
// machines: the tests look at sizes, bounds and levels, never at pictures.
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QCheckBox>
#include <QSpinBox>
#include <QTest>

#include "PixelCompare.h"
#include "ShellFixture.h"
#include "forms/TextForm.h"
#include "platform/Plane.h"
#include "platform/view/PageView.h"
#include "shell/TxTrackBar.h"

namespace {

// The box of the stamp's non-zero levels (picture rows), and whether any
// level lies strictly between 0 and 255.
struct Ink {
  QRect box;
  bool greys = false;
};

Ink InkOf(const Plane& p) {
  Ink ink;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) {
      const uint8_t v = p.PictureRow(y)[x];
      if (v == 0) continue;
      ink.box |= QRect(x, y, 1, 1);
      ink.greys |= v != 255;
    }
  return ink;
}

QFont Aliased(QFont f) {
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

// What a text measures on an image of the default resolution.
QSize Measured(const QString& t, const QFont& font) {
  const QImage canvas(1, 1, QImage::Format_RGB32);
  const QFontMetrics m(Aliased(font), &canvas);
  return QSize(m.horizontalAdvance(t), m.height());
}

class TextStampTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    form->FontDialogFont = QFont("DejaVu Sans", 10);
  }
  bool Render(const QString& text, bool super = false, int factor = 2, bool rotate = false, int angle = 0) {
    return form->RenderTextStamp(text, super, factor, rotate, angle);
  }
};

TEST_F(TextStampTest, TheTextGetsOneBlankEachSideAndTheStampIsAsLargeAsThatMeasures) {
  NewBlank();
  ASSERT_TRUE(Render("  ab"));
  const TextSpecStru& s = form->TextSpec;
  EXPECT_EQ(s.Text, " ab ");
  const QSize m = Measured(" ab ", form->FontDialogFont);
  ASSERT_NE(form->TextBmp, nullptr);
  EXPECT_EQ(form->TextBmp->Width(), m.width());
  EXPECT_EQ(form->TextBmp->Height(), m.height());
  EXPECT_EQ(s.Width, m.width());
  EXPECT_EQ(s.Height, m.height());
  EXPECT_EQ(s.HalfWidth, m.width() / 2);
  EXPECT_EQ(s.HalfHeight, m.height() / 2);
  EXPECT_TRUE(s.Placed);
  EXPECT_EQ(form->CurDoc->MouseState, msText);
  // Aliased white glyphs on black, inside the blanks.
  const Ink ink = InkOf(*form->TextBmp);
  EXPECT_FALSE(ink.box.isEmpty());
  EXPECT_FALSE(ink.greys);
  EXPECT_GT(ink.box.left(), 0);
  EXPECT_LT(ink.box.right(), m.width() - 1);
}

TEST_F(TextStampTest, SupersamplingDrawsFactorTimesLargerAndAveragesBackToTheTextsSize) {
  const QFont big = TBrevantForm::SuperSampleFont(QFont("DejaVu Sans", 10), 4);
  EXPECT_EQ(big.pointSize(), 40);
  QFont pixels("DejaVu Sans");
  pixels.setPixelSize(12);
  EXPECT_EQ(TBrevantForm::SuperSampleFont(pixels, 3).pixelSize(), 36);

  for (int factor : {2, 4, 5}) {
    SCOPED_TRACE(factor);
    ASSERT_TRUE(Render("Wavy", true, factor));
    const QSize m = Measured(" Wavy ", form->FontDialogFont);
    EXPECT_EQ(form->TextBmp->Width(), m.width());
    EXPECT_EQ(form->TextBmp->Height(), m.height());
    EXPECT_TRUE(InkOf(*form->TextBmp).greys);  // antialiased edges
  }
}

TEST_F(TextStampTest, RotationTurnsTheTextAboutTheMiddleOfASquareOfTheDiagonalPlusATenth) {
  EXPECT_EQ(TBrevantForm::TextRotationSide(100, 20), 112);
  EXPECT_EQ(TBrevantForm::TextRotationSide(3, 4), 5);
  EXPECT_EQ(TBrevantForm::TextRotationSide(40, 0), 44);

  ASSERT_TRUE(Render("turned text"));
  const int w = form->TextSpec.Width, h = form->TextSpec.Height;
  ASSERT_GT(w, 2 * h);
  const Ink flat = InkOf(*form->TextBmp);

  // Angle 0 with "Rotate" checked: no turn.
  ASSERT_TRUE(Render("turned text", false, 2, true, 0));
  EXPECT_EQ(form->TextBmp->Width(), w);
  EXPECT_EQ(form->TextBmp->Height(), h);

  const int n = TBrevantForm::TextRotationSide(w, h);
  struct Case {
    int angle;
    bool upright;
  } const cases[] = {{90, true}, {-90, true}, {180, false}, {270, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    ASSERT_TRUE(Render("turned text", false, 2, true, c.angle));
    ASSERT_EQ(form->TextBmp->Width(), n);
    ASSERT_EQ(form->TextBmp->Height(), n);
    EXPECT_EQ(form->TextSpec.Width, n);
    EXPECT_EQ(form->TextSpec.HalfHeight, n / 2);
    const QRect box = InkOf(*form->TextBmp).box;
    ASSERT_FALSE(box.isEmpty());
    // The ink keeps its extent, across or along, and stays in the middle.
    const QSize extent = c.upright ? flat.box.size().transposed() : flat.box.size();
    EXPECT_NEAR(box.width(), extent.width(), 4);
    EXPECT_NEAR(box.height(), extent.height(), 4);
    EXPECT_GT(box.left(), 0);
    EXPECT_GT(box.top(), 0);
    EXPECT_LT(box.right(), n - 1);
    EXPECT_LT(box.bottom(), n - 1);
  }
  // Clockwise on the screen: the first letter of a text turned by 90
  // degrees is at the top.
  ASSERT_TRUE(Render("T.......", false, 2, true, 90));
  const Plane& turned = *form->TextBmp;
  const QRect box = InkOf(turned).box;
  int topInk = 0, bottomInk = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      (y < box.center().y() ? topInk : bottomInk) += turned.PictureRow(y)[x] != 0;
  EXPECT_GT(topInk, bottomInk);
}

// Every way a stamp goes or is refused leaves nothing placed, so that no
// later release puts down a stale or freed stamp.
TEST_F(TextStampTest, NothingIsPlacedOnceTheStampIsRefusedOrUsed) {
  NewBlank();
  form->BrushSpec = RoundBrush(3);
  form->EngineSpec.CurrentAction = amDraw;
  form->FPick = MakeColorStru(0, 0, 0);
  for (const char* refused : {"", "   ", "\t \t"}) {
    SCOPED_TRACE(refused);
    ASSERT_TRUE(Render("ready"));
    EXPECT_FALSE(Render(refused));
    EXPECT_FALSE(form->TextSpec.Placed);
    EXPECT_EQ(form->TextBmp, nullptr);
    EXPECT_NE(form->CurDoc->MouseState, msText);
  }
  // A stamp put down is used up.
  for (QAction* a : form->PMenu12->actions())
    if (a->text() == "Text") a->trigger();
  ASSERT_TRUE(Render("ab"));
  form->PrepareDraw();
  form->StrokeBegin(20, 15);  // the placing click
  EXPECT_FALSE(form->TextSpec.Placed);
  form->StrokeEnd(20, 15);
  EXPECT_EQ(form->TextBmp, nullptr);
  EXPECT_FALSE(form->TextSpec.Placed);
  EXPECT_EQ(form->CurDoc->MouseState, msIdle);
  // A release in the text state with no stamp paints nothing.
  FillPlane(form->CurrentDoc.ImageBmp, 255);
  form->CommitImage();
  form->CurDoc->MouseState = msText;
  form->StrokeEnd(20, 15);
  int dark = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) dark += form->CurrentDoc.ImageBmp->PictureRow(y)[3 * x] != 255;
  EXPECT_EQ(dark, 0);
}

TEST_F(TextStampTest, TheFontLabelNamesTheStyleInItsWords) {
  struct Case {
    bool bold, italic, underline, strikeOut;
    const char* label;
  } const cases[] = {
      {false, false, false, false, "Font:  DejaVu Sans - regular  - 12"},
      {true, false, false, false, "Font:  DejaVu Sans - bold  - 12"},
      {false, true, false, false, "Font:  DejaVu Sans - italic  - 12"},
      {true, true, false, false, "Font:  DejaVu Sans - bold italic  - 12"},
      {false, false, true, false, "Font:  DejaVu Sans - regular underlined  - 12"},
      {true, false, false, true, "Font:  DejaVu Sans - bold strikeout  - 12"},
      {true, true, true, true, "Font:  DejaVu Sans - bold italic underlined strikeout  - 12"},
  };
  for (const Case& c : cases) {
    QFont f("DejaVu Sans", 12);
    f.setBold(c.bold);
    f.setItalic(c.italic);
    f.setUnderline(c.underline);
    f.setStrikeOut(c.strikeOut);
    EXPECT_EQ(TTextForm::FontLabel(f), c.label);
  }
}

TEST_F(TextStampTest, TheDialogShowsTheGroupOpensAtTheClickAndAboveItInTheLowerHalf) {
  ShowWithBlankPage(60, 40);
  const PageView* view = form->CurDoc->View;
  const int top = view->mapToGlobal(QPoint(0, 0)).y();
  TextSpecStru& s = form->TextSpec;
  s.Text = " ab ";
  s.SuperSample = true;
  s.Factor = 4;
  s.Rotate = true;
  s.Angle = -30;
  struct Case {
    int screenY;
    bool above;
  } const cases[] = {{top + 10, false}, {top + view->height() - 10, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screenY);
    s.ScreenX = 70;
    s.ScreenY = c.screenY;
    TTextForm d(form.get());
    EXPECT_EQ(d.windowTitle(), "Edit Text");
    EXPECT_EQ(d.pos().x(), 70);
    EXPECT_EQ(d.pos().y(), c.above ? c.screenY - d.height() : c.screenY);
    EXPECT_EQ(d.TextEdit->text(), " ab ");
    EXPECT_TRUE(d.PPsuper->isChecked());
    EXPECT_EQ(d.PPsuperEdit->value(), 4);
    EXPECT_TRUE(d.PPRotoChk->isChecked());
    EXPECT_EQ(d.PPRotoEdit->value(), -30);
    EXPECT_EQ(d.PPRoto_track->value(), -30);
  }
  // The angle's two controls follow each other; "Change font" relabels.
  TTextForm d(form.get());
  d.PPRoto_track->setValue(45);
  EXPECT_EQ(d.PPRotoEdit->value(), 45);
  d.PPRotoEdit->setValue(-200);
  EXPECT_EQ(d.PPRoto_track->value(), -200);
  form->FontChooser = [](QFont& f) {
    f = QFont("DejaVu Sans", 20);
    f.setBold(true);
    return true;
  };
  QTest::mouseClick(d.TextFont, Qt::LeftButton);
  EXPECT_EQ(d.LabFont->text(), "Font:  DejaVu Sans - bold  - 20");
  // OK stores the choices with the stamp.
  d.TextEdit->setText("xy");
  ClickBox(d.PPNop);
  d.PPRotoEdit->setValue(0);
  QTest::mouseClick(d.TextOK, Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_FALSE(s.SuperSample);
  EXPECT_EQ(s.Angle, 0);
  EXPECT_EQ(s.Text, " xy ");
  EXPECT_TRUE(s.Placed);
}

// From the mouse: a click with the "Text" kind opens "Edit Text", the stamp
// follows the mouse over the page (not in it), and the next click puts it
// down where its button comes up.
TEST_F(TextStampTest, TheTextKindOpensTheDialogAtAClickAndTheNextClickPaintsTheStamp) {
  ShowWithBlankPage(80, 40);
  PageView* view = form->CurDoc->View;
  view->SetZoom(100);
  form->ViewSpec.Zoom = 100;
  form->EngineSpec.CurrentAction = amDraw;
  form->BrushSpec = RoundBrush(3);
  form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
  form->DrawSpec = DrawSpecStru{};
  form->FPick = MakeColorStru(0, 0, 0);
  for (QAction* a : form->PMenu12->actions())
    if (a->text() == "Text") a->trigger();
  QWidget* vp = view->viewport();
  const auto at = [&](int x, int y) { return ScreenOf(view, x, y); };
  const auto dark = [&](QRect* box) {
    int n = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 80; ++x)
        if (form->CurrentDoc.ImageBmp->PictureRow(y)[3 * x] != 255) {
          ++n;
          if (box) *box |= QRect(x, y, 1, 1);
        }
    return n;
  };

  bool shown = false;
  WhenShown<TTextForm>([&](TTextForm& d) {
    shown = true;
    d.TextEdit->setText("Hi");
    QTest::mouseClick(d.TextOK, Qt::LeftButton);
  });
  QTest::mousePress(vp, Qt::LeftButton, {}, at(10, 10));
  EXPECT_TRUE(shown);
  QTest::mouseRelease(vp, Qt::LeftButton, {}, at(10, 10));
  ASSERT_NE(form->TextBmp, nullptr);
  EXPECT_TRUE(form->TextSpec.Placed);
  EXPECT_EQ(dark(nullptr), 0);  // the release of the opening click puts nothing down

  QMouseEvent move(QEvent::MouseMove, at(40, 20), vp->mapToGlobal(at(40, 20)), Qt::NoButton, Qt::NoButton, {});
  QApplication::sendEvent(vp, &move);
  EXPECT_EQ(form->RubberBand.Anchor, QPoint(40, 20));
  EXPECT_EQ(dark(nullptr), 0);  // the preview is over the page

  const int w = form->TextSpec.Width, h = form->TextSpec.Height;
  const QRect stampBox(40 - w / 2, 20 - h / 2, w, h);
  QTest::mouseClick(vp, Qt::LeftButton, {}, at(40, 20));
  QRect box;
  EXPECT_GT(dark(&box), 0);
  EXPECT_TRUE(stampBox.contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
  EXPECT_EQ(form->TextBmp, nullptr);
  EXPECT_FALSE(form->TextSpec.Placed);
  EXPECT_EQ(form->CurDoc->MouseState, msIdle);

  // The click after that opens the dialog again; cancelled, nothing is put down.
  const int before = dark(nullptr);
  shown = false;
  WhenShown<TTextForm>([&](TTextForm& d) {
    shown = true;
    QTest::mouseClick(d.TextNOK, Qt::LeftButton);
  });
  QTest::mouseClick(vp, Qt::LeftButton, {}, at(60, 30));
  EXPECT_TRUE(shown);
  EXPECT_EQ(dark(nullptr), before);
  EXPECT_EQ(form->TextBmp, nullptr);
}

// A text too large for a plane, whether the stamp itself, the text drawn
// large for supersampling or the square it turns in, is refused with a
// word: the dialog stays with the text as typed and nothing changes.
TEST_F(TextStampTest, AStampTooLargeForAPlaneIsRefusedAndTheDialogStays) {
  NewBlank();
  const QFont font = form->FontDialogFont;
  const QFont big = TBrevantForm::SuperSampleFont(font, 5);
  const auto text = [](int n) { return QString(n, QChar('W')); };
  const auto wide = [&](const QFont& f, int n) { return Measured(' ' + text(n) + ' ', f).width(); };
  // The fewest letters for which `over` holds.
  const auto fewest = [](auto over) {
    int lo = 1, hi = 1;
    while (!over(hi)) hi *= 2;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (over(mid))
        hi = mid;
      else
        lo = mid + 1;
    }
    return hi;
  };
  const int side = Plane::kMaxSide;
  const int plain = fewest([&](int n) { return wide(font, n) > side; });
  const int drawnLarge = fewest([&](int n) { return wide(big, n) > side; });
  const int turned = fewest([&](int n) {
    return TBrevantForm::TextRotationSide(wide(font, n), Measured("W", font).height()) > side;
  });
  ASSERT_LE(wide(font, drawnLarge), side);
  ASSERT_LE(wide(font, turned), side);
  struct Case {
    const char* name;
    int letters;
    bool super, rotate;
  } const cases[] = {
      {"the stamp", plain, false, false},
      {"the text drawn five times as large", drawnLarge, true, false},
      {"the square it turns in", turned, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->TextSpec = TextSpecStru{};
    form->TextSpec.Text = " before ";
    form->TextSpec.Factor = 2;
    TTextForm d(form.get());
    d.show();
    d.TextEdit->setText(text(c.letters));
    (c.super ? d.PPsuper : d.PPNop)->setChecked(true);
    d.PPsuperEdit->setValue(5);
    d.PPRotoChk->setChecked(c.rotate);
    d.PPRotoEdit->setValue(c.rotate ? 30 : 0);
    const size_t messages = shown.size();
    QTest::mouseClick(d.TextOK, Qt::LeftButton);
    ASSERT_EQ(shown.size(), messages + 1);
    EXPECT_TRUE(shown.back().text.contains("too large")) << shown.back().text.toStdString();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.TextEdit->text(), text(c.letters));
    EXPECT_EQ(form->TextBmp, nullptr);
    EXPECT_FALSE(form->TextSpec.Placed);
    EXPECT_EQ(form->TextSpec.Text, " before ");
    EXPECT_FALSE(form->TextSpec.SuperSample);
    EXPECT_FALSE(form->TextSpec.Rotate);
    EXPECT_EQ(form->TextSpec.Factor, 2);
  }
}

// A stamp left behind when a stroke of another kind or another action's
// drag took the page is no longer waiting: the next "Text" click opens the
// dialog, and cancelled, it puts nothing down.
TEST_F(TextStampTest, AStampLeftBehindByAnotherKindOrActionGivesWayToTheDialog) {
  ShowWithBlankPage(80, 40);
  PageView* view = form->CurDoc->View;
  view->SetZoom(100);
  form->ViewSpec.Zoom = 100;
  form->BrushSpec = RoundBrush(3);
  form->ChannelSpec = ChannelSpecStru{true, true, true, 0, 0, 0};
  form->FPick = MakeColorStru(0, 0, 0);
  const auto kind = [&](const char* caption) {
    for (QAction* a : form->PMenu12->actions())
      if (a->text() == caption) a->trigger();
  };
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
  } const cases[] = {
      {"a stroke of Free Hand", [&] {
         kind("Free Hand");
         DragOnPage({5, 5}, {30, 5});
         kind("Text");
       }},
      {"a drag of Retouch", [&] {
         ClickAction(7);
         DragOnPage({5, 30}, {30, 30});
         ClickAction(0);
       }},
  };
  // Outside the loop: a dialog that failed to open leaves its answer
  // pending for the next case, which must still find this flag.
  bool opened = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->EngineSpec.CurrentAction = amDraw;
    kind("Text");
    WhenShown<TTextForm>([](TTextForm& d) {
      d.TextEdit->setText("Hi");
      QTest::mouseClick(d.TextOK, Qt::LeftButton);
    });
    DragOnPage({10, 10}, {10, 10});
    ASSERT_TRUE(form->TextSpec.Placed);
    c.meanwhile();
    const Img before = FromPlane(*form->CurrentDoc.ImageBmp);
    opened = false;
    WhenShown<TTextForm>([&](TTextForm& d) {
      opened = true;
      QTest::mouseClick(d.TextNOK, Qt::LeftButton);
    });
    DragOnPage({40, 20}, {40, 20});
    EXPECT_TRUE(opened);
    EXPECT_EQ(form->TextBmp, nullptr);
    EXPECT_EQ(Differences(*form->CurrentDoc.ImageBmp, before), "");
  }
}

}  // namespace
