// The Find Class dialog: asks for a class name or name pattern.
#pragma once

#include <QDialog>

class QLineEdit;

class FindClassForm : public QDialog {
  Q_OBJECT
 public:
  explicit FindClassForm(QWidget* parent = nullptr);

  // The name or pattern in the text box.
  QString text() const;

 private:
  QLineEdit* Text1;
};
