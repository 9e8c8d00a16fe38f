// The plug-in browser: reading the description buffer within its bounds,
// which links open, and listing, describing and running plug-ins.
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <cstring>
#include <vector>

#include "plugins/PluginFixture.h"
#include "sequences/PluginBrowser.h"

namespace {

// Builds one zero-filled description block: the text goes at offset 0, cut to the text size, and
// the link goes at the link offset, cut to the link size. The zero fill leaves a NUL after any
// shorter string.
std::vector<char> Buffer(const std::string& text, const std::string& link) {
  std::vector<char> b(ZPI_DESCRIPTION_SIZE, 0);
  std::memcpy(b.data(), text.data(), std::min<size_t>(text.size(), ZPI_DESCRIPTION_TEXT_SIZE));
  std::memcpy(b.data() + ZPI_DESCRIPTION_LINK_OFFSET, link.data(), std::min<size_t>(link.size(), ZPI_DESCRIPTION_LINK_SIZE));
  return b;
}

// Each text block of the memo becomes one entry, so a trailing line feed shows up as a final "".
QStringList MemoLines(const QPlainTextEdit* memo) {
  QStringList out;
  for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) out << b.text();
  return out;
}

// Copies a full block into the probe and reports all ZPI_DESCRIPTION_SIZE bytes as written.
void Describe(ProbeControl* p, const std::string& text, const std::string& link) {
  const std::vector<char> b = Buffer(text, link);
  std::memcpy(p->description, b.data(), b.size());
  p->descriptionBytes = ZPI_DESCRIPTION_SIZE;
}

}  // namespace

// Only '\n' splits lines: '\r' stays in the text, a trailing line feed yields an empty last line,
// and empty text gives one empty line. A text that fills its whole area with no NUL is still read
// only up to that area's bound.
TEST(PluginBrowserText, DescriptionSplitsAtLineFeedsWithinItsBound) {
  struct Case {
    const char* what;
    std::string text;
    QStringList lines;
  };
  const std::string full(ZPI_DESCRIPTION_TEXT_SIZE, 'x');
  const Case cases[] = {
      {"two lines", "first\nsecond", {"first", "second"}},
      {"trailing line feed", "only\n", {"only", ""}},
      {"carriage return kept", "a\r\nb", {"a\r", "b"}},
      {"empty", "", {""}},
      {"no NUL within 2048 bytes", full, {QString::fromStdString(full)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> b = Buffer(c.text, "");
    // The link area right behind a full text must not be read as text.
    if (c.text.size() == ZPI_DESCRIPTION_TEXT_SIZE) std::memset(b.data() + ZPI_DESCRIPTION_LINK_OFFSET, 'L', 10);
    EXPECT_EQ(TZPIbrowser::DescriptionLines(b.data()), c.lines);
  }
}

// The buffer is filled with 'z', so the link has no terminator; the read must stop at exactly
// ZPI_DESCRIPTION_LINK_SIZE characters. A shorter link ended by a NUL comes back as it is.
TEST(PluginBrowserText, LinkIsReadWithinItsBound) {
  std::vector<char> b(ZPI_DESCRIPTION_SIZE + 16, 'z');  // no NUL anywhere in the link area
  std::memcpy(b.data() + ZPI_DESCRIPTION_LINK_OFFSET, "https://example.org/", 20);
  const QString link = TZPIbrowser::DescriptionLink(b.data());
  EXPECT_EQ(link.size(), ZPI_DESCRIPTION_LINK_SIZE);
  EXPECT_TRUE(link.startsWith("https://example.org/zzz"));
  EXPECT_EQ(TZPIbrowser::DescriptionLink(Buffer("text", "http://a.org").data()), "http://a.org");
}

// Only http and https, in any letter case and with something after "://", are allowed; every other
// scheme, bare paths and the empty string are refused.
TEST(PluginBrowserText, OnlyWebAddressesAreOpened) {
  struct Case {
    const char* link;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org/plugins", true}, {"http://example.org", true}, {"HTTPS://EXAMPLE.ORG", true},
      {"javascript:alert(1)", false},        {"file:///etc/passwd", false}, {"/bin/sh", false},
      {"", false},                           {"https://", false},           {"ftp://example.org", false},
      {"mailto:a@example.org", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(TZPIbrowser::LinkAllowed(c.link), c.allowed);
  }
}

// The '&' and the tags in the names must appear verbatim in both the list and the name label.
// OpenUrl is replaced by a recorder, so nothing is really opened. Row 0 is described when the
// browser is built.
TEST_F(PluginTest, BrowserListsDescribesAndRuns) {
  ProbeControl* first = InstallProbe("a.zpi", "First & one");
  ProbeControl* second = InstallProbe("b.zpi", "<b>Second</b>");
  Describe(first, "Line one\nLine two", "https://example.org/first");
  Describe(second, "Other\n", "file:///bin/sh");
  Rescan();

  TZPIbrowser browser(form.get(), TBrevantForm::pkZPI);
  std::vector<QUrl> opened;
  browser.OpenUrl = [&](const QUrl& u) { opened.push_back(u); };
  browser.show();
  EXPECT_EQ(browser.windowTitle(), "Browse ZPI plug-ins");
  ASSERT_EQ(browser.ZPI_listbox->count(), 2);
  EXPECT_EQ(browser.ZPI_listbox->item(0)->text(), "First & one");
  EXPECT_EQ(browser.ZPI_listbox->item(1)->text(), "<b>Second</b>");
  // Item 0 is described at once.
  EXPECT_EQ(browser.ZPI_name->text(), "First & one");
  EXPECT_EQ(MemoLines(browser.ZPI_memo), QStringList({"Line one", "Line two"}));
  EXPECT_EQ(browser.Link(), "https://example.org/first");
  browser.ZPI_url->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("https://example.org/first"));

  browser.ZPI_listbox->setCurrentRow(1);
  browser.ZPI_listboxClick();
  EXPECT_EQ(browser.CurrentIndex(), 1);
  EXPECT_EQ(browser.ZPI_name->text(), "<b>Second</b>");
  EXPECT_EQ(MemoLines(browser.ZPI_memo), QStringList({"Other", ""}));
  browser.ZPI_url->click();  // a file link stays inert
  EXPECT_EQ(opened.size(), 1u);

  // Executing twice runs twice, and the browser stays open.
  browser.OK_btn->click();
  browser.OK_btn->click();
  EXPECT_EQ(second->executeCalls, 2);
  EXPECT_EQ(first->executeCalls, 0);
  EXPECT_TRUE(browser.isVisible());
  // shown is empty, so running a plug-in showed no message.
  EXPECT_TRUE(shown.empty());

  // Without a selection the last entry is taken.
  browser.ZPI_listbox->setCurrentRow(-1);
  browser.ZPI_listboxClick();
  EXPECT_EQ(browser.CurrentIndex(), 1);
}

// descriptionCalls counts how often each probe's description is loaded. The Mute probe cannot
// describe itself: it updates the name, leaves the previous text, and shows msgPlugInError once.
TEST_F(PluginTest, BrowserDescriptionFollowsTheCurrentRow) {
  ProbeControl* a = InstallProbe("a.zpi", "Alpha");
  InstallProbe("b.zpi", "Mute", "probe_no_description.so");
  ProbeControl* c = InstallProbe("c.zpi", "Gamma");
  ASSERT_TRUE(a && c);
  Describe(a, "About alpha", "https://example.org/a");
  Describe(c, "About gamma", "https://example.org/c");
  Rescan();

  TZPIbrowser browser(form.get(), TBrevantForm::pkZPI);
  browser.show();
  // Waiting until the window is exposed lets the key and mouse events below reach the list.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
  QListWidget* list = browser.ZPI_listbox;
  list->setFocus();
  // Building the browser described row 0 exactly once.
  EXPECT_EQ(a->descriptionCalls, 1);

  // Keys: each move loads the new row's library once; one that cannot
  // describe itself says so once and leaves the text.
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(browser.CurrentIndex(), 1);
  EXPECT_EQ(browser.ZPI_name->text(), "Mute");
  EXPECT_EQ(MemoLines(browser.ZPI_memo), QStringList({"About alpha"}));
  EXPECT_EQ(CountShown(msgPlugInError), 1);
  QTest::keyClick(list, Qt::Key_End);
  EXPECT_EQ(browser.CurrentIndex(), 2);
  EXPECT_EQ(browser.ZPI_name->text(), "Gamma");
  EXPECT_EQ(MemoLines(browser.ZPI_memo), QStringList({"About gamma"}));
  EXPECT_EQ(browser.Link(), "https://example.org/c");
  EXPECT_EQ(c->descriptionCalls, 1);

  // A click: the press moves the row, the click itself loads nothing more.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  EXPECT_EQ(browser.CurrentIndex(), 0);
  EXPECT_EQ(MemoLines(browser.ZPI_memo), QStringList({"About alpha"}));
  EXPECT_EQ(a->descriptionCalls, 2);

  // From code.
  list->setCurrentRow(2);
  EXPECT_EQ(browser.ZPI_name->text(), "Gamma");
  EXPECT_EQ(c->descriptionCalls, 2);

  // The button runs the plug-in whose description is shown.
  browser.OK_btn->click();
  EXPECT_EQ(c->executeCalls, 1);
  EXPECT_EQ(a->executeCalls, 0);
  EXPECT_EQ(CountShown(msgPlugInError), 1);
}

// After the folder becomes group-writable, selecting b and pressing OK must each fail with one
// msgPlugInError and never call into b. The folder is therefore checked again at describe and run
// time, not only by Rescan.
TEST_F(PluginTest, BrowserDescriptionRechecksTheFolder) {
  Install("probe_full.so", "a.zpi");
  Install("probe_full.so", "b.zpi");
  ProbeControl* b = Probe("b.zpi");
  Describe(b, "About b", "");
  Rescan();
  TZPIbrowser browser(form.get(), TBrevantForm::pkZPI);
  ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup));
  browser.ZPI_listbox->setCurrentRow(1);
  browser.ZPI_listboxClick();
  EXPECT_EQ(b->descriptionCalls, 0);
  EXPECT_EQ(CountShown(msgPlugInError), 1);
  browser.OK_btn->click();
  EXPECT_EQ(b->executeCalls, 0);
  EXPECT_EQ(CountShown(msgPlugInError), 2);
}

// With the ZPV kind, a description that fails keeps the memo and shows one error. A library that
// reports zero bytes empties the memo and the link and disables the link button, with no further
// error.
TEST_F(PluginTest, BrowserShowsMessage17AndKeepsTheMemoWhenADescriptionFails) {
  Install("probe_full.so", "a.zpv");
  InstallProbe("b.zpv", "Mute", "probe_no_description.so");
  Install("probe_full.so", "c.zpv");
  Describe(Probe("a.zpv"), "Kept text", "https://example.org");
  Probe("c.zpv")->descriptionBytes = 0;  // writes nothing at all
  Rescan();

  TZPIbrowser browser(form.get(), TBrevantForm::pkZPV);
  EXPECT_EQ(browser.windowTitle(), "Browse ZPV plug-ins");
  ASSERT_EQ(MemoLines(browser.ZPI_memo), QStringList({"Kept text"}));
  browser.ZPI_listbox->setCurrentRow(1);
  browser.ZPI_listboxClick();
  EXPECT_EQ(CountShown(msgPlugInError), 1);
  EXPECT_EQ(browser.ZPI_name->text(), "Mute");
  EXPECT_EQ(MemoLines(browser.ZPI_memo), QStringList({"Kept text"}));

  // A library that writes nothing shows nothing, not what came before.
  browser.ZPI_listbox->setCurrentRow(2);
  browser.ZPI_listboxClick();
  EXPECT_EQ(CountShown(msgPlugInError), 1);
  EXPECT_EQ(MemoLines(browser.ZPI_memo), QStringList({""}));
  EXPECT_TRUE(browser.Link().isEmpty());
  EXPECT_FALSE(browser.ZPI_url->isEnabled());
}

TEST_F(PluginTest, BrowseItemsOpenTheBrowserOfTheirKind) {
  Install("example.zpi", "example.zpi");
  Install("example.zpv", "example.zpv");
  Rescan();
  std::vector<int> kinds;
  // The factory returns nullptr so that no dialog opens. It records the kind stored in
  // ZPI_browse's data at the moment each request is made: 1 for ZPV and 0 for ZPI. Afterwards the
  // data holds 0.
  form->DialogFactory = [&](DialogCode code) -> std::unique_ptr<QDialog> {
    EXPECT_EQ(code, dlgZPIbrowser);
    kinds.push_back(form->ZPI_browse->data().toInt());
    return nullptr;
  };
  form->ZPV_browse->trigger();
  form->ZPI_browse->trigger();
  EXPECT_EQ(kinds, std::vector<int>({1, 0}));
  EXPECT_EQ(form->ZPI_browse->data().toInt(), 0);

  // The example's own description, as the browser shows it.
  TZPIbrowser browser(form.get(), TBrevantForm::pkZPV);
  EXPECT_EQ(browser.ZPI_name->text(), "Fade to black (example)");
  EXPECT_EQ(MemoLines(browser.ZPI_memo).size(), 2);
  EXPECT_EQ(browser.Link(), "https://example.org/brevant/plugins");
  EXPECT_TRUE(browser.ZPI_url->isEnabled());
}

// ShowDialog runs the browser modally. The zero-delay timer fires inside its event loop, records
// the kind, title and row count, then clicks Cancel, so ShowDialog returns false. Each kind has
// one installed plug-in, hence one row, and ZPI_browse's data ends at pkZPI.
TEST_F(PluginTest, DialogTwentySixIsTheBrowserOfTheKindInZPIBrowse) {
  Install("example.zpi", "example.zpi");
  Install("example.zpv", "example.zpv");
  Rescan();
  struct Seen {
    int kind;
    QString title;
    int rows;
  };
  std::vector<Seen> seen;
  // The modal browser, looked at and closed once it is up.
  auto closeWhenShown = [&] {
    QTimer::singleShot(0, [&] {
      if (auto* b = qobject_cast<TZPIbrowser*>(QApplication::activeModalWidget())) {
        seen.push_back({b->Kind(), b->windowTitle(), b->ZPI_listbox->count()});
        b->Canclel_btn->click();
      }
    });
  };
  closeWhenShown();
  EXPECT_FALSE(form->ShowDialog(dlgZPIbrowser));  // Close is its only way out
  closeWhenShown();
  form->ZPV_browse->trigger();
  QCoreApplication::processEvents();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, TBrevantForm::pkZPI);
  EXPECT_EQ(seen[0].title, "Browse ZPI plug-ins");
  EXPECT_EQ(seen[1].kind, TBrevantForm::pkZPV);
  EXPECT_EQ(seen[1].title, "Browse ZPV plug-ins");
  for (const Seen& s : seen) EXPECT_EQ(s.rows, 1);
  EXPECT_EQ(form->ZPI_browse->data().toInt(), TBrevantForm::pkZPI);
}

// The ZPV browser lists nothing and disables OK. Calling the OK and list handlers directly must
// still show no message and load no image.
TEST_F(PluginTest, BrowserOfAKindWithoutPlugInsRunsNothing) {
  Install("example.zpi", "example.zpi");
  Rescan();
  TZPIbrowser browser(form.get(), TBrevantForm::pkZPV);
  EXPECT_EQ(browser.ZPI_listbox->count(), 0);
  EXPECT_FALSE(browser.OK_btn->isEnabled());
  browser.OK_btnClick();
  browser.ZPI_listboxClick();
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(form->HasImage());
}
