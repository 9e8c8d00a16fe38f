// The frame-sequence panel: frame commands, delays, recording, sequence files.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>

#include <tiffio.h>

#include "ShellFixture.h"
#include "platform/BudgetScope.h"
#include "platform/imagefile/ImageFile.h"
#include "platform/view/PageView.h"
#include "sequences/VAStream.h"

namespace {

// Frames are told apart by their grey level: marker m fills with 10 + 20 m.
// The document's image carries kImageMarker.
constexpr int kImageMarker = 12;
// Marker 0 gives level 10 and kImageMarker 12 gives 250, the highest marker that still fits a
// byte. Marker inverts this by integer division, so only levels made by Level map back exactly.
uint8_t Level(int marker) { return uint8_t(10 + 20 * marker); }
int Marker(const Plane& p) {
  const int v = p.PictureRow(0)[0];
  return (v - 10) / 20;
}
// Each frame's delay says which picture it came with.
int DelayOf(int marker) { return 1000 + 10 * marker; }

// Each pixel is written as three bytes in b, g, r order, across every row of the plane.
std::unique_ptr<Plane> Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  auto p = Plane::Create(w, h, Plane::Rgb24);
  for (int y = 0; y < h; ++y) {
    uint8_t* px = p->Row(y);
    for (int x = 0; x < w; ++x, px += 3) {
      px[0] = b;
      px[1] = g;
      px[2] = r;
    }
  }
  return p;
}

QByteArray Bytes(const QString& path) {
  QFile f(path);
  // A file that cannot be opened yields an empty array, so comparing against the bytes read
  // earlier catches both a changed file and a removed one.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class SequenceTest : public ShellTest {
protected:
  // A blank image made into a sequence, then frames 0..n-1 with their markers.
  TVAStream* MakeSequence(int n) {
    NewBlank(40, 30);
    EXPECT_TRUE(form->CreateVASequence());
    TVAStream* panel = form->VAStream();
    EXPECT_NE(panel, nullptr);
    // Callers ASSERT on the result, so a missing panel stops the test after this expectation
    // instead of dereferencing null.
    if (!panel) return nullptr;
    // Creating the sequence seeds one frame from the image, as
    // MakingASequenceNamesItAndDocksThePanel shows. Clearing it leaves exactly markers 0..n-1.
    panel->ClearFrames();
    for (int i = 0; i < n; ++i) {
      auto f = Solid(40, 30, Level(i), Level(i), Level(i));
      EXPECT_EQ(panel->AppendFrame(*f, DelayOf(i)), i);
    }
    // The image gets marker 12 and is committed, so the image and its backup differ from every
    // frame. That lets each command that loads or stores the image be traced by marker.
    FillPlane(form->CurDoc->ImageBmp.get(), Level(kImageMarker));
    form->CommitImage();
    return panel;
  }

  static std::vector<int> Markers(const TVAStream& panel) {
    std::vector<int> m;
    // Reads the top-left pixel of each frame, in frame order.
    for (int i = 0; i < panel.FrameCount(); ++i) m.push_back(Marker(*panel.Frames().Image(i)));
    return m;
  }
};

TEST_F(SequenceTest, FrameCommandsMoveCopyAndReorderFrames) {
  struct Case {
    const char* name;
    int selected;  // -1: none
    int markStart, markEnd;
    int tag;
    std::vector<int> order;  // markers after the command
    int selectedAfter;
    int imageMarker;  // what the document's image shows afterwards
  };
  const int I = kImageMarker;
  // Tags as the table uses them: 0 back, 1 forward, 2 get into the image, 3 replace from the
  // image, 4 append, 5 delete, 6 and 7 insert before and after, 8 and 9 copy the marked range
  // before and after, 10 and 11 the same reversed, 12 invert the range. Traced: with frame 1
  // selected and range 1..3, tag 9 puts copies of 1, 2 and 3 after index 1, giving
  // 0,1,1,2,3,2,3,4, and the selection stays at 1.
  const Case cases[] = {
      {"forward from the last wraps to 0", 4, 0, 0, 1, {0, 1, 2, 3, 4}, 0, 0},
      {"forward with none selected", -1, 0, 0, 1, {0, 1, 2, 3, 4}, 0, 0},
      {"forward from 1", 1, 0, 0, 1, {0, 1, 2, 3, 4}, 2, 2},
      {"backward from 0 wraps to the last", 0, 0, 0, 0, {0, 1, 2, 3, 4}, 4, 4},
      {"backward with none selected", -1, 0, 0, 0, {0, 1, 2, 3, 4}, 4, 4},
      {"get into image", 3, 0, 0, 2, {0, 1, 2, 3, 4}, 3, 3},
      {"get with none selected", -1, 0, 0, 2, {0, 1, 2, 3, 4}, -1, I},
      {"replace from image", 1, 0, 0, 3, {0, I, 2, 3, 4}, 1, I},
      {"append from image", 2, 0, 0, 4, {0, 1, 2, 3, 4, I}, 5, I},
      {"delete keeps the place selected", 2, 0, 0, 5, {0, 1, 3, 4}, 2, I},
      {"delete the last", 4, 0, 0, 5, {0, 1, 2, 3}, 3, I},
      {"delete with none selected", -1, 0, 0, 5, {0, 1, 2, 3, 4}, -1, I},
      {"insert before", 2, 0, 0, 6, {0, 1, I, 2, 3, 4}, 3, I},
      {"insert after", 1, 0, 0, 7, {0, 1, I, 2, 3, 4}, 1, I},
      {"insert after the last appends", 4, 0, 0, 7, {0, 1, 2, 3, 4, I}, 5, I},
      {"copy marked before", 0, 1, 3, 8, {1, 2, 3, 0, 1, 2, 3, 4}, 3, I},
      {"copy marked after the last", 4, 1, 3, 9, {0, 1, 2, 3, 4, 1, 2, 3}, 4, I},
      {"copy marked after a middle frame", 1, 1, 3, 9, {0, 1, 1, 2, 3, 2, 3, 4}, 1, I},
      {"reversed copy before", 0, 1, 3, 10, {3, 2, 1, 0, 1, 2, 3, 4}, 3, I},
      {"reversed copy after the last", 4, 1, 3, 11, {0, 1, 2, 3, 4, 3, 2, 1}, 4, I},
      {"invert marked", 2, 1, 3, 12, {0, 3, 2, 1, 4}, 2, I},
      {"invert with none selected", -1, 0, 4, 12, {4, 3, 2, 1, 0}, -1, I},
      {"copy of a single-frame range", 4, 2, 2, 9, {0, 1, 2, 3, 4}, 4, I},
      {"copy with none selected", -1, 1, 3, 9, {0, 1, 2, 3, 4}, -1, I},
  };
  // Another trace: "copy marked before" with frame 0 selected gives 1,2,3,0,..., and the selection
  // follows the old frame 0 to index 3. A range whose start equals its end copies nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVAStream* panel = MakeSequence(5);
    ASSERT_NE(panel, nullptr);
    panel->VA_delay->setValue(112);  // none selected yet: stored nowhere
    if (c.selected >= 0)
      panel->SelectFrame(c.selected);
    else
      panel->VA_MView->selectionModel()->clear();
    // The delay field shows the selected frame's delay, and new frames take it.
    const int newDelay = panel->CurrentDelayMs();
    // The field is in hundredths, so 112 becomes 1120 ms when no frame is selected. Selecting
    // frame 2 instead makes the current delay that frame's 1020 ms.
    EXPECT_EQ(newDelay, c.selected >= 0 ? DelayOf(c.selected) : 1120);
    // The end is set first. As TheMarkedRangeStaysInsideTheFrames shows, a start above the end
    // pushes the end up, and an end below the start pulls the start down.
    panel->VA_mark_end->setValue(c.markEnd);
    panel->VA_mark_start->setValue(c.markStart);
    panel->FrameCommand(c.tag);
    EXPECT_EQ(Markers(*panel), c.order);
    EXPECT_EQ(panel->SelectedIndex(), c.selectedAfter);
    // Back, forward and get leave the selected frame's marker in the image, except that get with
    // none selected leaves marker 12. Every other command leaves marker 12 as well, even those
    // that copied from the image.
    EXPECT_EQ(Marker(*form->CurDoc->ImageBmp), c.imageMarker);
    // The image goes in committed: the backup shows the same.
    EXPECT_EQ(Marker(*form->CurDoc->BackupBmp), c.imageMarker);
    // Delays travel with their pictures; a new picture takes the current
    // delay, a replaced one keeps its frame's.
    for (int i = 0; i < panel->FrameCount(); ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i);
      const int m = c.order[size_t(i)];
      // For "insert before" with frame 2 selected, the new marker-12 frame takes 1020 ms, the
      // delay the field showed. For tag 3, the replaced frame 1 keeps DelayOf(1), 1010 ms.
      const int expected = m != I ? DelayOf(m) : c.tag == 3 ? DelayOf(1) : newDelay;
      EXPECT_EQ(panel->FrameDelay(i), expected);
    }
    // Closing the document lets the next case's MakeSequence start on a fresh page.
    form->CloseCommand();
  }
}

TEST_F(SequenceTest, AnEmptySequenceOnlyAppends) {
  TVAStream* panel = MakeSequence(0);
  ASSERT_NE(panel, nullptr);
  // BPick is the colour that the frame made by tag 15 is checked for below.
  form->BPick.B = 1;
  form->BPick.G = 2;
  form->BPick.R = 3;
  for (int tag = 0; tag <= 15; ++tag) {
    // Tags 4 and 15 are the ones that add to an empty sequence, and they are tried after the loop.
    // Every other tag must leave the count at 0 and, as checked after the loop, the image at
    // marker 12.
    if (tag == 4 || tag == 15) continue;
    SCOPED_TRACE(tag);
    panel->FrameCommand(tag);
    EXPECT_EQ(panel->FrameCount(), 0);
  }
  EXPECT_EQ(Marker(*form->CurDoc->ImageBmp), kImageMarker);
  panel->FrameCommand(15);
  ASSERT_EQ(panel->FrameCount(), 1);
  // Pixel 39,29 is the last one of a 40x30 image, so the new frame has the document's size and
  // carries BPick as b, g, r.
  const uint8_t* px = panel->Frames().Image(0)->PictureRow(29) + 39 * 3;
  EXPECT_EQ(px[0], 1);
  EXPECT_EQ(px[1], 2);
  EXPECT_EQ(px[2], 3);
  EXPECT_EQ(panel->SelectedIndex(), 0);
  // Append from the image then adds marker 12 after that frame and selects it.
  panel->FrameCommand(4);
  ASSERT_EQ(panel->FrameCount(), 2);
  EXPECT_EQ(Marker(*panel->Frames().Image(1)), kImageMarker);
  EXPECT_EQ(panel->SelectedIndex(), 1);
}

TEST_F(SequenceTest, AFrameGoesIntoTheImageAtTheTopLeftUnscaled) {
  TVAStream* panel = MakeSequence(0);
  ASSERT_NE(panel, nullptr);
  auto small = Solid(10, 5, 1, 1, 1);
  auto large = Solid(60, 50, 2, 2, 2);
  panel->AppendFrame(*small, 100);
  panel->AppendFrame(*large, 100);
  panel->SelectFrame(0);
  panel->FrameCommand(2);
  const Plane& img = *form->CurDoc->ImageBmp;
  struct Probe {
    int x, y;
    uint8_t level;
  };
  // Pixel 9,4 is the small frame's last one, while 10,4 and 9,5 lie just outside it and must keep
  // the image's level 250.
  const Probe small_probes[] = {{0, 0, 1}, {9, 4, 1}, {10, 4, Level(kImageMarker)}, {9, 5, Level(kImageMarker)}};
  for (const Probe& p : small_probes) {
    SCOPED_TRACE(testing::Message() << "pixel " << p.x << "," << p.y);
    EXPECT_EQ(img.PictureRow(p.y)[p.x * 3], p.level);
  }
  panel->FrameCommand(1);  // the large frame, cut at the image's edges
  EXPECT_EQ(img.PictureRow(29)[39 * 3], 2);
  // The image keeps its 40-pixel width, so a larger frame is cut to fit, and the image is not
  // resized to the frame.
  EXPECT_EQ(img.Width(), 40);
}

TEST_F(SequenceTest, TheMarkedRangeStaysInsideTheFrames) {
  TVAStream* panel = MakeSequence(5);
  ASSERT_NE(panel, nullptr);
  // With frames 0..4, a start of 7 is held to 4, and the end is pushed up to meet it.
  panel->VA_mark_start->setValue(7);
  EXPECT_EQ(panel->VA_mark_start->value(), 4);
  EXPECT_EQ(panel->VA_mark_end->value(), 4);
  // A range whose start equals its end copies nothing.
  EXPECT_FALSE(panel->CopyMarkedFrames());
  panel->VA_mark_start->setValue(1);
  panel->VA_mark_end->setValue(3);
  EXPECT_TRUE(panel->CopyMarkedFrames());
  panel->VA_mark_end->setValue(0);  // the start follows the end down
  EXPECT_EQ(panel->VA_mark_start->value(), 0);
  // 9000 is held to the last index, 4.
  panel->VA_mark_end->setValue(9000);
  EXPECT_EQ(panel->VA_mark_end->value(), 4);
}

TEST_F(SequenceTest, DelaysAreShownInHundredthsAndChangeOnlyWhenTheUserChangesThem) {
  TVAStream* panel = MakeSequence(3);
  ASSERT_NE(panel, nullptr);
  // 155 ms is not a whole number of hundredths. It shows as 15, so the display drops the
  // remainder.
  panel->SetFrameDelay(1, 155);
  panel->VA_delay->setValue(100);
  // Selecting a frame writes its delay into the field, and that write must not go back into the
  // frame. The label and the page's tab then name the frame's index.
  panel->SelectFrame(1);
  EXPECT_EQ(panel->VA_delay->value(), 15);
  EXPECT_EQ(panel->FrameDelay(1), 155) << "looking at a frame must not round its delay";
  EXPECT_EQ(panel->VA_lab1->text(), "1");
  EXPECT_EQ(form->PaintBook->tabText(form->PaintBook->currentIndex()), "frame-1");

  panel->VA_recspeed->setValue(77);
  EXPECT_EQ(panel->FrameDelay(1), 155) << "the recording speed is not a delay";

  // 37 hundredths go only to the selected frame, as 370 ms.
  panel->VA_delay->setValue(37);
  EXPECT_EQ(panel->FrameDelay(1), 370);
  EXPECT_EQ(panel->FrameDelay(0), DelayOf(0));

  // With no frame selected, changing the field changes no frame.
  panel->VA_MView->selectionModel()->clear();
  panel->VA_delay->setValue(50);
  EXPECT_EQ(panel->FrameDelay(1), 370);

  // All frames to the current delay, only on Yes.
  answers = {MessageAnswer::No};
  // The answers give No, then Yes, to the two confirmations. Only Yes sets every frame to the
  // field's 50, that is 500 ms.
  panel->VA_delayallClick();
  EXPECT_EQ(panel->FrameDelay(0), DelayOf(0));
  answers = {MessageAnswer::Yes};
  panel->VA_delayallClick();
  EXPECT_EQ(CountShown(msgEqualDelay), 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(panel->FrameDelay(i), 500) << "frame " << i;
}

TEST_F(SequenceTest, RecordingAppendsAFrameEverySoManyStrokeTicks) {
  struct Case {
    const char* name;
    bool recording;
    int speed;
    int ticks;
    int framesAdded;
  };
  // Speed is the number of ticks per recorded frame. At speed 10, 35 ticks record at 10, 20 and
  // 30, three frames. At speed 50, 49 ticks record none and 100 record two.
  const Case cases[] = {
      {"speed 10, 35 moves", true, 10, 35, 3},
      {"default speed, 49 moves", true, 50, 49, 0},
      {"default speed, 100 moves", true, 50, 100, 2},
      {"not recording", false, 10, 35, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVAStream* panel = MakeSequence(1);
    ASSERT_NE(panel, nullptr);
    panel->VA_recspeed->setValue(c.speed);
    // The delay field's 4 hundredths make each recorded frame 40 ms.
    panel->VA_delay->setValue(4);
    if (c.recording) panel->VA_recstrokes->click();
    EXPECT_EQ(panel->VA_recstrokes->isChecked(), c.recording);
    for (int i = 0; i < c.ticks; ++i) form->VAStream()->RecordStrokeTick();
    ASSERT_EQ(panel->FrameCount(), 1 + c.framesAdded);
    for (int i = 1; i < panel->FrameCount(); ++i) {
      // Each recorded frame is a copy of the image, marker 12.
      EXPECT_EQ(Marker(*panel->Frames().Image(i)), kImageMarker);
      EXPECT_EQ(panel->FrameDelay(i), 40);
    }
    if (c.framesAdded) {
      EXPECT_EQ(panel->SelectedIndex(), panel->FrameCount() - 1);
    }
    form->CloseCommand();
  }
}

TEST_F(SequenceTest, ClickingRecordRestartsTheCount) {
  TVAStream* panel = MakeSequence(1);
  ASSERT_NE(panel, nullptr);
  panel->VA_recspeed->setValue(10);
  panel->VA_recstrokes->click();
  // Seven ticks, then the button goes up and down again. Had the count carried over, the next
  // seven ticks would reach 14 and record a frame at 10.
  for (int i = 0; i < 7; ++i) panel->RecordStrokeTick();
  panel->VA_recstrokes->click();  // up
  panel->VA_recstrokes->click();  // down again: counting starts over
  for (int i = 0; i < 7; ++i) panel->RecordStrokeTick();
  EXPECT_EQ(panel->FrameCount(), 1);
  // Three more ticks reach 10 from the restart and record one frame.
  for (int i = 0; i < 3; ++i) panel->RecordStrokeTick();
  EXPECT_EQ(panel->FrameCount(), 2);
}

TEST_F(SequenceTest, FramesAreAlways24Bit) {
  TVAStream* panel = MakeSequence(0);
  ASSERT_NE(panel, nullptr);
  // A one-channel plane is converted on the way in: each pixel of 77 becomes 77,77,77.
  auto grey = Plane::Create(8, 4, Plane::Gray8);
  grey->Fill(77);
  ASSERT_EQ(panel->AppendFrame(*grey, 100), 0);
  const Plane* f = panel->Frames().Image(0);
  ASSERT_EQ(f->PlaneKind(), Plane::Rgb24);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      const uint8_t* px = f->PictureRow(y) + x * 3;
      EXPECT_TRUE(px[0] == 77 && px[1] == 77 && px[2] == 77);
    }
  // Index 5 lies past the single frame, so the insert returns -1 and adds nothing.
  EXPECT_EQ(panel->InsertFrame(5, *grey, 100), -1);
  EXPECT_EQ(panel->FrameCount(), 1);
}

TEST_F(SequenceTest, MakingASequenceNamesItAndDocksThePanel) {
  // A titled image becomes untitled with the next number; an untitled one keeps its own.
  const QString png = WritePng("pic.png", 20, 10);
  ASSERT_TRUE(form->OpenImageFile(png, true));
  const int counter = form->DocTable.UntitledCounter;
  // SettingsClick(91) makes the sequence here, with the same result CreateVASequence gives below.
  form->SettingsClick(91);
  ASSERT_NE(form->VAStream(), nullptr);
  // A titled image is renamed VA_untitled with the counter's current value, and the counter then
  // goes up by one.
  EXPECT_EQ(form->CurDoc->FilePath, QString("VA_untitled%1.gif").arg(counter));
  EXPECT_TRUE(form->CurDoc->Untitled);
  EXPECT_EQ(form->DocTable.UntitledCounter, counter + 1);
  EXPECT_EQ(form->windowTitle(), form->Title + " - " + QString("VA_untitled%1.gif").arg(counter));
  TVAStream* panel = form->VAStream();
  // The panel sits in the document's page at a fixed height. It is seeded with the image as frame
  // 0 at 100 ms, which the field shows as 10.
  EXPECT_EQ(panel->parentWidget(), form->CurDoc->Page);
  EXPECT_EQ(panel->height(), TVAStream::kPanelHeight);
  ASSERT_EQ(panel->FrameCount(), 1);
  EXPECT_EQ(panel->FrameDelay(0), 100);
  EXPECT_EQ(panel->VA_delay->value(), 10);
  EXPECT_EQ(panel->SelectedIndex(), 0);
  EXPECT_FALSE(form->CreateVASequence()) << "one panel per document";

  NewBlank();
  // A blank document already has its own untitled number. Making a sequence reuses that number and
  // leaves the counter alone.
  const int own = form->CurDoc->UntitledNumber;
  const int before = form->DocTable.UntitledCounter;
  ASSERT_TRUE(form->CreateVASequence());
  EXPECT_EQ(form->CurDoc->FilePath, QString("VA_untitled%1.gif").arg(own));
  EXPECT_EQ(form->DocTable.UntitledCounter, before);
}

TEST_F(SequenceTest, ClosingAsksAndFreesThePanelLater) {
  TVAStream* panel = MakeSequence(2);
  ASSERT_NE(panel, nullptr);
  QPointer<TVAStream> watch(panel);
  // With Cancel, the panel stays attached to the form.
  answers = {MessageAnswer::Cancel};
  panel->VA_closeClick();
  EXPECT_EQ(form->VAStream(), panel);
  answers = {MessageAnswer::Ok};
  // With OK, the form lets go of the panel at once, but the object itself still exists, as checked
  // next.
  panel->VA_closeClick();
  EXPECT_EQ(CountShown(msgConfirmCloseSequence), 2);
  EXPECT_EQ(form->VAStream(), nullptr);
  EXPECT_FALSE(watch.isNull()) << "freed only once its own handler has returned";
  // The panel's deletion is posted as a deferred delete. Flushing those events frees it, and the
  // QPointer turns null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watch.isNull());
  // Once the panel is gone, the document can take a new sequence.
  EXPECT_TRUE(form->CreateVASequence());
}

TEST_F(SequenceTest, EditorButtonsBindToTheLastSequencePlugInOfEachCode) {
  TVAStream* panel = MakeSequence(1);
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->VA_trans_ppe->isEnabled());
  EXPECT_FALSE(panel->VA_morph_ppe->isEnabled());
  // Entries read as flag-code-tag. Only those with flag 1 and a tag bind: code 1010 to the
  // transition button and 1011 to the morph button. A later entry replaces an earlier one, so 1010
  // ends on 5 and 1011 on 12, while "0-1011-2", "x-1010-9" and "1-1011" change nothing.
  panel->BindEditors({"0-1010-0", "1-1010-3", "1-1010-5", "1-1011-12", "1-1011", "x-1010-9", "0-1011-2"});
  EXPECT_TRUE(panel->VA_trans_ppe->isEnabled());
  // The bound tag is kept in the button's "Tag" property.
  EXPECT_EQ(panel->VA_trans_ppe->property("Tag").toInt(), 5);
  EXPECT_EQ(panel->VA_trans_ppe->toolTip(), "Transition editor");
  EXPECT_TRUE(panel->VA_morph_ppe->isEnabled());
  EXPECT_EQ(panel->VA_morph_ppe->property("Tag").toInt(), 12);
}

// The frames of a sequence, and the copies a command makes of them, keep
// within the memory budget: a frame that would pass it is refused and the
// status bar says why.
TEST_F(SequenceTest, FramesKeepWithinTheBudget) {
  TVAStream* panel = MakeSequence(3);
  ASSERT_NE(panel, nullptr);
  const int64_t frameBytes = Plane::BytesFor(40, 30);
  // For its lifetime, the scope limits frames to six frames' bytes.
  BudgetScope budget(6 * frameBytes);
  panel->SelectFrame(0);
  // Three frames plus three appends reach six. The fourth append is refused, and the status bar
  // says so.
  for (int i = 0; i < 4; ++i) panel->FrameCommand(4);  // append from the image
  EXPECT_EQ(panel->FrameCount(), 6);
  EXPECT_TRUE(form->StatusText(0).startsWith("Not enough memory for another frame")) << form->StatusText(0).toStdString();
  form->SetStatusText(0, "");
  // Recording is not on yet, so this tick records nothing.
  panel->RecordStrokeTick();
  panel->VA_recstrokes->setChecked(true);
  panel->VA_recspeed->setValue(TVAStream::kRecSpeedMin);
  // At the minimum speed, kRecSpeedMin ticks reach one recorded frame, which the full budget then
  // refuses.
  for (int i = 0; i < TVAStream::kRecSpeedMin; ++i) panel->RecordStrokeTick();
  EXPECT_EQ(panel->FrameCount(), 6) << "a recorded frame counts too";
  EXPECT_FALSE(form->StatusText(0).isEmpty());

  // Copying a range holds the copies beside the frames until they are in.
  panel->VA_mark_start->setValue(0);
  panel->VA_mark_end->setValue(1);
  panel->SelectFrame(0);
  // Copying frames 0..1 after frame 0 needs two frames more than the six, so nothing is added.
  panel->FrameCommand(9);
  EXPECT_EQ(panel->FrameCount(), 6);
  while (panel->FrameCount() > 2) panel->FrameCommand(5);
  panel->VA_mark_end->setValue(1);
  // With two frames left, their two copies bring the count to four. The peak shows that frames and
  // copies together stayed within six frames' bytes.
  panel->FrameCommand(9);
  EXPECT_EQ(panel->FrameCount(), 4) << "two frames and their copies fit";
  EXPECT_LE(budget.Peak(), 6 * frameBytes);
}

// ---- Sequence files ---------------------------------------------------------------

class SequenceFileTest : public SequenceTest {
protected:
  struct Colour {
    uint8_t b, g, r;
  };
  // Given in b, g, r order: red, green, blue and white.
  static constexpr Colour kColours[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};

  // Four frames of solid colours with a 2-pixel black bar at the top.
  TVAStream* ColourSequence(const std::vector<int>& delays) {
    TVAStream* panel = MakeSequence(0);
    if (!panel) return nullptr;
    for (size_t i = 0; i < delays.size(); ++i) {
      // The colours repeat every four frames.
      const Colour c = kColours[i % 4];
      auto f = Solid(40, 30, c.b, c.g, c.r);
      // 120 bytes is one full row of 40 three-byte pixels, so rows 0 and 1 become black.
      std::memset(f->PictureRow(0), 0, 120);
      std::memset(f->PictureRow(1), 0, 120);
      panel->AppendFrame(*f, delays[i]);
    }
    return panel;
  }

  static std::string Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A timeout or a non-zero exit returns "failed: " with the tool's stderr, so the caller's
    // comparison fails and shows the error. Output is trimmed of surrounding whitespace.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return "failed: " + p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().trimmed().toStdString();
  }
};

TEST_F(SequenceFileTest, SavedSequencesReloadWithOrderSizeAndTiming) {
  struct Case {
    const char* ext;
    std::vector<int> delays;
    std::vector<int> delaysBack;  // what a reload finds
    int tolerance;                // per channel
  };
  // For the first AVI case, the mean of 120, 250, 80 and 30 is 480/4 = 120 ms.
  const Case cases[] = {
      {"gif", {120, 250, 80, 30}, {120, 250, 80, 30}, 0},
      // TIFF carries no delays: its pages come back with the default.
      {"tif", {120, 250, 80, 30}, {100, 100, 100, 100}, 0},
      // AVI has one frame rate: the mean delay.
      {"avi", {120, 250, 80, 30}, {120, 120, 120, 120}, 0},
      {"avi", {40, 40, 40}, {40, 40, 40}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    TVAStream* panel = ColourSequence(c.delays);
    ASSERT_NE(panel, nullptr);
    // The file name carries the frame count, so the two AVI cases write different files.
    const QString path = Path(QString("seq%1.%2").arg(c.delays.size()).arg(c.ext));
    panel->AskSaveName = [&](const QString&) { return path; };
    // The sequence is untitled, so this save asks, and the hook supplies the path.
    ASSERT_TRUE(panel->SaveSequence(false));
    EXPECT_EQ(form->CurDoc->FilePath, path);
    EXPECT_FALSE(form->CurDoc->Untitled);

    ASSERT_TRUE(form->OpenImageFile(path, true));
    TVAStream* back = form->VAStream();
    ASSERT_NE(back, nullptr);
    // Reopening the file builds a new panel rather than reusing the old one.
    ASSERT_NE(back, panel);
    ASSERT_EQ(back->FrameCount(), int(c.delays.size()));
    EXPECT_EQ(back->SelectedIndex(), 0);
    for (int i = 0; i < back->FrameCount(); ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i);
      const Plane* f = back->Frames().Image(i);
      ASSERT_EQ(f->PlaneKind(), Plane::Rgb24);
      ASSERT_EQ(f->Width(), 40);
      ASSERT_EQ(f->Height(), 30);
      EXPECT_EQ(back->FrameDelay(i), c.delaysBack[size_t(i)]);
      const Colour col = kColours[i % 4];
      struct Probe {
        int x, y;
        Colour want;
      };
      // Pixels 0,0 and 39,1 lie in the black bar and the rest in the frame's colour. A tolerance
      // of 0 means each format must give the pixels back exactly.
      const Probe probes[] = {{0, 0, {0, 0, 0}}, {39, 1, {0, 0, 0}}, {0, 2, col}, {39, 29, col}, {20, 15, col}};
      for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "pixel " << p.x << "," << p.y);
        const uint8_t* px = f->PictureRow(p.y) + p.x * 3;
        EXPECT_NEAR(px[0], p.want.b, c.tolerance);
        EXPECT_NEAR(px[1], p.want.g, c.tolerance);
        EXPECT_NEAR(px[2], p.want.r, c.tolerance);
      }
    }
    // The page shows the first frame.
    EXPECT_EQ(form->CurDoc->ImageBmp->PictureRow(20)[2], kColours[0].r);
  }
}

TEST_F(SequenceFileTest, IndependentReadersSeeOurFrames) {
  struct Case {
    const char* ext;
    const char* tool;
  };
  const Case cases[] = {{"gif", "identify"}, {"tif", "identify"}, {"avi", "ffprobe"}};
  int checked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    // A missing tool skips only its own format. The whole test is skipped only if no format was
    // checked.
    const QString tool = QStandardPaths::findExecutable(c.tool);
    if (tool.isEmpty()) {
      std::printf("[ SKIPPED  ] %s not installed: the %s check is skipped\n", c.tool, c.ext);
      continue;
    }
    TVAStream* panel = ColourSequence({120, 250, 80});
    ASSERT_NE(panel, nullptr);
    const QString path = Path(QString("indep.%1").arg(c.ext));
    panel->AskSaveName = [&](const QString&) { return path; };
    ASSERT_TRUE(panel->SaveSequence(true));
    if (QString(c.tool) == "identify") {
      // ImageMagick's %T is the delay in hundredths, so 120, 250 and 80 ms read as 12, 25 and 8.
      // TIFF pages carry no delay and read 0.
      const std::string got = Run(tool, {"-format", "%w %h %T|", path});
      const std::string want = QString(c.ext) == "gif" ? "40 30 12|40 30 25|40 30 8|" : "40 30 0|40 30 0|40 30 0|";
      EXPECT_EQ(got, want);
    } else {
      const std::string got = Run(tool, {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                         "stream=width,height,nb_read_frames,r_frame_rate", "-of", "csv=p=0", path});
      EXPECT_EQ(got, "40,30,20/3,3");  // the mean delay, 150 ms: 20 frames in 3 seconds
    }
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "neither identify nor ffprobe is installed";
}

TEST_F(SequenceFileTest, SaveAsksForANameOnlyWhenItMust) {
  TVAStream* panel = ColourSequence({100, 100});
  ASSERT_NE(panel, nullptr);
  std::vector<QString> asked;
  // The first name is empty and acts as a cancelled dialog. Each call records the proposed name
  // and takes the next one.
  std::deque<QString> names = {"", Path("first.gif"), Path("second.gif")};
  auto hook = [&](const QString& proposed) {
    asked.push_back(proposed);
    QString n = names.front();
    names.pop_front();
    return n;
  };
  panel->AskSaveName = hook;
  const QString untitled = form->CurDoc->FilePath;

  EXPECT_FALSE(panel->SaveSequence(false)) << "an untitled sequence asks, and cancel saves nothing";
  ASSERT_EQ(asked.size(), 1u);
  // The proposed name is the document's current untitled path.
  EXPECT_EQ(asked[0], untitled);
  EXPECT_EQ(form->CurDoc->FilePath, untitled);

  EXPECT_TRUE(panel->SaveSequence(false));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(form->CurDoc->FilePath, Path("first.gif"));
  EXPECT_EQ(form->windowTitle(), form->Title + " - " + Path("first.gif"));

  // Append from the image gives the third frame that the file must then hold.
  panel->FrameCommand(4);
  EXPECT_TRUE(panel->SaveSequence(false)) << "a titled sequence is written back without asking";
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(imagefile::CountImages(Path("first.gif").toStdString()), 3);

  EXPECT_TRUE(panel->SaveSequence(true)) << "save as always asks";
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(form->CurDoc->FilePath, Path("second.gif"));
}

TEST_F(SequenceFileTest, SavedOverAnOpenedFileWithoutADialog) {
  TVAStream* panel = ColourSequence({100, 200});
  ASSERT_NE(panel, nullptr);
  const QString path = Path("opened.gif");
  // WriteFrames writes the file without asking for a name and without renaming the document.
  ASSERT_TRUE(panel->WriteFrames(path, nullptr));
  ASSERT_TRUE(form->OpenImageFile(path, true));
  TVAStream* opened = form->VAStream();
  ASSERT_NE(opened, nullptr);
  EXPECT_FALSE(form->CurDoc->Untitled);
  int asked = 0;
  // The hook returns an empty name, which would cancel the save, so a save that asked would both
  // fail and be counted.
  opened->AskSaveName = [&](const QString&) {
    ++asked;
    return QString();
  };
  opened->FrameCommand(4);  // a third frame
  EXPECT_TRUE(opened->SaveSequence(false));
  // The reopened file is titled, so the save goes straight to it.
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(imagefile::CountImages(path.toStdString()), 3);
}

TEST_F(SequenceFileTest, AFailedSaveKeepsTheOldFileAndTheName) {
  struct Case {
    const char* name;
    const char* file;
  };
  // These formats hold one picture: a sequence of two cannot be written to them.
  const Case cases[] = {{"PNG", "old.png"}, {"JPEG", "old.jpg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVAStream* panel = ColourSequence({100, 100});
    ASSERT_NE(panel, nullptr);
    const QString path = Path(c.file);
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      // Placeholder bytes that the failed save must leave untouched.
      f.write("old contents");
    }
    const QString name = form->CurDoc->FilePath;
    const size_t shownBefore = shown.size();
    panel->AskSaveName = [&](const QString&) { return path; };
    // Save as asks for a name, and the hook supplies the existing file.
    EXPECT_FALSE(panel->SaveSequence(true));
    EXPECT_EQ(Bytes(path), QByteArray("old contents"));
    EXPECT_EQ(form->CurDoc->FilePath, name);
    EXPECT_TRUE(form->CurDoc->Untitled);
    // Every message request is recorded in shown. Exactly one must appear, and it must name the
    // path.
    ASSERT_EQ(shown.size(), shownBefore + 1) << "the failure is reported";
    EXPECT_TRUE(shown.back().text.contains(path));
    form->CloseCommand();
  }
}

TEST_F(SequenceFileTest, OnlyFilesOfSeveralFramesOpenAsSequences) {
  TVAStream* panel = ColourSequence({100, 100});
  ASSERT_NE(panel, nullptr);
  const QString two = Path("two.gif");
  ASSERT_TRUE(panel->WriteFrames(two, nullptr));
  auto one = Solid(12, 8, 9, 9, 9);
  imagefile::FormatParams params;
  std::string error;
  // one.gif is a GIF of a single picture, written directly through the image-file library.
  ASSERT_TRUE(imagefile::SaveImageFile(Path("one.gif").toStdString(), *one, params, &error)) << error;
  const QString png = WritePng("plain.png", 12, 8);

  struct Case {
    QString file;
    bool sequence;
    int frames;
  };
  // A single-frame GIF and a PNG open as plain pictures. Only the two-frame GIF opens a panel.
  const Case cases[] = {{Path("one.gif"), false, 0}, {png, false, 0}, {two, true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    ASSERT_TRUE(form->OpenImageFile(c.file, true));
    EXPECT_EQ(form->VAStream() != nullptr, c.sequence);
    if (c.sequence) {
      EXPECT_EQ(form->VAStream()->FrameCount(), c.frames);
    }
  }
  // A damaged AVI is no sequence and no picture: the page closes with message 6.
  const QString bad = Path("bad.avi");
  {
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A 16-byte stub that does not hold a readable AVI.
    f.write("RIFF\x10\0\0\0AVI LIST", 16);
  }
  const int pages = form->PaintBook->count();
  EXPECT_FALSE(form->OpenImageFile(bad, true));
  // The page count is unchanged, so no page is left behind for the failed file.
  EXPECT_EQ(form->PaintBook->count(), pages);
  EXPECT_EQ(CountShown(msgWrongFormat), 1);
}

// A file that passes the frame limit or the memory budget opens with the
// frames that fit; a message says how many of how many and why before the
// panel shows, and the sequence is untitled, so that no save writes the
// part over the whole without asking for a name.
TEST_F(SequenceFileTest, ASequenceCutAtALimitSaysSoFirstAndSavesOnlyUnderANewName) {
  std::vector<std::unique_ptr<Plane>> planes;
  std::vector<const Plane*> twelve, ten;
  for (int i = 0; i < 12; ++i) {
    planes.push_back(Solid(64, 64, Level(i % 12), 0, 0));
    twelve.push_back(planes.back().get());
  }
  for (int i = 0; i < 10; ++i) {
    planes.push_back(Solid(32, 32, Level(i), 9, 9));
    ten.push_back(planes.back().get());
  }
  auto pixel = Solid(1, 1, 1, 2, 3);
  // Twelve thousand pointers to the same 1x1 plane give a file past the 10000-frame limit while
  // using little memory.
  const std::vector<const Plane*> twelveThousand(12000, pixel.get());
  std::string error;
  imagefile::FormatParams params;
  ASSERT_TRUE(imagefile::SaveFrames(Path("12.gif").toStdString(), twelve, {}, params, &error)) << error;
  ASSERT_TRUE(imagefile::SaveFrames(Path("10.avi").toStdString(), ten, {}, params, &error)) << error;
  ASSERT_TRUE(imagefile::SaveFrames(Path("12000.tif").toStdString(), twelveThousand, {}, params, &error)) << error;

  struct Case {
    const char* file;
    int64_t budget;  // 0: the machine's
    int frames, total;
    const char* why;
  } cases[] = {
      // 12 KB a frame; the document of the first frame fits.
      {"12.gif", 40'000, 3, 12, "memory"},
      // 3 KB a frame beside the decoder's 16 KB.
      {"10.avi", 30'000, 4, 10, "memory"},
      {"12000.tif", 0, 10000, 12000, "at most 10000 frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = Path(c.file);
    const QByteArray before = Bytes(path);
    // A budget of 0 keeps the machine's own, as the table's comment says.
    BudgetScope budget(c.budget);
    bool panelShownFirst = false;
    // Besides recording the request, the hook notes whether the panel was already visible when the
    // message came.
    form->Messages = [&](const MessageRequest& r) {
      shown.push_back(r);
      panelShownFirst = form->VAStream() && !form->VAStream()->isHidden();
      return MessageAnswer::Ok;
    };
    const size_t shownBefore = shown.size();
    ASSERT_TRUE(form->OpenImageFile(path, true));
    ASSERT_EQ(shown.size(), shownBefore + 1) << "the cut is said";
    const QString text = shown.back().text;
    // For the TIFF, the text must hold "only 10000 of 12000 frames were read" together with the
    // reason "at most 10000 frames".
    EXPECT_TRUE(text.contains(QString("only %1 of %2 frames were read").arg(c.frames).arg(c.total))) << text.toStdString();
    EXPECT_TRUE(text.contains(c.why)) << text.toStdString();
    EXPECT_FALSE(panelShownFirst) << "the message comes before the sequence shows";
    TVAStream* panel = form->VAStream();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->FrameCount(), c.frames);
    // The cut sequence gets a VA_untitled name, so no save can reach the original path without
    // asking.
    EXPECT_TRUE(form->CurDoc->Untitled);
    EXPECT_TRUE(form->CurDoc->FilePath.startsWith("VA_untitled")) << form->CurDoc->FilePath.toStdString();

    int asked = 0;
    panel->AskSaveName = [&](const QString&) {
      ++asked;
      return QString();
    };
    // Both ways of saving must ask: the panel's hook first, then the form's dialog. With both
    // refused, the file keeps the bytes read before opening.
    EXPECT_FALSE(panel->SaveSequence(false));
    EXPECT_EQ(asked, 1) << "the panel's Save asks for a name";
    const size_t dialogsBefore = dialogs.size();
    form->SaveCommand(false);
    EXPECT_EQ(dialogs.size(), dialogsBefore + 1) << "File > Save asks for a name";
    EXPECT_EQ(Bytes(path), before);
    // Closing gives the next case a fresh page.
    form->CloseCommand();
  }
}

// When the frames of a file cannot be read as a sequence, its first picture
// opens alone: a message says so, and the picture is untitled, so that
// File > Save cannot turn the file into one of a single frame.
TEST_F(SequenceFileTest, APictureStandingForAFileOfSeveralFramesIsUntitled) {
  const QString path = Path("pages.tif");
  {
    // libtiff writes two 8x8 RGB pages directly, the second with 3-bit samples.
    TIFF* t = TIFFOpen(path.toStdString().c_str(), "w");
    ASSERT_TRUE(t);
    // The second page has samples of three bits, which no reader here takes.
    for (int bits : {8, 3}) {
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      // 24 bytes is one row of eight pixels at three 8-bit samples. Each row is written at its
      // index into the current page, and TIFFWriteDirectory ends that page.
      std::vector<uint8_t> row(24, 0x5A);
      for (int y = 0; y < 8; ++y) TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
      TIFFWriteDirectory(t);
    }
    TIFFClose(t);
  }
  // Both pages are counted, so the file is known to hold two pictures before it is opened.
  ASSERT_EQ(imagefile::CountImages(path.toStdString()), 2);
  const QByteArray before = Bytes(path);
  ASSERT_TRUE(form->OpenImageFile(path, true));
  // No panel opens, only the readable first page.
  EXPECT_EQ(form->VAStream(), nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown.back().text.contains("only 1 of 2 frames was read")) << shown.back().text.toStdString();
  EXPECT_TRUE(form->CurDoc->Untitled);
  // The name begins with "Untitled", the plain picture's kind, not "VA_untitled".
  EXPECT_TRUE(form->CurDoc->FilePath.startsWith("Untitled")) << form->CurDoc->FilePath.toStdString();
  form->SaveCommand(false);
  EXPECT_EQ(dialogs.size(), 1u) << "File > Save asks for a name";
  // File > Save asks for a name and shows no save-changes prompt, and the file keeps its bytes.
  EXPECT_EQ(CountShown(msgSaveChanges), 0);
  EXPECT_EQ(Bytes(path), before);
}

