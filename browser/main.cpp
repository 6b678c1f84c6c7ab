// treeline: browses the classes of a Smalltalk environment through its
// automation server.
#include <QApplication>

#include "automation.h"
#include "trlform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString error;
  std::unique_ptr<AutomationObject> commander = CreateObject("Tessera.SmalltalkCommander", &error);
  TRLForm form(std::move(commander), error);
  form.show();
  return app.exec();
}
