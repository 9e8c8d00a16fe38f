// The histogram's tool form: the chart of the image's histograms, which of
// its curves are shown, the predefined transforms or the user's ".LUT"
// tables, and the grouping interval of "Group colors". It owns no data: it
// shows the main window's HistoSpec and writes every change back into it at
// once. The library tables live as long as the form (the main window's
// HistoLuts); a double-click on "User defined" opens the curve editor.
#pragma once

#include <QWidget>
#include <array>

class QCheckBox;
class QChart;
class QChartView;
class QLineSeries;
class QListWidget;
class QLabel;
class QPushButton;
class QSpinBox;
class QValueAxis;
class TBrevantForm;
struct HistoLutsStru;

// The chart: the red, green, blue and luminance histograms as four lines,
// no legend. It draws what the tables hold and has no handlers.
class THistoForm : public QWidget {
  Q_OBJECT
public:
  explicit THistoForm(QWidget* parent);

  QChartView* HistoChart = nullptr;
  // Series1..4: red, green, blue, luminance (black).
  std::array<QLineSeries*, 4> Series{};

  // Tables 0..3 as the four series, 256 points each.
  void ShowTables(const HistoLutsStru& tables);
  // The vertical axis fitted to the series shown.
  void FitAxis();

private:
  QValueAxis* axisX_ = nullptr;
  QValueAxis* axisY_ = nullptr;
};

class TMenuHisto : public QWidget {
  Q_OBJECT
public:
  TMenuHisto(TBrevantForm* owner, QWidget* parent);
  ~TMenuHisto() override;

  QWidget* HistoPan1 = nullptr;  // hosts the chart
  THistoForm* HistoForm = nullptr;
  QCheckBox* Histo_chk1 = nullptr;  // "R"
  QCheckBox* Histo_chk2 = nullptr;  // "G"
  QCheckBox* Histo_chk3 = nullptr;  // "B"
  QCheckBox* Histo_chk4 = nullptr;  // "Luminance"
  QPushButton* Histo_btn1 = nullptr;  // "Predefined"
  QPushButton* Histo_btn2 = nullptr;  // "User defined"; a double-click opens the curve editor
  QLabel* Histo_lab1 = nullptr;
  QSpinBox* Histo_ed1 = nullptr;      // "Grouping interval"
  QListWidget* Histo_LB1 = nullptr;   // the transforms
  QListWidget* Histo_LB2 = nullptr;   // the user files' descriptions

  void FormCreate();
  void HistoClick();
  void HistoSelect();
  void Common_LBClick(QListWidget* list);
  // "User defined" down, then the curve editor, modal.
  void HistoStrUserClick();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TBrevantForm* owner_;
  bool updating_ = false;
};
