// The About box and the tutorial box: product name, version and links.
#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;
class TBrevantForm;

// The addresses the boxes link to. Empty until the project has them: an
// empty address hides its link.
namespace links {
extern const char* const kHomePage;
extern const char* const kEmail;
extern const char* const kTutorialDownload;
extern const char* const kTutorialOnline;
}  // namespace links

class TTutorialBox : public QDialog {
  Q_OBJECT
public:
  explicit TTutorialBox(TBrevantForm* form);

  QLabel *ProUrlLabel1 = nullptr, *ProUrlLabel2 = nullptr, *ProUrlLabel3 = nullptr;
  QPushButton* OKButton = nullptr;
  // What the third link opens: the local tutorial's start page.
  QUrl LocalUrl;
};

class TAboutBox : public QDialog {
  Q_OBJECT
public:
  explicit TAboutBox(TBrevantForm* form);

  QLabel *HomePage = nullptr, *Email = nullptr;
  QPushButton* OKButton = nullptr;
};
