// The help window and "Help Topics", which opens it at the contents page.
#include "forms/HelpForm.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "shell/SDIMain.h"

// A top-level window of its own (Qt::Window) with the main window as parent. Only owner_ is used
// to report missing pages and to open outside links.
THelpForm::THelpForm(TBrevantForm* owner) : QWidget(owner, Qt::Window), owner_(owner) {
  setObjectName("HelpForm");
  setWindowTitle("Calvorine 24 Help");
  resize(820, 640);
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  Contents_btn = new QPushButton("Contents", this);
  Back_btn = new QPushButton("Back", this);
  Forward_btn = new QPushButton("Forward", this);
  for (QPushButton* b : {Contents_btn, Back_btn, Forward_btn}) buttons->addWidget(b);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  Browser = new QTextBrowser(this);
  // Links are followed here, so that only pages of the help load inside.
  Browser->setOpenLinks(false);
  layout->addWidget(Browser, 1);

  // Both start disabled; the browser's history signals enable each one once there is a page to go
  // back or forward to.
  Back_btn->setEnabled(false);
  Forward_btn->setEnabled(false);
  connect(Browser, &QTextBrowser::backwardAvailable, Back_btn, &QWidget::setEnabled);
  connect(Browser, &QTextBrowser::forwardAvailable, Forward_btn, &QWidget::setEnabled);
  connect(Back_btn, &QPushButton::clicked, this, [this] {
    // The page in history is checked before moving, so a page deleted since it was visited gives a
    // message and the browser stays where it is.
    if (PageThere(Browser->historyUrl(-1))) Browser->backward();
  });
  connect(Forward_btn, &QPushButton::clicked, this, [this] {
    if (PageThere(Browser->historyUrl(1))) Browser->forward();
  });
  connect(Contents_btn, &QPushButton::clicked, this, [this] {
    if (PageThere(contents_)) Browser->setSource(contents_);
  });
  connect(Browser, &QTextBrowser::anchorClicked, this, &THelpForm::LinkClick);
}

void THelpForm::ShowContents(const QUrl& contents) {
  contents_ = contents;
  Browser->setSource(contents);
}

void THelpForm::LinkClick(const QUrl& link) {
  // Resolved against the page shown, so a relative link such as "other.html#part" becomes a file
  // URL in the same help folder; anything not a local file, such as http or mailto, goes to the
  // owner.
  const QUrl target = Browser->source().resolved(link);
  if (!target.isLocalFile()) {
    owner_->OpenLink(target);
    return;
  }
  if (PageThere(target)) Browser->setSource(target);
}

bool THelpForm::PageThere(const QUrl& page) {
  // isFile is false for a folder as well as for a missing path, so both count as absent.
  if (QFileInfo(page.toLocalFile()).isFile()) return true;
  owner_->ShowError(QString("Help error: the page %1 was not found.").arg(QDir::toNativeSeparators(page.toLocalFile())));
  return false;
}

void TBrevantForm::HelpCommand() {
  const QString contents = QDir(HelpFile).filePath("index.html");
  if (!QFileInfo(contents).isFile()) {
    ShowError(QString("Help error: the help pages were not found. Their contents page %1 does not exist; "
                      "the pages are installed with the program, in the folder c24help beside it.")
                  .arg(QDir::toNativeSeparators(contents)));
    return;
  }
  // Created on first use and then reused; every later call sends it back to the contents page.
  if (!HelpForm) HelpForm = new THelpForm(this);
  HelpForm->ShowContents(QUrl::fromLocalFile(contents));
  HelpForm->show();
  // Clears only the minimized flag, so a minimized help window comes back in its other states,
  // then is brought to the front.
  HelpForm->setWindowState(HelpForm->windowState() & ~Qt::WindowMinimized);
  HelpForm->raise();
  HelpForm->activateWindow();
}
