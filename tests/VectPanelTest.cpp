// The vector objects panel on a shown window: its lists and buttons driven
// with the mouse, objects drawn, selected, moved and sized on the page view,
// rendered into the picture, saved and loaded.
#include <zlib.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <set>

#include "ShellFixture.h"
#include "forms/VectForm.h"
#include "forms/WarpForm.h"
#include "platform/view/ObjectLayer.h"
#include "platform/view/PageView.h"
#include "vectors/IevFile.h"
#include "warps/WarpObjects.h"

namespace {

constexpr int kVectorsIndex = 15;  // "16. Vectorial objects"
constexpr int kWarpIndex = 4;      // "5.   Warp image"

class VectPanelTest : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    ShowWithBlankPage(200, 150);
    ClickAction(kVectorsIndex);
    panel = qobject_cast<TMenuVect*>(form->PanelState.ToolForm);
    ASSERT_NE(panel, nullptr) << "the action shows its tool form";
  }

  ObjectLayer& Layer() { return form->CurDoc->View->Objects(); }
  PageView* View() { return form->CurDoc->View; }
  QWidget* Port() { return View()->viewport(); }
  QPoint At(int x, int y) { return ScreenOf(View(), x, y); }

  void ChooseKind(int kind) {
    QListWidgetItem* item = panel->Vect_LB1->item(kind);
    QTest::mouseClick(panel->Vect_LB1->viewport(), Qt::LeftButton, {}, panel->Vect_LB1->visualItemRect(item).center());
    ASSERT_EQ(form->VectSpec.VectKind, kind);
  }
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(Port(), Qt::LeftButton, {}, At(from.x(), from.y()));
    QTest::mouseMove(Port(), At((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
    QTest::mouseMove(Port(), At(to.x(), to.y()));
    QTest::mouseRelease(Port(), Qt::LeftButton, {}, At(to.x(), to.y()));
  }
  // An object straight into the layer, as another tool (or the panel) made it.
  int32_t Add(ObjectKind kind, QRect r, int32_t id) {
    LayerObject o;
    o.Kind = kind;
    o.Left = r.left();
    o.Top = r.top();
    o.Width = r.width();
    o.Height = r.height();
    o.ID = id;
    return Layer().AddObject(o);
  }
  std::vector<int32_t> IdsOfKind(ObjectKind kind) {
    std::vector<int32_t> out;
    for (int32_t id : Layer().ObjectIds())
      if (Layer().GetObjKind(id) == kind) out.push_back(id);
    return out;
  }

  // A file of n identical line records, as another program may write it.
  QString LinesFile(const char* name, int n) {
    ObjectLayer lines;
    LayerObject o;
    o.Width = 20;
    o.Height = 10;
    ObjectList all(size_t(n), o);
    lines.AddObjects(std::move(all));
    const QString path = Path(name);
    EXPECT_TRUE(iev::SaveToFile(lines, path.toStdString(), nullptr));
    return path;
  }

  // The share the status bar shows ("Working ... 42 %    3 sec"), -1 for
  // another text.
  int Percent() const {
    const QString text = form->StatusText(0);
    const int at = text.indexOf(" %");
    return text.startsWith("Working ... ") && at > 12 ? text.mid(12, at - 12).toInt() : -1;
  }

  TMenuVect* panel = nullptr;
};

TEST_F(VectPanelTest, BrushListItemsGiveTheLayersStyles) {
  ChooseKind(2);
  struct Case {
    const char* item;
    Qt::BrushStyle style;
  };
  const Case cases[] = {{"Horizontal", Qt::HorPattern},     {"BDiagonal", Qt::BDiagPattern},
                        {"FDiagonal", Qt::FDiagPattern},    {"Clear", Qt::NoBrush},
                        {"Vertical", Qt::VerPattern},       {"DiagCross", Qt::DiagCrossPattern}};
  QComboBox* box = panel->Combos[6];  // the rectangle's brush style
  for (const Case& c : cases) {
    box->setCurrentIndex(box->findText(c.item));
    EXPECT_EQ(Layer().Template().BrushStyle, c.style) << c.item;
  }
  // In the file the styles are Windows' numbers: horizontal 2, backward diagonal 5.
  for (const auto& [item, code] : {std::pair{"Horizontal", 2}, std::pair{"BDiagonal", 5}}) {
    box->setCurrentIndex(box->findText(item));
    Drag({10, 10}, {40, 30});
    ObjectLayer own;
    own.AddObject(*Layer().Object(Layer().ObjectIds().back()));
    const std::vector<uint8_t> f = iev::SaveToBytes(own);
    std::vector<uint8_t> block(4096);
    uLongf n = uLongf(block.size());
    uLong used = uLong(f.size() - 20);
    ASSERT_EQ(uncompress2(block.data(), &n, &f[20], &used), Z_OK);
    // count, 4 corners, kind, name length 0, ID, pen colour, pen style,
    // pen width, brush colour: the brush style follows.
    EXPECT_EQ(block[4 + 16 + 1 + 4 + 4 + 4 + 1 + 4 + 4], code) << item;
  }
}

TEST_F(VectPanelTest, PenColourGoesToTheSelectedObjectsOfTheKindAndTheNextOne) {
  const int32_t box1 = Add(ObjectKind::Box, QRect(10, 10, 20, 20), 999);
  const int32_t box2 = Add(ObjectKind::Box, QRect(50, 10, 20, 20), 999);
  const int32_t line = Add(ObjectKind::Line, QRect(10, 60, 50, 10), 999);
  const int32_t other = Add(ObjectKind::Box, QRect(90, 10, 20, 20), 3);
  for (int32_t id : {box1, box2, line, other}) Layer().AddSelObject(id);
  ChooseKind(2);
  form->ColorDialog = [](const QColor&) { return QColor(Qt::red); };
  QTest::mouseClick(panel->Swatches[20], Qt::LeftButton);
  EXPECT_EQ(Layer().Object(box1)->PenColor, qRgb(255, 0, 0));
  EXPECT_EQ(Layer().Object(box2)->PenColor, qRgb(255, 0, 0));
  EXPECT_EQ(Layer().Object(line)->PenColor, qRgb(0, 0, 0)) << "a line is not a rectangle";
  EXPECT_EQ(Layer().Object(other)->PenColor, qRgb(0, 0, 0)) << "another tool's box is not the panel's";
  EXPECT_EQ(Layer().Object(other)->ID, 3);
  EXPECT_EQ(Layer().Template().PenColor, qRgb(255, 0, 0)) << "the next object";
  EXPECT_EQ(form->VectSpec.BoxPenColor, 0x0000FFu);
}

TEST_F(VectPanelTest, DeleteSelectedRemovesOnlyOwnObjectsAndUnselectsTheOthers) {
  const int32_t own1 = Add(ObjectKind::Box, QRect(10, 10, 20, 20), 999);
  const int32_t other = Add(ObjectKind::Box, QRect(50, 10, 20, 20), 3);
  const int32_t own2 = Add(ObjectKind::Line, QRect(10, 60, 50, 10), 999);
  const int32_t unselected = Add(ObjectKind::Line, QRect(10, 90, 50, 10), 999);
  for (int32_t id : {other, own1, own2}) Layer().AddSelObject(id);
  QTest::mouseClick(panel->Vect_delete, Qt::LeftButton);
  EXPECT_EQ(CountShown(msgDeleteSelectedObjects), 1);
  EXPECT_FALSE(Layer().Exists(own1));
  EXPECT_FALSE(Layer().Exists(own2));
  EXPECT_TRUE(Layer().Exists(other));
  EXPECT_TRUE(Layer().Exists(unselected));
  EXPECT_EQ(Layer().SelObjectCount(), 0);
  // "No" deletes nothing; "delete all" then takes every own object.
  Layer().AddSelObject(unselected);
  answers.push_back(MessageAnswer::No);
  QTest::mouseClick(panel->Vect_delete, Qt::LeftButton);
  EXPECT_TRUE(Layer().Exists(unselected));
  QTest::mouseClick(panel->Vect_delall, Qt::LeftButton);
  EXPECT_EQ(Layer().ObjectIds(), std::vector<int32_t>{other});
}

TEST_F(VectPanelTest, RenderDrawsVisibleObjectsInOneUndoableStep) {
  Plane* img = form->CurrentDoc.ImageBmp;
  FillPlane(img, 255);
  form->CommitImage();
  const int32_t own = Add(ObjectKind::Box, QRect(10, 10, 30, 20), 999);
  Layer().Modify(own, [](LayerObject& o) {
    o.BrushStyle = Qt::SolidPattern;
    o.BrushColor = qRgb(0, 0, 255);
    o.PenColor = qRgb(0, 0, 255);
  });
  // A warp's control object, hidden: never part of the picture.
  const int32_t hidden = Add(ObjectKind::Box, QRect(100, 100, 30, 30), 0);
  Layer().Modify(hidden, [](LayerObject& o) {
    o.BrushStyle = Qt::SolidPattern;
    o.BrushColor = qRgb(255, 0, 0);
    o.Style = 0;
  });
  QTest::mouseClick(panel->Vect_render, Qt::LeftButton);
  EXPECT_EQ(CountShown(msgRenderObjects), 1);
  const uint8_t* inside = img->PictureRow(20) + 3 * 20;
  EXPECT_EQ(inside[0], 255);  // blue
  EXPECT_EQ(inside[2], 0);
  const uint8_t* warp = img->PictureRow(115) + 3 * 115;
  EXPECT_EQ(warp[2], 255);
  EXPECT_EQ(warp[1], 255) << "the hidden object stays out of the picture";
  EXPECT_FALSE(Layer().Exists(own));
  EXPECT_TRUE(Layer().Exists(hidden));
  const uint8_t* outside = img->PictureRow(5) + 3 * 5;
  EXPECT_EQ(outside[1], 255);
  form->Undo();
  EXPECT_EQ(img->PictureRow(20)[3 * 20 + 2], 255) << "one undo brings the picture back";
}

TEST_F(VectPanelTest, SaveThenLoadReplacesOwnObjectsAndKeepsOthers) {
  const int32_t own = Add(ObjectKind::Ellipse, QRect(10, 10, 30, 20), 999);
  Layer().Modify(own, [](LayerObject& o) { o.Details.Edit().Name = "saved"; });
  const int32_t other = Add(ObjectKind::Line, QRect(0, 0, 5, 5), 1);
  const QString path = Path("objects.iev");
  form->VectFileDialog = [&](bool) { return path; };
  QTest::mouseClick(panel->Vect_save, Qt::LeftButton);
  ASSERT_TRUE(QFile::exists(path));
  // Changed meanwhile: another own object.
  const int32_t later = Add(ObjectKind::Box, QRect(60, 60, 10, 10), 999);
  QTest::mouseClick(panel->Vect_load, Qt::LeftButton);
  EXPECT_FALSE(Layer().Exists(own));
  EXPECT_FALSE(Layer().Exists(later));
  EXPECT_TRUE(Layer().Exists(other));
  std::vector<int32_t> ellipses = IdsOfKind(ObjectKind::Ellipse);
  ASSERT_EQ(ellipses.size(), 1u);
  EXPECT_EQ(Layer().Object(ellipses[0])->Details->Name, "saved");
  EXPECT_EQ(Layer().Object(ellipses[0])->ID, 999);
  EXPECT_EQ(Layer().ObjectCount(), 2);
}

TEST_F(VectPanelTest, ADamagedFileKeepsTheOwnObjectsAndNamesTheFile) {
  const int32_t own = Add(ObjectKind::Box, QRect(10, 10, 30, 20), 999);
  const QString path = Path("broken.iev");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("IEV9\x10\x00\x00\x00garbage", 15);
  f.close();
  form->VectFileDialog = [&](bool) { return path; };
  QTest::mouseClick(panel->Vect_load, Qt::LeftButton);
  EXPECT_TRUE(Layer().Exists(own));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().code, msgCount);
  EXPECT_TRUE(shown.back().text.contains("broken.iev"));
}

TEST_F(VectPanelTest, RulerDigitsAndPrecisionApplyToEveryRuler) {
  ChooseKind(4);
  Add(ObjectKind::Ruler, QRect(0, 0, 10, 0), 999);
  Add(ObjectKind::Ruler, QRect(0, 20, 30, 0), 999);
  panel->Spins[5]->setValue(3);  // scale
  panel->Spins[6]->setValue(1);  // decimals
  EXPECT_EQ(Layer().FloatDigits(), 1);
  EXPECT_EQ(Layer().Scale(), 3.0);
  EXPECT_EQ(Layer().RulerText(10, RulerUnit::Millimetres), "30 mm");
  Layer().SetScale(1.0 / 3);
  EXPECT_EQ(Layer().RulerText(10, RulerUnit::Pixels), "3.3 px");
  panel->Spins[7]->setValue(2);  // precision
  EXPECT_EQ(Layer().FloatPrecision(), 2);
  EXPECT_EQ(Layer().RulerText(10.37, RulerUnit::Inches), "31 in") << "two significant digits at scale 3";
}

TEST_F(VectPanelTest, EachKindIsDrawnWithTheMouse) {
  for (int kind : {0, 2, 3, 4}) {
    ChooseKind(kind);
    Drag({10 + 30 * kind, 10}, {30 + 30 * kind, 40});
  }
  for (ObjectKind k : {ObjectKind::Line, ObjectKind::Box, ObjectKind::Ellipse, ObjectKind::Ruler}) {
    const std::vector<int32_t> ids = IdsOfKind(k);
    ASSERT_EQ(ids.size(), 1u) << int(k);
    EXPECT_EQ(Layer().GetObjWidth(ids[0]), 20);
    EXPECT_EQ(Layer().GetObjHeight(ids[0]), 30);
    EXPECT_EQ(Layer().GetObjID(ids[0]), 999) << "objects drawn here are the panel's own";
  }
  // A polyline by clicks, ended by a double click.
  ChooseKind(1);
  QTest::mouseClick(Port(), Qt::LeftButton, {}, At(10, 100));
  QTest::mouseMove(Port(), At(40, 120));
  QTest::mouseClick(Port(), Qt::LeftButton, {}, At(40, 120));
  QTest::mouseMove(Port(), At(60, 100));
  QTest::mouseClick(Port(), Qt::LeftButton, {}, At(60, 100));
  QTest::mouseDClick(Port(), Qt::LeftButton, {}, At(60, 100));
  const std::vector<int32_t> polys = IdsOfKind(ObjectKind::Polyline);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(Layer().Object(polys[0])->Details->Points, (std::vector<QPoint>{{10, 100}, {40, 120}, {60, 100}}));
  // A text: a box, then its text typed over it.
  ChooseKind(5);
  Drag({100, 100}, {180, 130});
  QLineEdit* editor = View()->ObjectTextEditor();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "Hello");
  QTest::keyClick(editor, Qt::Key_Return);
  const std::vector<int32_t> texts = IdsOfKind(ObjectKind::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(Layer().Object(texts[0])->Details->Text, "Hello");
}

TEST_F(VectPanelTest, SelectMoveAndResizeWithTheMouse) {
  ChooseKind(2);
  Drag({20, 20}, {60, 50});
  const int32_t box = IdsOfKind(ObjectKind::Box).at(0);
  ClickBox(panel->Vect_select);
  EXPECT_EQ(form->VectSpec.VectMode, 1);
  // Select by its outline, then move by a drag.
  QTest::mouseClick(Port(), Qt::LeftButton, {}, At(20, 35));
  EXPECT_TRUE(Layer().IsSelObject(box));
  Drag({20, 35}, {30, 45});
  EXPECT_EQ(Layer().GetObjRect(box), (ObjectRect{30, 30, 70, 60}));
  // The far corner's grip sizes it.
  Drag({70, 60}, {90, 100});
  EXPECT_EQ(Layer().GetObjRect(box), (ObjectRect{30, 30, 90, 100}));
  // A click on nothing unselects.
  QTest::mouseClick(Port(), Qt::LeftButton, {}, At(150, 10));
  EXPECT_EQ(Layer().SelObjectCount(), 0);
}

TEST_F(VectPanelTest, AnotherActionHidesTheObjectsAndComingBackShowsThem) {
  ChooseKind(3);
  Drag({20, 20}, {60, 50});
  const int32_t ellipse = IdsOfKind(ObjectKind::Ellipse).at(0);
  ClickAction(0);
  EXPECT_EQ(Layer().GetObjStyle(ellipse), 0u);
  EXPECT_EQ(View()->CurrentObjectTool(), PageView::ObjectTool::None) << "the mouse is the tool's again";
  ClickAction(kVectorsIndex);
  EXPECT_EQ(Layer().GetObjStyle(ellipse), kAllObjectStyles);
}

// The warp's control objects live in the same layer, some of its lines
// selected: a thicker pen for the next line, a line drawn, saved, all
// deleted, loaded and rendered, and the warp finds every one of them as it
// left them; the file holds the drawn line only.
TEST_F(VectPanelTest, TheWarpsControlObjectsStayTheWarps) {
  ClickAction(kWarpIndex);
  auto warp = [&] { return qobject_cast<TMenuWarp*>(form->PanelState.ToolForm); };
  ASSERT_NE(warp(), nullptr);
  auto pickWarp = [&](int kind) {
    QListWidget* list = warp()->Warp_LB1;
    QListWidgetItem* item = list->item(kind);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    ASSERT_EQ(form->WarpSpec.WarpKind, kind);
  };
  pickWarp(17);  // "Mesh 2-pass"
  QTest::mouseClick(warp()->WarpMeshG_btn, Qt::LeftButton);
  pickWarp(13);  // "Quadrangle"
  Drag({120, 20}, {180, 80});
  ASSERT_TRUE(form->CurDoc->Warp && form->CurDoc->Warp->QuadPresent && form->CurDoc->Warp->MeshV > 0);
  struct Look {
    ObjectKind kind;
    ObjectRect rect;
    QRgb pen;
    int32_t width, id;
    bool operator==(const Look&) const = default;
  };
  auto look = [&](int32_t id) {
    const LayerObject& o = *Layer().Object(id);
    return Look{o.Kind, Layer().GetObjRect(id), o.PenColor, o.PenWidth, o.ID};
  };
  std::map<int32_t, Look> warpObjects;
  for (int32_t id : Layer().ObjectIds()) warpObjects.emplace(id, look(id));
  ASSERT_GT(warpObjects.size(), 20u);
  ASSERT_GT(Layer().SelObjectCount(), 0) << "the mesh's lines are selected";

  ClickAction(kVectorsIndex);
  panel = qobject_cast<TMenuVect*>(form->PanelState.ToolForm);
  ASSERT_NE(panel, nullptr);
  ChooseKind(0);
  QTest::keyClick(panel->Spins[0], Qt::Key_Up);  // the line's pen width
  ASSERT_EQ(form->VectSpec.LinePenWidth, 2);
  Drag({10, 100}, {60, 130});
  const QString path = Path("line.iev");
  form->VectFileDialog = [&](bool) { return path; };
  QTest::mouseClick(panel->Vect_save, Qt::LeftButton);
  ObjectLayer saved;
  ASSERT_TRUE(iev::LoadFromFile(saved, path.toStdString(), nullptr));
  EXPECT_EQ(saved.ObjectCount(), 1) << "the file holds the drawn line only";
  QTest::mouseClick(panel->Vect_delall, Qt::LeftButton);
  QTest::mouseClick(panel->Vect_load, Qt::LeftButton);
  std::vector<int32_t> own;
  for (int32_t id : Layer().ObjectIds())
    if (!warpObjects.count(id)) own.push_back(id);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(Layer().Object(own[0])->PenWidth, 2);
  // Another tool's object that shows is not drawn into the picture.
  const int32_t shownWarpLine = warpObjects.begin()->first;
  Layer().SetObjStyle(shownWarpLine, osVisible);
  Plane* img = form->CurrentDoc.ImageBmp;
  FillPlane(img, 128);
  form->CommitImage();
  QTest::mouseClick(panel->Vect_render, Qt::LeftButton);
  EXPECT_FALSE(Layer().Exists(own[0]));
  const ObjectRect r = Layer().GetObjRect(shownWarpLine);
  for (int y = std::max(r.Top, 0); y <= std::min(r.Bottom, img->Height() - 1); ++y)
    for (int x = std::max(r.Left, 0); x <= std::min(r.Right, img->Width() - 1); ++x)
      ASSERT_EQ(img->PictureRow(y)[3 * x], 128) << "the warp's line drawn at " << x << ", " << y;
  for (const auto& [id, before] : warpObjects) {
    ASSERT_TRUE(Layer().Exists(id)) << id;
    EXPECT_EQ(look(id), before) << "object " << id << " kept its look and ID";
  }

  // Back on the warp: the quadrangle and the mesh show again.
  ClickAction(kWarpIndex);
  const WarpObjStru& w = *form->CurDoc->Warp;
  pickWarp(13);
  for (int32_t marker : w.CornerMarkers) EXPECT_EQ(Layer().GetObjStyle(marker), uint32_t(osVisible));
  pickWarp(17);
  EXPECT_EQ(Layer().GetObjStyle(w.NodeMarkers[1][1]), uint32_t(osVisible));
  EXPECT_EQ(Layer().GetObjStyle(w.VerticalSegments[1][0]), uint32_t(osVisible));
}

// A large file is read with the progress in the status bar; Esc stops it
// and the page keeps its objects, as a file past the budget does, which
// is refused in a message that names it.
TEST_F(VectPanelTest, ALargeFileShowsItsProgressAndEscOrTheBudgetLeaveThePage) {
  const int32_t own = Add(ObjectKind::Box, QRect(10, 10, 30, 20), 999);
  const QString path = LinesFile("many.iev", 30000);
  form->VectFileDialog = [&](bool) { return path; };
  int polls = 0;
  QStringList seen;
  form->EscapeDown = [&] {
    seen << form->StatusText(0);
    return ++polls > 20;
  };
  QTest::mouseClick(panel->Vect_load, Qt::LeftButton);
  EXPECT_GT(polls, 20);
  EXPECT_TRUE(seen.filter("Working ...").size() > 0) << "the progress shows";
  EXPECT_TRUE(Layer().Exists(own));
  EXPECT_EQ(Layer().ObjectCount(), 1) << "stopped: nothing loaded";
  EXPECT_TRUE(shown.empty()) << "a stop is no failure";
  EXPECT_FALSE(form->StatusText(0).startsWith("Working")) << "the status text comes back";

  imagefile::SetMemoryBudgetForTesting(1 << 20);
  form->EscapeDown = [] { return false; };
  QTest::mouseClick(panel->Vect_load, Qt::LeftButton);
  imagefile::SetMemoryBudgetForTesting(0);
  EXPECT_EQ(Layer().ObjectCount(), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown.back().text.contains("many.iev") && shown.back().text.contains("budget"))
      << shown.back().text.toStdString();

  QTest::mouseClick(panel->Vect_load, Qt::LeftButton);
  EXPECT_EQ(Layer().ObjectCount(), 30000) << "the own box replaced";
  EXPECT_FALSE(Layer().Exists(own));
}

// The warp's mesh is on the page when a file of more objects than the page
// holds is loaded: the mesh's handles still move the mesh's own lines and
// markers, and the loaded lines stay where the file put them, in its order.
TEST_F(VectPanelTest, AFileLoadedOverTheWarpsMeshLeavesTheMeshItsOwn) {
  form->NewWarpMesh(4, 3);
  const WarpObjStru& w = *form->CurDoc->Warp;
  const int meshObjects = Layer().ObjectCount();
  ASSERT_GT(meshObjects, 20);
  // Each line its own place and colour.
  const int lines = 5000;
  ASSERT_GT(lines, meshObjects);
  auto lineOf = [](int k) {
    LayerObject o;
    o.Left = k % 190;
    o.Top = (k / 190) % 140;
    o.Width = 5 + k % 7;
    o.Height = 3;
    o.PenColor = qRgb(k & 255, (k >> 8) & 255, 7);
    return o;
  };
  {
    ObjectLayer file;
    for (int k = 0; k < lines; ++k) file.AddObject(lineOf(k));
    ASSERT_TRUE(iev::SaveToFile(file, Path("lines.iev").toStdString(), nullptr));
  }
  form->VectFileDialog = [&](bool) { return Path("lines.iev"); };
  QTest::mouseClick(panel->Vect_load, Qt::LeftButton);
  ASSERT_EQ(Layer().ObjectCount(), meshObjects + lines);
  auto loaded = [&] {
    std::vector<LayerObject> out;
    for (int32_t id : Layer().ObjectIds())
      if (Layer().GetObjID(id) == 999) out.push_back(*Layer().Object(id));
    return out;
  };
  auto expectLinesAsLoaded = [&](const char* when) {
    const std::vector<LayerObject> now = loaded();
    ASSERT_EQ(now.size(), size_t(lines)) << when;
    for (int k = 0; k < lines; ++k) {
      const LayerObject want = lineOf(k);
      ASSERT_EQ(now[size_t(k)].PenColor, want.PenColor) << when << ": line " << k << " in its place in the order";
      ASSERT_EQ(QRect(now[size_t(k)].Left, now[size_t(k)].Top, now[size_t(k)].Width, now[size_t(k)].Height),
                QRect(want.Left, want.Top, want.Width, want.Height))
          << when << ": line " << k;
    }
  };
  expectLinesAsLoaded("loaded");
  // A node's handle dragged: the node, its marker and its four lines move.
  form->WarpSpec.WarpKind = 17;
  form->WarpSpec.MeshEditMode = 0;
  const WarpPoint node = w.SourceNodes[2][2];
  ASSERT_TRUE(form->HitWarpMeshNode(node.x + 1, node.y + 1)) << "the marker is where the node is";
  form->WarpMouseDown(node.x + 1, node.y + 1);
  form->WarpMouseMove(node.x + 9, node.y + 6);
  form->WarpMouseUp(node.x + 9, node.y + 6);
  const WarpPoint to{node.x + 9, node.y + 6};
  EXPECT_EQ(w.SourceNodes[2][2], to);
  EXPECT_EQ(Layer().GetObjLeft(w.NodeMarkers[2][2]), to.x - 5);
  EXPECT_EQ(Layer().GetObjTop(w.NodeMarkers[2][2]), to.y - 5);
  EXPECT_EQ(Layer().GetObjLeft(w.VerticalSegments[2][2]), to.x);
  EXPECT_EQ(Layer().GetObjTop(w.VerticalSegments[2][2]), to.y);
  EXPECT_EQ(Layer().GetObjLeft(w.HorizontalSegments[1][2]) + Layer().GetObjWidth(w.HorizontalSegments[1][2]), to.x);
  EXPECT_EQ(Layer().GetObjID(w.NodeMarkers[2][2]), 2) << "the marker is still the warp's";
  expectLinesAsLoaded("after the drag");
}

// A read file's objects go to the page in steps: the status bar shows the
// progress between pieces of them, then while their index is made, and Esc
// at any of these looks leaves the page as it was, with its own objects
// and the warp's.
TEST_F(VectPanelTest, TheHandOverGoesInStepsAndEscLeavesThePage) {
  form->NewWarpMesh(3, 3);
  Add(ObjectKind::Box, QRect(10, 10, 30, 20), 999);
  const std::vector<int32_t> before = Layer().ObjectIds();
  constexpr int kObjects = 40000;
  auto contents = [] {
    iev::Contents c;
    for (int k = 0; k < kObjects; ++k) {
      LayerObject o;
      o.Left = k % 190;
      o.Top = (k * 7) % 140;
      o.Width = 8;
      o.Height = 4;
      c.Objects.push_back(o);
    }
    return c;
  };
  std::vector<int> shown;
  form->EscapeDown = [&] {
    shown.push_back(Percent());
    return false;
  };
  ASSERT_TRUE(form->HandOverVectorObjects(contents()));
  // The objects are half of the hand-over's share, the index the other half:
  // every 16,384 objects show a share of their own below 50 %.
  std::set<int> steps;
  for (int p : shown)
    if (p > 0 && p < 50) steps.insert(p);
  ASSERT_GE(steps.size(), 2u) << "a look at the progress between the pieces";
  EXPECT_EQ(shown.back(), 99) << "the last look before the page changes";
  EXPECT_EQ(Layer().ObjectCount(), int(before.size()) - 1 + kObjects) << "the own box replaced";
  EXPECT_FALSE(form->StatusText(0).startsWith("Working")) << "the status text comes back";

  form->RemoveOwnVectorObjects(true);
  Add(ObjectKind::Box, QRect(10, 10, 30, 20), 999);
  const std::vector<int32_t> page = Layer().ObjectIds();
  // Esc at the first piece, at a later one, at the last look.
  for (int at : {*steps.begin(), *steps.rbegin(), 99}) {
    SCOPED_TRACE(testing::Message() << "Esc at " << at << " %");
    bool pressed = false;
    form->EscapeDown = [&] { return pressed = pressed || Percent() == at; };
    EXPECT_FALSE(form->HandOverVectorObjects(contents()));
    EXPECT_TRUE(pressed);
    EXPECT_EQ(Layer().ObjectIds(), page);
    EXPECT_EQ(Layer().GetObjID(page.back()), 999);
    EXPECT_FALSE(form->StatusText(0).startsWith("Working"));
  }
}

// Esc pressed once, at the read's last look at the progress (the share of
// the read is 79 %), stops the load: the page keeps its objects.
TEST_F(VectPanelTest, EscAtTheEndOfTheReadStopsTheLoad) {
  const int32_t own = Add(ObjectKind::Box, QRect(10, 10, 30, 20), 999);
  const QString path = LinesFile("many.iev", 10000);
  form->VectFileDialog = [&](bool) { return path; };
  int pressed = 0;
  form->EscapeDown = [&] { return Percent() == 79 && ++pressed == 1; };
  QTest::mouseClick(panel->Vect_load, Qt::LeftButton);
  EXPECT_EQ(pressed, 1);
  EXPECT_TRUE(Layer().Exists(own));
  EXPECT_EQ(Layer().ObjectCount(), 1) << "stopped: nothing loaded";
  EXPECT_TRUE(shown.empty()) << "a stop is no failure";
}

// Esc at the load's last look at the progress, whatever it is: the page
// keeps its objects (the load's objects replace them only after it).
TEST_F(VectPanelTest, EscAtTheLoadsLastLookLeavesThePage) {
  Add(ObjectKind::Box, QRect(10, 10, 30, 20), 999);
  const QString path = LinesFile("many.iev", 10000);
  form->VectFileDialog = [&](bool) { return path; };
  int looks = 0;
  form->EscapeDown = [&] { return ++looks < 0; };
  QTest::mouseClick(panel->Vect_load, Qt::LeftButton);
  ASSERT_EQ(Layer().ObjectCount(), 10000);
  const int last = looks;
  form->RemoveOwnVectorObjects(true);
  const int32_t again = Add(ObjectKind::Box, QRect(10, 10, 30, 20), 999);
  looks = 0;
  form->EscapeDown = [&] { return ++looks >= last; };
  QTest::mouseClick(panel->Vect_load, Qt::LeftButton);
  EXPECT_EQ(looks, last);
  EXPECT_TRUE(Layer().Exists(again));
  EXPECT_EQ(Layer().ObjectCount(), 1) << "stopped: nothing loaded";
}

// The pictures of objects that are gone are let go: loading a file of
// pictures again does not add to what the page holds.
TEST_F(VectPanelTest, PicturesOfRemovedObjectsAreLetGo) {
  ObjectLayer pictures;
  LayerBitmap b;
  b.Picture = QImage(64, 64, QImage::Format_RGB888);
  b.Picture.fill(Qt::green);
  b.Alpha = QImage(64, 64, QImage::Format_Grayscale8);
  b.Alpha.fill(255);
  LayerObject o;
  o.Kind = ObjectKind::Bitmap;
  o.Width = o.Height = 40;
  for (int k = 0; k < 3; ++k) {
    o.BitmapIndex = pictures.AddBitmap(b);
    pictures.AddObject(o);
  }
  const QString path = Path("pictures.iev");
  ASSERT_TRUE(iev::SaveToFile(pictures, path.toStdString(), nullptr));
  form->VectFileDialog = [&](bool) { return path; };
  auto held = [&] {
    int n = 0;
    for (const LayerBitmap& e : Layer().Bitmaps()) n += !e.Picture.isNull();
    return n;
  };
  for (int round = 0; round < 3; ++round) {
    QTest::mouseClick(panel->Vect_load, Qt::LeftButton);
    EXPECT_EQ(held(), 3) << "round " << round;
  }
  QTest::mouseClick(panel->Vect_delall, Qt::LeftButton);
  EXPECT_EQ(held(), 0);
}

// A text is as long as the page's text box lets the user type it: typed
// past that it stops there, and it saves and loads back whole. A file whose
// text or name is one character longer, as another program may write it,
// is refused in a message that names the file and says why, and the page
// keeps its objects.
TEST_F(VectPanelTest, TextsAndNamesAreAsLongAsTheTextBoxTakes) {
  ChooseKind(5);
  Drag({100, 100}, {180, 130});
  QLineEdit* editor = View()->ObjectTextEditor();
  ASSERT_NE(editor, nullptr);
  editor->setText(QString(iev::kMaxTextBytes + 10, QChar(0x20AC)));
  QTest::keyClick(editor, Qt::Key_Return);
  const QString longest(iev::kMaxTextBytes, QChar(0x20AC));
  ASSERT_EQ(IdsOfKind(ObjectKind::Text).size(), 1u);
  EXPECT_EQ(Layer().Object(IdsOfKind(ObjectKind::Text)[0])->Details->Text, longest) << "the box's own limit";
  const QString path = Path("longest.iev");
  form->VectFileDialog = [&](bool) { return path; };
  QTest::mouseClick(panel->Vect_save, Qt::LeftButton);
  QTest::mouseClick(panel->Vect_delall, Qt::LeftButton);
  shown.clear();
  QTest::mouseClick(panel->Vect_load, Qt::LeftButton);
  ASSERT_TRUE(shown.empty()) << shown.back().text.toStdString();
  ASSERT_EQ(IdsOfKind(ObjectKind::Text).size(), 1u);
  EXPECT_EQ(Layer().Object(IdsOfKind(ObjectKind::Text)[0])->Details->Text, longest);

  const int32_t own = IdsOfKind(ObjectKind::Text)[0];
  struct Case {
    const char* file;
    ObjectKind kind;
    const char* why;
  };
  for (const Case& c : {Case{"text.iev", ObjectKind::Text, "a text is longer than 32767 characters"},
                        Case{"name.iev", ObjectKind::Line, "a name is longer than 32767 characters"}}) {
    SCOPED_TRACE(c.file);
    ObjectLayer other;
    LayerObject o;
    o.Kind = c.kind;
    if (c.kind == ObjectKind::Text)
      o.Details.Edit().Text = QString(iev::kMaxTextBytes + 1, 'x');
    else
      o.Details.Edit().Name = std::string(size_t(iev::kMaxTextBytes) + 1, 'x');
    other.AddObject(o);
    const QString pastPath = Path(c.file);
    ASSERT_TRUE(iev::SaveToFile(other, pastPath.toStdString(), nullptr));
    form->VectFileDialog = [&](bool) { return pastPath; };
    shown.clear();
    QTest::mouseClick(panel->Vect_load, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.back().text.contains(c.file) && shown.back().text.contains(c.why)) << shown.back().text.toStdString();
    EXPECT_TRUE(Layer().Exists(own));
    EXPECT_EQ(Layer().ObjectCount(), 1);
  }
}

}  // namespace

// Objects read from a file may lie anywhere in the 32-bit range; moving or
// sizing them must not overflow (the sanitizer stops the test if it does).
TEST_F(VectPanelTest, GesturesOnObjectsAtTheEndsOfTheRangeStayInRange) {
  ClickBox(panel->Vect_select);
  LayerObject wide;
  wide.Kind = ObjectKind::Box;
  wide.Left = 20;
  wide.Top = 20;
  wide.Width = INT32_MAX - 10;  // its far side far off to the right
  wide.Height = 30;
  const int32_t sized = Layer().AddObject(wide);
  Layer().AddSelObject(sized);
  Drag({20, 20}, {25, 25});  // the near corner's grip
  EXPECT_EQ(Layer().Object(sized)->Left, 25);
  EXPECT_EQ(Layer().Object(sized)->Width, INT32_MAX - 15);
  EXPECT_EQ(Layer().Object(sized)->Height, 25);
  Layer().RemoveObject(sized);

  LayerObject far;
  far.Kind = ObjectKind::Box;
  far.Left = INT32_MAX - 3;  // spans leftwards to x = 100
  far.Width = 100 - far.Left;
  far.Top = 20;
  far.Height = 30;
  const int32_t moved = Layer().AddObject(far);
  Drag({100, 35}, {110, 35});
  ASSERT_TRUE(Layer().IsSelObject(moved)) << "the press took the box by its near side";
  EXPECT_EQ(Layer().Object(moved)->Left, INT32_MAX) << "held at the end of the range";
  EXPECT_EQ(Layer().Object(moved)->Top, 20);
}
