// Scanning as the File menu offers it: the scanners are asked for at start-up
// on the scanner layer's thread, the window goes on meanwhile, the items
// follow the answer, a command chosen before it waits for it (Esc ends the
// wait), a scan becomes an untitled page, a cancel or an error leaves none.
// The SANE here is the tests' own, its device list held back until a test
// lets it go.
#include <QCursor>
#include <QGuiApplication>

#include "FakeSane.h"
#include "ShellFixture.h"
#include "forms/ScanSourceForm.h"

namespace {

std::unique_ptr<Plane> Scanned(int w, int h) {
  auto p = Plane::Create(w, h, Plane::Rgb24);
  p->Fill(90);
  return p;
}

// The window's set-up (in ShellTest::SetUp) asks a held question.
class AcquireTest : public ShellTest {
protected:
  AcquireTest() {
    fake.Reset();
    fake.Hold();
  }
  ~AcquireTest() override { fake.Reset(); }

  // A new window in place of the fixture's, its start-up question held.
  void NewWindowAsking() {
    fake.Reset();
    fake.Hold();
    form = std::make_unique<TBrevantForm>();
    form->SettingsPath = Path("settings.ini");
    form->FormActivate();
  }

  // Lets the question answer with these devices and the window take the
  // answer.
  void Answer(std::vector<std::string> names) {
    fake.SetDevices(std::move(names));
    fake.Release();
    scanner::ListDevices();  // the answer is on its way to the window once this returns
    QCoreApplication::processEvents();
  }

  // Scans handed out by ScanAcquire, by device name.
  void CountScans() {
    form->ScanAcquire = [this](const std::string& device) {
      scans.push_back(device);
      ScanResult r;
      r.status = ScanStatus::Cancelled;
      return r;
    };
  }

  bool ItemsEnabled() const { return form->AcquireItem->isEnabled() && form->SourceItem->isEnabled(); }

  FakeSane& fake = FakeSane::Get();
  std::vector<std::string> scans;
};

// Once the scanner chooser is up, `act` runs on it; a chooser that never
// comes is a failure of the test that waits for it.
class WhenChooserUp {
public:
  explicit WhenChooserUp(std::function<void(TScanSource&)> act) : act_(std::move(act)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* d = dynamic_cast<TScanSource*>(QApplication::activeModalWidget())) {
        timer_.stop();
        ++shown;
        act_(*d);
        if (d->isVisible()) d->reject();
      }
    });
    timer_.start();
  }
  int shown = 0;

private:
  std::function<void(TScanSource&)> act_;
  QTimer timer_;
};

TEST_F(AcquireTest, TheFileMenuOpensWhileTheQuestionRuns) {
  form->show();
  form->FileMenu->popup(form->mapToGlobal(QPoint(0, 0)));
  EXPECT_TRUE(form->FileMenu->isVisible());
  ASSERT_FALSE(fake.askedOnMainThread) << "the scanners were asked for on the window's thread";
  // The start-up asked on another thread, and the question is still held.
  ASSERT_TRUE(fake.WaitUntilListingWaits());
  EXPECT_FALSE(fake.GaveUp());
  // Not known yet: both can be chosen, and then wait for the answer.
  EXPECT_TRUE(ItemsEnabled());
  form->FileMenu->hide();
}

TEST_F(AcquireTest, TheScanItemsFollowTheDevicesFound) {
  struct Case {
    std::vector<std::string> devices;
    bool enabled;
  };
  for (const Case& c : {Case{{}, false}, Case{{"fake"}, true}, Case{{"fake", "other"}, true}}) {
    SCOPED_TRACE(c.devices.size());
    NewWindowAsking();
    ASSERT_TRUE(fake.WaitUntilListingWaits());
    EXPECT_TRUE(ItemsEnabled());
    Answer(c.devices);
    EXPECT_EQ(form->AcquireItem->isEnabled(), c.enabled);
    EXPECT_EQ(form->SourceItem->isEnabled(), c.enabled);
    EXPECT_FALSE(fake.askedOnMainThread);
    EXPECT_EQ(fake.listings, 1);
  }
}

TEST_F(AcquireTest, ACommandBeforeTheAnswerWaitsForIt) {
  ASSERT_TRUE(fake.WaitUntilListingWaits());
  CountScans();
  bool waitCursor = false;
  QTimer::singleShot(0, [&] {
    const QCursor* c = QGuiApplication::overrideCursor();
    waitCursor = c && c->shape() == Qt::WaitCursor;
    fake.SetDevices({"fake"});
    fake.Release();
  });
  form->AcquireCommand();
  EXPECT_TRUE(waitCursor);
  EXPECT_EQ(scans, std::vector<std::string>{"fake"});
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // The chooser lists what the answer brought, not an empty list.
  NewWindowAsking();
  ASSERT_TRUE(fake.WaitUntilListingWaits());
  QTimer::singleShot(0, [&] {
    fake.SetDevices({"fake", "other"});
    fake.Release();
  });
  int listed = 0;
  WhenChooserUp chooser([&](TScanSource& d) {
    listed = d.ListSources->count();
    d.ListSources->setCurrentRow(1);
    QTest::mouseClick(d.ButOK, Qt::LeftButton);
  });
  form->SelectSourceCommand();
  EXPECT_EQ(chooser.shown, 1);
  EXPECT_EQ(listed, 2);
  EXPECT_EQ(form->ScanSource, "other");
}

TEST_F(AcquireTest, EscEndsTheWaitWithoutDoingAnything) {
  ASSERT_TRUE(fake.WaitUntilListingWaits());
  CountScans();
  using Command = void (TBrevantForm::*)();
  for (Command command : {&TBrevantForm::AcquireCommand, &TBrevantForm::SelectSourceCommand}) {
    SCOPED_TRACE(command == &TBrevantForm::AcquireCommand ? "Acquire" : "Select source");
    bool waitCursor = false;
    QTimer::singleShot(0, [&] {
      const QCursor* c = QGuiApplication::overrideCursor();
      waitCursor = c && c->shape() == Qt::WaitCursor;
      QTest::keyClick(form.get(), Qt::Key_Escape);
    });
    WhenChooserUp chooser([](TScanSource&) {});
    (form.get()->*command)();
    QCoreApplication::processEvents();
    EXPECT_TRUE(waitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(chooser.shown, 0);
    EXPECT_TRUE(scans.empty());
    EXPECT_EQ(form->PaintBook->count(), 0);
    EXPECT_EQ(form->DocTable.UntitledCounter, 1);
    EXPECT_TRUE(form->ScanSource.isEmpty());
    EXPECT_TRUE(shown.empty());
    // The question goes on.
    EXPECT_TRUE(fake.ListingWaits());
  }
  // Its answer still reaches the items, and then Acquire does not wait.
  Answer({"fake"});
  EXPECT_TRUE(ItemsEnabled());
  form->AcquireCommand();
  EXPECT_EQ(scans, std::vector<std::string>{"fake"});
}

TEST_F(AcquireTest, ClosingWhileTheQuestionRunsNeitherWaitsNorCrashes) {
  ASSERT_TRUE(fake.WaitUntilListingWaits());
  form->show();
  ASSERT_TRUE(form->close());
  form.reset();
  // Neither the close nor the window's end waited for the answer.
  EXPECT_TRUE(fake.ListingWaits());
  // The answer comes with no window left to take it.
  fake.SetDevices({"fake"});
  fake.Release();
  scanner::ListDevices();
  QCoreApplication::processEvents();
  // What the program's end does: SANE goes once nothing runs in it.
  scanner::Shutdown();
  EXPECT_EQ(fake.exits, 1);
  EXPECT_FALSE(fake.overlapped);
  EXPECT_FALSE(fake.GaveUp());
}

TEST_F(AcquireTest, AcquireMakesAnUntitledPageOrNothing) {
  ASSERT_TRUE(fake.WaitUntilListingWaits());
  Answer({"test:0"});
  std::string asked;
  ScanStatus next = ScanStatus::Cancelled;
  form->ScanAcquire = [&](const std::string& device) {
    asked = device;
    ScanResult r;
    r.status = next;
    if (next == ScanStatus::Ok) r.plane = Scanned(30, 20);
    return r;
  };
  form->AcquireCommand();  // cancelled: no page, no message, counter kept
  EXPECT_EQ(asked, "test:0");
  EXPECT_EQ(form->PaintBook->count(), 0);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(form->DocTable.UntitledCounter, 1);
  next = ScanStatus::Busy;
  form->AcquireCommand();
  EXPECT_EQ(CountShown(msgScanError), 1);
  EXPECT_EQ(form->PaintBook->count(), 0);
  next = ScanStatus::Ok;
  form->AcquireCommand();
  ASSERT_EQ(form->PaintBook->count(), 1);
  EXPECT_EQ(form->CurDoc->FilePath, "Untitled1.bmp");
  EXPECT_TRUE(form->CurDoc->Untitled);
  EXPECT_EQ(form->StatusText(2), "30 * 20");
  EXPECT_EQ(form->CurrentDoc.BackupBmp->Row(0)[0], 90);
  EXPECT_EQ(form->DocTable.UntitledCounter, 2);
}

}  // namespace
