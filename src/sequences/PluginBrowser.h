// The plug-in browser: lists the plug-ins of one kind, shows the description
// and link each library supplies, and runs the chosen one.
#pragma once

#include <functional>
#include <vector>

#include <QDialog>
#include <QStringList>
#include <QUrl>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TBrevantForm;

class TZPIbrowser : public QDialog {
  Q_OBJECT

public:
  // kind: TBrevantForm::pkZPI or pkZPV (any other value counts as pkZPV).
  TZPIbrowser(TBrevantForm* owner, int kind);
  ~TZPIbrowser() override;

  // The description at the start of a ZPI_DESCRIPTION_SIZE-byte buffer, up
  // to its first NUL and never past its 2048 bytes, split at line feeds: a
  // text ending in a line feed gives an empty last line; carriage returns
  // stay where they are.
  static QStringList DescriptionLines(const char* buffer);
  // The link at offset 2048, up to its first NUL, never past 128 bytes.
  static QString DescriptionLink(const char* buffer);
  // Only web addresses are opened: a library's link must not start a
  // program or open a local file.
  static bool LinkAllowed(const QString& link);

  // Shows the description of plug-in index; true when the library's
  // ZPI_Description was called. On failure message 17, and the memo keeps
  // what it showed.
  bool ShowPlugInDescription(int index);
  // The current row became row: it is the current index and its
  // description is shown.
  void CurrentRowChanged(int row);
  // A click in the list: without a current row the last one becomes current.
  void ZPI_listboxClick();
  void OK_btnClick();
  void ZPI_urlClick();

  int Kind() const { return kind_; }
  int CurrentIndex() const { return index_; }
  const QString& Link() const { return link_; }

  // Opens an allowed link; tests replace it. Null: the desktop's browser.
  std::function<void(const QUrl&)> OpenUrl;

  QListWidget* ZPI_listbox = nullptr;
  QLabel* ZPI_name = nullptr;
  QPlainTextEdit* ZPI_memo = nullptr;
  QPushButton* ZPI_url = nullptr;
  QPushButton* OK_btn = nullptr;
  QPushButton* Canclel_btn = nullptr;

private:
  TBrevantForm* owner_;
  int kind_;
  int index_ = 0;
  std::vector<char> buffer_;
  QString link_;
};
