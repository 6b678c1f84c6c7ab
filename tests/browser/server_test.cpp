// The stand-in Smalltalk server: reading class files and answering the
// browser's expressions as a Smalltalk would.
#include <QTemporaryDir>
#include <QtTest>

#include "server/class_file.h"
#include "server/evaluator.h"

namespace {

// Reads text as a class file; the error, if any, without its path.
bool read_classes(const QByteArray& text, ClassFile* file, QString* error) {
  // The directory and the file in it are deleted when this function returns, so the parsed result
  // must not depend on them.
  QTemporaryDir dir;
  QFile out(dir.filePath("classes.txt"));
  // A failed write returns false with the error left empty, so a test that expects a certain
  // message still fails.
  if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) return false;
  out.close();
  const bool ok = class_file_read(out.fileName(), file, error);
  // The temporary path differs on each run. Taking it out leaves a fixed text that starts with the
  // line number, such as ":2: class A given twice".
  error->remove(out.fileName());
  return ok;
}

// The subclasses and the instance variables are listed out of order so that sorting shows in the
// answers. The method's source has an empty line inside it and ends at the line holding only "!".
const QByteArray kClasses =
    "class Object\n"
    "class zebra Object\n"
    "class Apple Object\n"
    "class Bag Object\n"
    "instvars tally contents\n"
    "pools Keys\n"
    "method add:\n"
    "add: anObject\n"
    "\n"
    "\t^contents add: anObject\n"
    "!\n";

}  // namespace

// Tests the class file reader and the evaluator by direct calls, without starting a server
// process. Each table of rows feeds the test of the same name, and the evaluator rows all work on
// the same small set of classes.
class ServerTest : public QObject {
  Q_OBJECT

 private slots:
  void brokenClassFilesAreRefusedWithTheirLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    QTest::newRow("before a class") << QByteArray("instvars a\n") << ":1: a class line must come first";
    QTest::newRow("twice") << QByteArray("class A\nclass A\n") << ":2: class A given twice";
    QTest::newRow("unknown") << QByteArray("class A\nfoo\n") << ":2: unknown line \"foo\"";
    QTest::newRow("open method") << QByteArray("class A\nmethod x\nx\n")
                                 << ":3: a method's source has no closing \"!\" line";
    QTest::newRow("no superclass") << QByteArray("class A B\n")
                                   << ":1: the superclass B of A is not described";
  }

  void brokenClassFilesAreRefusedWithTheirLine() {
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    ClassFile file;
    QString message;
    QVERIFY(!read_classes(text, &file, &message));
    QCOMPARE(message, error);
  }

  void answersAreTheOnesSmalltalkWouldGive_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("answer");
    // Collections are shown joined by "|"; an error as "error: ...".
    QTest::newRow("subclasses sort without regard to case")
        << "(Object subclasses collect: [:e| e printString] ) asSortedCollection"
        << "Apple|Bag|zebra";
    QTest::newRow("no subclasses") << "(Bag subclasses collect: [:e| e printString] ) asSortedCollection"
                                   << "";
    QTest::newRow("instance variables") << "Bag instVarNames asSortedCollection" << "contents|tally";
    QTest::newRow("pools") << "(Bag sharedPools collect: [:x | (Bag environment keyAtValue: x) "
                              "asString]) asSortedCollection" << "Keys";
    // Apple is described in the file, yet the answer is an error: the class inside the block has
    // to be the one that sharedPools was sent to.
    QTest::newRow("pools of two classes") << "(Bag sharedPools collect: [:x | (Apple environment "
                                             "keyAtValue: x) asString]) asSortedCollection"
                                          << "error: undeclared variable Apple";
    // The source has three lines, the middle one empty. The two that remain each end in a carriage
    // return and a line feed.
    QTest::newRow("source drops empty lines")
        << "|ar ws| ar := ((Bag sourceMethodAt: #add:) asString asArrayOfSubstringsSeparatedBy: "
           "Character cr ). ws := WriteStream on: ''. ar do: [:e| ws nextPutAll: e; nextPut: "
           "Character cr; nextPut: Character lf]. ws contents"
        << "'add: anObject\r\n\t^contents add: anObject\r\n'";
    // Bag has add: only on the instance side. Asking the class side must not fall back to it.
    QTest::newRow("no such method")
        << "|ar ws| ar := ((Bag class sourceMethodAt: #add:) asString asArrayOfSubstringsSeparatedBy: "
           "Character cr ). ws := WriteStream on: ''. ar do: [:e| ws nextPutAll: e; nextPut: "
           "Character cr; nextPut: Character lf]. ws contents"
        << "error: key not found: #add:";
    // The b matches B because case is ignored, # stands for exactly one character, here a, then G
    // matches g and * matches the empty rest.
    QTest::newRow("match: with * and #")
        << "((Smalltalk classNames select: [:e | 'b#G*' match: e]) collect: [:e | e asString]) "
           "asSortedCollection" << "Bag";
    // The doubled quote stands for one quote inside the string, so the pattern is B'*. No class
    // name contains a quote, so the answer is an empty collection and not an error.
    QTest::newRow("a quote in the pattern")
        << "((Smalltalk classNames select: [:e | 'B''*' match: e]) collect: [:e | e asString]) "
           "asSortedCollection" << "";
    // The superclass chain starts at the class itself; reverse puts Object first and Bag last.
    QTest::newRow("superclasses from Object")
        << "((Smalltalk at: 'Bag' asSymbol) withAllSuperclasses reverse collect: [:e | e "
           "printString]) asArray" << "Object|Bag";
    QTest::newRow("unknown class") << "Nowhere instVarNames asSortedCollection"
                                   << "error: undeclared variable Nowhere";
  }

  void answersAreTheOnesSmalltalkWouldGive() {
    QFETCH(QString, expression);
    QFETCH(QString, answer);
    ClassFile file;
    QString error;
    QVERIFY2(read_classes(kClasses, &file, &error), qPrintable(error));
    const WireAnswer got = server_evaluate(file, expression);
    QString shown;
    // Each kind is shown in its own way, so a string answer cannot pass for a collection with the
    // same text: a string gets quotes around it and an error gets a prefix.
    switch (got.kind) {
      case WireAnswer::Strings: shown = got.items.join('|'); break;
      case WireAnswer::String: shown = "'" + got.text + "'"; break;
      case WireAnswer::Error: shown = "error: " + got.text; break;
    }
    QCOMPARE(shown, answer);
  }

  void aSuperclassCycleEndsWithAnError() {
    ClassFile file;
    // The classes are put straight into the map, without going through the reader, so that A and B
    // can each name the other as superclass.
    file.classes["A"] = ClassDescription{"A", "B", {}, {}, {}, {}, {}};
    file.classes["B"] = ClassDescription{"B", "A", {}, {}, {}, {}, {}};
    // Following superclasses from A leads to B and back to A without reaching a root. The
    // evaluator has to stop by itself, or this call would never return; only the kind of answer is
    // checked, not its wording.
    const WireAnswer got = server_evaluate(
        file, "((Smalltalk at: 'A' asSymbol) withAllSuperclasses reverse collect: [:e | e "
              "printString]) asArray");
    QCOMPARE(int(got.kind), int(WireAnswer::Error));
  }
};

QTEST_GUILESS_MAIN(ServerTest)
#include "server_test.moc"
