// treeline-server: a stand-in for a Smalltalk environment's automation
// server, answering Treeline's queries from a class-description file.
#include <cstdio>

#include <QCoreApplication>
#include <QFile>

#include "../wire.h"
#include "class_file.h"
#include "evaluator.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: treeline-server CLASSFILE\n");
    return 2;
  }
  ClassFile classes;
  QString error;
  if (!class_file_read(QString::fromLocal8Bit(argv[1]), &classes, &error)) {
    std::fprintf(stderr, "treeline-server: %s\n", qPrintable(error));
    return 2;
  }
  QFile in, out;
  if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly)) return 2;
  // One request, one answer, until the browser closes our input.
  for (;;) {
    QByteArray line = in.readLine();
    if (line.isEmpty()) break;
    if (line.endsWith('\n')) line.chop(1);
    QString expression;
    WireAnswer answer;
    if (wire_parse_request(line, &expression)) {
      answer = server_evaluate(classes, expression);
    } else {
      answer.text = "not a request";
    }
    out.write(wire_answer(answer));
    out.flush();
  }
  return 0;
}
