// Help Topics: the help window at the contents page of the pages installed
// beside the program, links that all lead to pages of the help, every menu
// command and action named in them, and a missing folder named in a message.
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBlock>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "ShellFixture.h"
#include "forms/HelpForm.h"

namespace {

class HelpTest : public ShellTest {
protected:
  void HelpTopics() { ItemWithTag(form->HelpMenu, 43)->trigger(); }

  QUrl Contents() const { return QUrl::fromLocalFile(QDir(form->HelpFile).filePath("index.html")); }

  // The links of the page shown and the anchors it holds.
  static void Anchors(const QTextDocument& doc, std::vector<QString>& hrefs, std::set<QString>& names) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        if (!f.isAnchor()) continue;
        if (!f.anchorHref().isEmpty()) hrefs.push_back(f.anchorHref());
        for (const QString& n : f.anchorNames()) names.insert(n);
      }
  }

  // A caption as the pages show it: one blank between words,
  // "&&" an ampersand, a single "&" only the mnemonic.
  static QString Plain(QString s) {
    s.replace("&&", "\x01").remove('&').replace('\x01', '&');
    return s.simplified();
  }
};

TEST_F(HelpTest, HelpTopicsShowsTheContentsAndEveryLinkLeadsToAPageOfTheHelp) {
  HelpTopics();
  EXPECT_TRUE(shown.empty());
  THelpForm* help = form->HelpForm;
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  QTextBrowser* browser = help->Browser;
  EXPECT_EQ(browser->source(), Contents());
  EXPECT_FALSE(browser->documentTitle().isEmpty());

  // Every page reached from the contents, each link checked on the way.
  std::map<QString, std::set<QString>> anchorsOf;           // page file -> its anchors
  std::vector<std::pair<QString, QUrl>> links;              // page file, resolved link
  std::deque<QUrl> queue{Contents()};
  while (!queue.empty()) {
    const QUrl page = queue.front();
    queue.pop_front();
    const QString file = page.toLocalFile();
    if (anchorsOf.count(file)) continue;
    browser->setSource(page);
    ASSERT_EQ(browser->source().toLocalFile(), file);
    ASSERT_FALSE(browser->toPlainText().trimmed().isEmpty()) << file.toStdString() << " shows nothing";
    std::vector<QString> hrefs;
    Anchors(*browser->document(), hrefs, anchorsOf[file]);
    for (const QString& href : hrefs) {
      const QUrl target = page.resolved(QUrl(href));
      SCOPED_TRACE(testing::Message() << QFileInfo(file).fileName().toStdString() << " links to "
                                      << href.toStdString());
      ASSERT_TRUE(target.isLocalFile()) << "the help leads only to its own pages";
      ASSERT_TRUE(QFileInfo(target.toLocalFile()).isFile());
      links.push_back({file, target});
      QUrl next = target;
      next.setFragment(QString());
      queue.push_back(next);
    }
  }
  for (const auto& [from, target] : links) {
    if (!target.hasFragment()) continue;
    EXPECT_EQ(anchorsOf[target.toLocalFile()].count(target.fragment()), 1u)
        << QFileInfo(from).fileName().toStdString() << " links to a missing place "
        << target.fileName().toStdString() << "#" << target.fragment().toStdString();
  }
  const QStringList pages = QDir(form->HelpFile).entryList({"*.html"}, QDir::Files);
  EXPECT_GE(pages.size(), 5);
  for (const QString& name : pages)
    EXPECT_EQ(anchorsOf.count(QDir(form->HelpFile).filePath(name)), 1u) << name.toStdString() << " is reached by no link";
  EXPECT_TRUE(shown.empty());
}

TEST_F(HelpTest, LinksBackForwardAndContentsMoveThroughThePages) {
  HelpTopics();
  THelpForm* help = form->HelpForm;
  ASSERT_NE(help, nullptr);
  const QUrl contents = Contents();
  EXPECT_FALSE(help->Back_btn->isEnabled());
  help->LinkClick(QUrl("keys.html"));
  EXPECT_EQ(help->Browser->source().fileName(), "keys.html");
  EXPECT_TRUE(help->Back_btn->isEnabled());
  help->Back_btn->click();
  EXPECT_EQ(help->Browser->source(), contents);
  help->Forward_btn->click();
  EXPECT_EQ(help->Browser->source().fileName(), "keys.html");
  help->Contents_btn->click();
  EXPECT_EQ(help->Browser->source(), contents);
  // A second Help Topics shows the one window at the contents again.
  help->LinkClick(QUrl("files.html"));
  HelpTopics();
  EXPECT_EQ(form->HelpForm, help);
  EXPECT_EQ(help->Browser->source(), contents);
  EXPECT_TRUE(shown.empty());
}

// What the window offers, the help names: every menu command, every action
// of the list and every item of the page tabs' popup, by its caption.
TEST_F(HelpTest, ThePagesNameEveryMenuCommandAndEveryAction) {
  QString text;
  for (const QString& name : QDir(form->HelpFile).entryList({"*.html"}, QDir::Files)) {
    QTextDocument doc;
    QFile f(QDir(form->HelpFile).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    doc.setHtml(QString::fromUtf8(f.readAll()));
    text += doc.toPlainText().simplified() + "\n";
  }
  std::vector<QString> captions;
  std::function<void(const QMenu*)> walk = [&](const QMenu* menu) {
    captions.push_back(menu->title());
    for (const QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      // The plug-ins' submenus list what the folder holds; only their titles are the program's.
      if (const QMenu* sub = a->menu())
        sub == form->ZPI_item || sub == form->ZPV_item ? captions.push_back(sub->title()) : walk(sub);
      else if (a->data().typeId() == QMetaType::Int)
        captions.push_back(a->text());
    }
  };
  for (const QMenu* m : {form->FileMenu, form->EditMenu, form->ImageMenu, form->SettingsMenu, form->ViewMenu,
                         form->ImagesMenu, form->MiscMenu, form->HelpMenu, form->PMenu15})
    walk(m);
  captions.push_back(form->ExitItem->text());
  for (int i = 0; i < form->Actions_LB1->count(); ++i) captions.push_back(form->Actions_LB1->item(i)->text());
  for (const QString& caption : captions) {
    if (Plain(caption).isEmpty()) continue;
    EXPECT_TRUE(text.contains(Plain(caption))) << "the help does not name \"" << Plain(caption).toStdString() << "\"";
  }
}

// A page of a help folder of the test's own.
void WriteHelpPage(const QString& path, const QString& body) {
  QFile page(path);
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write(("<html><head><title>t</title></head><body>" + body + "</body></html>").toUtf8());
}

// The point of the browser's viewport over the link that leads to `href`.
QPoint LinkPoint(QTextBrowser* browser, const QString& href) {
  for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.charFormat().anchorHref() != href) continue;
      QTextCursor c(browser->document());
      c.setPosition(f.position() + f.length() / 2);
      return browser->cursorRect(c).center();
    }
  return {-1, -1};
}

// However a page that is not there is asked for (a link clicked, Back or
// Forward to a page removed since, Contents when the contents page went),
// a message names it and the window keeps the page it showed.
TEST_F(HelpTest, AMissingPageIsNamedInAMessageAndThePageShownStays) {
  const QString help = Path("help");
  ASSERT_TRUE(QDir().mkpath(help));
  WriteHelpPage(help + "/index.html", "<p><a href=\"missing.html\">missing</a></p><p><a href=\"gone.html#part\">gone</a></p>"
                                      "<p><a href=\"next.html\">next</a></p>");
  WriteHelpPage(help + "/next.html", "<p>next page</p>");
  form->HelpFile = help;
  HelpTopics();
  THelpForm* h = form->HelpForm;
  ASSERT_NE(h, nullptr);
  h->resize(600, 400);
  QTextBrowser* browser = h->Browser;
  const QString index = QDir(help).filePath("index.html"), next = QDir(help).filePath("next.html");
  auto click = [&](const QString& href) {
    const QPoint at = LinkPoint(browser, href);
    ASSERT_GE(at.x(), 0) << href.toStdString();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
  };
  const struct {
    const char* way;
    std::function<void()> before;  // sets the scene up; no message expected
    std::function<void()> ask;
    QString missing;  // the page named
    QString stays;    // the page shown before and after
  } cases[] = {
      {"a link to a page that is not there", [] {}, [&] { click("missing.html"); }, help + "/missing.html", index},
      {"a link to a place in a page that is not there", [] {}, [&] { click("gone.html#part"); }, help + "/gone.html",
       index},
      {"Back to a page removed since",
       [&] {
         click("next.html");
         ASSERT_EQ(browser->source().toLocalFile(), next);
         QFile::rename(index, index + ".away");
       },
       [&] { h->Back_btn->click(); }, index, next},
      {"Contents when the contents page is gone", [] {}, [&] { h->Contents_btn->click(); }, index, next},
      {"Forward to a page removed since",
       [&] {
         QFile::rename(index + ".away", index);
         h->Back_btn->click();
         ASSERT_EQ(browser->source().toLocalFile(), index);
         QFile::rename(next, next + ".away");
       },
       [&] { h->Forward_btn->click(); }, next, index},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    c.before();
    shown.clear();
    ASSERT_EQ(browser->source().toLocalFile(), c.stays);
    const QString text = browser->toPlainText();
    c.ask();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_TRUE(shown[0].text.contains(QDir::toNativeSeparators(c.missing))) << shown[0].text.toStdString();
    EXPECT_EQ(browser->source().toLocalFile(), c.stays);
    EXPECT_EQ(browser->toPlainText(), text);
    EXPECT_FALSE(text.trimmed().isEmpty());
  }
}

// Without the pages the command says where it looked, and opens no window.
TEST_F(HelpTest, AMissingHelpFolderIsNamedInAMessage) {
  form->HelpFile = Path("no help here");
  HelpTopics();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, MessageKind::Error);
  EXPECT_TRUE(shown[0].text.contains(QDir::toNativeSeparators(Path("no help here") + "/index.html")))
      << shown[0].text.toStdString();
  EXPECT_EQ(form->HelpForm, nullptr);
}

}  // namespace
