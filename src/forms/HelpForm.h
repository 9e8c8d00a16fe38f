// The program's help: the HTML pages of the help folder in a window of the
// program's own, so that no browser need be installed to read them.
#pragma once

#include <QUrl>
#include <QWidget>

class QPushButton;
class QTextBrowser;
class TBrevantForm;

class THelpForm : public QWidget {
  Q_OBJECT
public:
  explicit THelpForm(TBrevantForm* owner);

  QTextBrowser* Browser = nullptr;
  QPushButton *Contents_btn = nullptr, *Back_btn = nullptr, *Forward_btn = nullptr;

  // The page `contents` shown, and made the page "Contents" returns to.
  void ShowContents(const QUrl& contents);
  // A link of the page shown: another page of the help (or a place in one)
  // is shown here, an address of the web or of mail opens outside.
  void LinkClick(const QUrl& link);

private:
  // Whether the file of a page of the help is there; when it is not, a
  // message names it (the page shown stays, rather than a blank one).
  bool PageThere(const QUrl& page);
  TBrevantForm* owner_;
  QUrl contents_;
};
