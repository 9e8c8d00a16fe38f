// The plug-in browser (dialog 26): one kind's plug-ins with their
// descriptions and links, and a button that runs the chosen one.
#include "sequences/PluginBrowser.h"

#include <QAction>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "sequences/Plugins.h"
#include "shell/SDIMain.h"

namespace {

// The length comes from strnlen, so a text with no NUL inside maxBytes is cut at maxBytes, and no
// byte past that bound is read.
QString Bounded(const char* text, size_t maxBytes) {
  return QString::fromUtf8(text, qsizetype(strnlen(text, maxBytes)));
}

}  // namespace

TZPIbrowser::TZPIbrowser(TBrevantForm* owner, int kind)
    : QDialog(owner), owner_(owner), kind_(kind == TBrevantForm::pkZPI ? TBrevantForm::pkZPI : TBrevantForm::pkZPV) {
  setWindowTitle(kind_ == TBrevantForm::pkZPI ? "Browse ZPI plug-ins" : "Browse ZPV plug-ins");
  resize(426, 347);

  ZPI_listbox = new QListWidget(this);
  ZPI_listbox->setFixedWidth(140);
  ZPI_name = new QLabel(this);
  ZPI_name->setTextFormat(Qt::PlainText);
  QFont bold = ZPI_name->font();
  bold.setBold(true);
  ZPI_name->setFont(bold);
  ZPI_name->setStyleSheet("color: navy;");
  ZPI_memo = new QPlainTextEdit(this);
  ZPI_memo->setReadOnly(true);
  ZPI_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  ZPI_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ZPI_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* visit = new QLabel("Visit developer's site:", this);
  // A flat button styled as a hyperlink; it stays disabled until a description supplies a link
  // that LinkAllowed accepts.
  ZPI_url = new QPushButton(this);
  ZPI_url->setFlat(true);
  ZPI_url->setCursor(Qt::PointingHandCursor);
  ZPI_url->setStyleSheet(
      "QPushButton { color: blue; text-decoration: underline; border: none; text-align: left; }"
      "QPushButton:hover { color: red; }"
      "QPushButton:disabled { color: gray; text-decoration: none; }");
  ZPI_url->setEnabled(false);
  OK_btn = new QPushButton("Execute plug-in!", this);
  Canclel_btn = new QPushButton("Close", this);

  auto* right = new QVBoxLayout;
  right->addWidget(ZPI_name);
  right->addWidget(ZPI_memo, 1);
  auto* link = new QHBoxLayout;
  link->addWidget(visit);
  link->addWidget(ZPI_url, 1);
  right->addLayout(link);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OK_btn);
  buttons->addWidget(Canclel_btn);
  right->addLayout(buttons);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(ZPI_listbox);
  layout->addLayout(right, 1);

  connect(OK_btn, &QPushButton::clicked, this, &TZPIbrowser::OK_btnClick);
  connect(Canclel_btn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ZPI_url, &QPushButton::clicked, this, &TZPIbrowser::ZPI_urlClick);

  // Room beyond the published size, so that a library writing a little past
  // its area does not write past the allocation.
  buffer_.assign(ZPI_DESCRIPTION_SIZE * 2, 0);

  // The captions come from the kind's submenu, in its order (the names' order).
  if (QMenu* source = kind_ == TBrevantForm::pkZPI ? owner_->ZPI_item : owner_->ZPV_item)
    for (QAction* item : source->actions())
      if (!item->isSeparator()) ZPI_listbox->addItem(plugins::CaptionFromMenu(item->text()));
  // With an empty list, the execute button stays disabled and no library is opened.
  OK_btn->setEnabled(ZPI_listbox->count() > 0);
  if (ZPI_listbox->count() > 0) {
    ZPI_listbox->setCurrentRow(0);
    // Called directly because currentRowChanged is connected only later, so setCurrentRow(0) does
    // not reach CurrentRowChanged; index_ already starts at 0.
    ShowPlugInDescription(0);
  }
  // Connected once the first row is shown: the description then follows the
  // current row however it moves (keys, clicks, code), loaded once per move.
  connect(ZPI_listbox, &QListWidget::currentRowChanged, this, &TZPIbrowser::CurrentRowChanged);
  // The lambda drops the clicked item, because ZPI_listboxClick only looks at the list's current
  // row.
  connect(ZPI_listbox, &QListWidget::itemClicked, this, [this] { ZPI_listboxClick(); });
}

TZPIbrowser::~TZPIbrowser() = default;

QStringList TZPIbrowser::DescriptionLines(const char* buffer) {
  // The bound keeps a description that fills its whole area without a NUL from running on into the
  // link that follows it.
  return Bounded(buffer, ZPI_DESCRIPTION_TEXT_SIZE).split(u'\n');
}

QString TZPIbrowser::DescriptionLink(const char* buffer) {
  // Surrounding whitespace is trimmed so that a padded link still parses in LinkAllowed.
  return Bounded(buffer + ZPI_DESCRIPTION_LINK_OFFSET, ZPI_DESCRIPTION_LINK_SIZE).trimmed();
}

bool TZPIbrowser::LinkAllowed(const QString& link) {
  const QUrl url(link, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

bool TZPIbrowser::ShowPlugInDescription(int index) {
  const QStringList* names = (kind_ == TBrevantForm::pkZPI ? owner_->ZPINames : owner_->ZPVNames).get();
  // A missing name list or an out-of-range index returns false before the name label or the memo
  // is touched.
  if (!names || index < 0 || index >= names->size()) return false;
  if (QListWidgetItem* item = ZPI_listbox->item(index)) ZPI_name->setText(item->text());

  plugins::PlugInLibrary library;
  // The library is opened through the owner's plug-in directory and its record of probed plug-ins;
  // a refusal shows the plug-in error message.
  if (!library.Open(owner_->PlugInDirectory(), names->at(index), owner_->ProbedPlugIns)) {
    owner_->ShowMessageBox(msgPlugInError);
    return false;
  }
  auto describe = library.Entry<ZPI_DescriptionFn>("ZPI_Description");
  if (!describe) {
    owner_->ShowMessageBox(msgPlugInError);
    return false;
  }
  ZPI_memo->clear();
  // Cleared before every call: a library that writes nothing shows nothing,
  // not the previous library's text.
  std::fill(buffer_.begin(), buffer_.end(), 0);
  // A C++ exception thrown by the library's ZPI_Description is caught here and reported as a
  // plug-in error.
  try {
    describe(buffer_.data());
  } catch (...) {
    owner_->ShowMessageBox(msgPlugInError);
    return false;
  }
  const QStringList lines = DescriptionLines(buffer_.data());
  for (const QString& line : lines) ZPI_memo->appendPlainText(line);
  link_ = DescriptionLink(buffer_.data());
  ZPI_url->setText(plugins::MenuCaption(link_));
  ZPI_url->setToolTip(link_);
  // The button is enabled only for http or https links with a host; any other text still appears
  // as the caption and tooltip but cannot be clicked.
  ZPI_url->setEnabled(LinkAllowed(link_));
  return true;
}

void TZPIbrowser::CurrentRowChanged(int row) {
  // Without a current row the shown plug-in stays the current one.
  if (row < 0) return;
  // index_ is what OK_btnClick executes, so it follows the row even when that row's description
  // fails to load.
  index_ = row;
  ShowPlugInDescription(index_);
}

void TZPIbrowser::ZPI_listboxClick() {
  const int count = ZPI_listbox->count();
  // A click selects a row only when the list has rows and none is current; setting the last row
  // then fires currentRowChanged, which loads that row's description.
  if (count == 0 || ZPI_listbox->currentRow() >= 0) return;
  ZPI_listbox->setCurrentRow(count - 1);
}

void TZPIbrowser::OK_btnClick() {
  // Runs the plug-in at index_, the last current row, through the owner, passing this dialog's
  // kind.
  if (ZPI_listbox->count() > 0) owner_->ExecutePlugIn(index_, kind_);
}

void TZPIbrowser::ZPI_urlClick() {
  // Checked again when clicked, so only an allowed link ever reaches the opener.
  if (!LinkAllowed(link_)) return;
  const QUrl url(link_, QUrl::StrictMode);
  // A test can set OpenUrl to receive the URL instead of launching the desktop's browser.
  if (OpenUrl)
    OpenUrl(url);
  else
    QDesktopServices::openUrl(url);
}
