// The Find Class dialog: asks for a class name or name pattern.
#include "findclassform.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "twips.h"

FindClassForm::FindClassForm(QWidget* parent) : QDialog(parent) {
  setObjectName("FindClassForm");
  setWindowTitle("Find Class");
  auto* label = new QLabel("Enter a class name or name pattern:", this);
  label->setObjectName("Label1");
  label->move(twips(120), twips(120));
  // Fonts here are often wider than the ones the form was drawn for: the
  // dialog widens until the question fits.
  const int width = qMax(twips(3885), label->sizeHint().width() + 2 * twips(120));
  setFixedSize(width, twips(1395));

  Text1 = new QLineEdit("AutomationSmalltalkCommander", this);
  Text1->setObjectName("Text1");
  Text1->setGeometry(twips(120), twips(480), width - twips(3885) + twips(3615),
                     Text1->sizeHint().height());
  Text1->selectAll();

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("Command1");
  ok->setGeometry(twips(120), twips(960), twips(1095), twips(375));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("Command2");
  cancel->setGeometry(twips(1320), twips(960), twips(1095), twips(375));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString FindClassForm::text() const { return Text1->text(); }
