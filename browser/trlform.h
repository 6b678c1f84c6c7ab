// The browser's main window: the class tree, the method tree, the method
// source and the toolbar, filled from the automation server's answers.
#pragma once

#include <memory>

#include <QMainWindow>

#include "automation.h"

class QAction;
class QFileDialog;
class QLabel;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

class TRLForm : public QMainWindow {
  Q_OBJECT
 public:
  // Browses through automation; with no object (it could not be created),
  // startError goes to the status bar and every query reports it again.
  TRLForm(std::unique_ptr<AutomationObject> automation, const QString& startError = {});
  ~TRLForm() override;

  // Fills the method tree with its six categories, none of them read yet.
  void ResetMethodView();

  // Asks the server for the classes matching a name or pattern ("*" any run,
  // "#" any one character) and chooses the first in the class tree, loading
  // its superclasses on the way.
  void FindClass(const QString& Name);

  // The status bar's text.
  QString statusText() const;

 private:
  void build_toolbar();
  void build_panes();
  void add_root();
  void toolbar_clicked(QAction* button);
  void file_out();
  void print_source();
  void find();
  void choose_class(QTreeWidgetItem* node);
  bool load_subclasses(QTreeWidgetItem* node);
  void choose_method_node(QTreeWidgetItem* node);
  void fill_category(QTreeWidgetItem* category);
  void show_source(const QString& selector, bool classSide);
  WireAnswer evaluate(const QString& expression);
  bool evaluate_list(const QString& expression, QStringList* items);
  void set_status(const QString& text);

  std::unique_ptr<AutomationObject> automation_;
  QString start_error_;
  QString class_;  // the class being browsed
  QTreeWidget* ClassTreeView;
  QTreeWidget* MethodTreeView;
  QTextEdit* MethodSource;
  QLabel* status_text_;
  QFileDialog* CommonDialog1;
};
