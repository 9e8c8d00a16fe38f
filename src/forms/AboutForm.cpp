// The About and tutorial boxes. Links open through the main window, which
// lets only web addresses and local files through.
#include "forms/AboutForm.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/SDIMain.h"

namespace links {
const char* const kHomePage = "";
const char* const kEmail = "";
const char* const kTutorialDownload = "";
const char* const kTutorialOnline = "";
}  // namespace links

namespace {

// A label that shows caption as a link to url and opens it through the main
// window; hidden when there is no address.
QLabel* LinkLabel(QWidget* parent, TBrevantForm* form, const QString& caption, const QUrl& url) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::RichText);
  l->setText(QString("<a href=\"%1\">%2</a>").arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), caption.toHtmlEscaped()));
  l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  l->setOpenExternalLinks(false);
  QObject::connect(l, &QLabel::linkActivated, form, [form, url] { form->OpenLink(url); });
  l->setVisible(!url.isEmpty());
  return l;
}

QPushButton* OkRow(QDialog* d, QVBoxLayout* layout) {
  auto* ok = new QPushButton("OK", d);
  ok->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  row->addStretch();
  layout->addLayout(row);
  QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
  return ok;
}

}  // namespace

TTutorialBox::TTutorialBox(TBrevantForm* form) : QDialog(form) {
  setWindowTitle("HTML Tutorial");
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  const QString download = links::kTutorialDownload, online = links::kTutorialOnline;
  // The local start page as a file URL of the folder's index page, whatever
  // characters the folder's name holds.
  const QString page = QDir(form->DirectorySpec.TutorHtml).filePath("index.htm");
  LocalUrl = QUrl::fromLocalFile(page);
  ProUrlLabel1 = LinkLabel(this, form, download, QUrl(download));
  ProUrlLabel2 = LinkLabel(this, form, online, QUrl(online));
  ProUrlLabel3 = LinkLabel(this, form, QDir::toNativeSeparators(page), LocalUrl);
  const char* captions[] = {"Download tutorial:", "On-line tutorial:", "Tutorial on local disk:"};
  QLabel* urls[] = {ProUrlLabel1, ProUrlLabel2, ProUrlLabel3};
  for (int i = 0; i < 3; ++i) {
    auto* caption = new QLabel(captions[i], this);
    caption->setVisible(urls[i]->isVisibleTo(this));
    grid->addWidget(caption, i, 0);
    grid->addWidget(urls[i], i, 1);
  }
  layout->addLayout(grid);
  OKButton = OkRow(this, layout);
}

TAboutBox::TAboutBox(TBrevantForm* form) : QDialog(form) {
  setWindowTitle("About");
  auto* layout = new QVBoxLayout(this);
  auto* name = new QLabel("Calvorine 24", this);
  QFont f = name->font();
  f.setPointSize(f.pointSize() + 6);
  f.setBold(true);
  name->setFont(f);
  name->setAlignment(Qt::AlignCenter);
  auto* version = new QLabel("Version:  0.66", this);
  version->setAlignment(Qt::AlignCenter);
  layout->addWidget(name);
  layout->addWidget(version);
  const QString home = links::kHomePage, mail = links::kEmail;
  HomePage = LinkLabel(this, form, home, QUrl(home));
  Email = LinkLabel(this, form, mail, mail.isEmpty() ? QUrl() : QUrl("mailto:" + mail));
  layout->addWidget(HomePage, 0, Qt::AlignCenter);
  layout->addWidget(Email, 0, Qt::AlignCenter);
  OKButton = OkRow(this, layout);
}

void TBrevantForm::OpenLink(const QUrl& url) {
  // Only web and mail addresses and local files; any other scheme could
  // start a program.
  const QString scheme = url.scheme().toLower();
  const bool allowed = url.isLocalFile() || scheme == "http" || scheme == "https" || scheme == "mailto";
  if (!url.isValid() || !allowed) return;
  // A local page that is not there (the tutorial's folder is set in the
  // preferences, and a fresh account has none) is named in the window.
  if (url.isLocalFile() && !QFileInfo(url.toLocalFile()).isFile()) {
    ShowNoDirectory(QString("%1 was not found.").arg(QDir::toNativeSeparators(url.toLocalFile())));
    return;
  }
  // Without a program to open it the system says so only on standard error.
  const bool opened = LinkOpener ? LinkOpener(url) : QDesktopServices::openUrl(url);
  if (!opened)
    ShowError(QString("No program could be found to open %1.")
                  .arg(url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString()));
}
