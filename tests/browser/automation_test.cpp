// The automation layer's pieces: the message format, Smalltalk quoting and
// name checks, and creating an object by ProgID from the configuration.
#include <QTemporaryDir>
#include <QtTest>

#include "automation.h"
#include "smalltalk_text.h"
#include "wire.h"

// Tests how the browser talks to a Smalltalk server, from single lines of text up to a running
// server program. The round-trip tests encode a value, take off the closing newline and parse the
// rest, because the parsers expect a line without it. Quoting and name checks are tested on plain
// strings. The last two tests start the server program, one through a configuration file and one
// from a ServerConfig built in place.
class AutomationTest : public QObject {
  Q_OBJECT

 private slots:
  // An empty collection and a collection holding one empty string have to stay different on the
  // wire. The other rows carry tabs, backslashes, line breaks and a non-ASCII letter, which must
  // come back unchanged.
  void answersSurviveTheLineFormat_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty collection") << int(WireAnswer::Strings) << QStringList{} << QString();
    QTest::newRow("one empty string") << int(WireAnswer::Strings) << QStringList{""} << QString();
    QTest::newRow("names") << int(WireAnswer::Strings) << QStringList{"a\tb", "c\\n", "\u00e9"}
                           << QString();
    QTest::newRow("source") << int(WireAnswer::String) << QStringList{}
                            << QString("x\r\n\t^'\\' , y\r\n");
    QTest::newRow("error") << int(WireAnswer::Error) << QStringList{} << QString("no\nsuch key");
  }

  void answersSurviveTheLineFormat() {
    QFETCH(int, kind);
    QFETCH(QStringList, items);
    QFETCH(QString, text);
    WireAnswer sent;
    sent.kind = WireAnswer::Kind(kind);
    sent.items = items;
    sent.text = text;
    QByteArray line = wire_answer(sent);
    // A newline ends a message, so those inside the text must be escaped. An unescaped one would
    // split the answer in two for the reader.
    QCOMPARE(line.count('\n'), 1);
    QVERIFY(line.endsWith('\n'));
    line.chop(1);
    WireAnswer read;
    QVERIFY(wire_parse_answer(line, &read));
    QCOMPARE(int(read.kind), kind);
    QCOMPARE(read.items, items);
    QCOMPARE(read.text, text);
  }

  void requestsSurviveTheLineFormat() {
    const QString expression = "|a| a := 'x\r\ny'. a";
    QByteArray line = wire_request(expression);
    line.chop(1);
    QString read;
    QVERIFY(wire_parse_request(line, &read));
    QCOMPARE(read, expression);
    // A line that starts with the letter of a collection answer is not a request.
    QVERIFY(!wire_parse_request("C x", &read));
  }

  void brokenAnswersAreRefused() {
    WireAnswer read;
    // In order: an empty line, a collection with a tab right after its letter, a string without
    // the space, a backslash with nothing after it, an unknown escape, a byte that is not valid
    // UTF-8 and an unknown kind letter.
    for (const QByteArray& line : {QByteArray(""), QByteArray("C\t"), QByteArray("Sx"),
                                   QByteArray("S a\\"), QByteArray("S a\\x"),
                                   QByteArray("S \xff"), QByteArray("Q x")})
      QVERIFY2(!wire_parse_answer(line, &read), line.constData());
  }

  void quotingDoublesEveryQuote() {
    QCOMPARE(smalltalk_quote("Point"), QString("'Point'"));
    QCOMPARE(smalltalk_quote("O'Brien"), QString("'O''Brien'"));
    // Two quotes double to four, and the enclosing pair makes six.
    QCOMPARE(smalltalk_quote("''"), QString("''''''"));
    QCOMPARE(smalltalk_quote(""), QString("''"));
  }

  void namesAreCheckedBeforeTheyAreSpliced() {
    for (const char* name : {"Object", "Smalltalk.Point", "A_1"})
      QVERIFY2(smalltalk_is_class_name(name), name);
    // Names become part of an expression, so one that holds a period and a second statement would
    // be run as code. A dot is accepted only between parts, as in Smalltalk.Point, and not at the
    // end.
    for (const char* name : {"", "1Point", "Object class", "Object. Smalltalk quit", "a'b", "A."})
      QVERIFY2(!smalltalk_is_class_name(name), name);
    for (const char* selector : {"printOn:", "at:put:", "x", "+", "->", "<="})
      QVERIFY2(smalltalk_is_selector(selector), selector);
    // Once a selector has a colon, its last part needs one too: "at:put:" passes and "at:put" does
    // not.
    for (const char* selector : {"", "at:put", "x y", "printOn:)", "a:'b'"})
      QVERIFY2(!smalltalk_is_selector(selector), selector);
  }

  void createObjectUsesTheConfiguredServer() {
    QTemporaryDir dir;
    const QString ini = dir.filePath("servers.ini");
    {
      // Written by hand, as a user would.
      QFile file(ini);
      // The surrounding block closes the file, which writes out its contents before CreateObject
      // reads them.
      QVERIFY(file.open(QIODevice::WriteOnly));
      // The section name is the ProgID to ask for; its keys give the program, its arguments and
      // the time limit.
      file.write("[Tessera.SmalltalkCommander]\nprogram=" TREELINE_SERVER_PROGRAM
                 "\narguments=" TREELINE_TEST_CLASSES "\ntimeout=4000\n");
    }
    qputenv("TREELINE_SERVERS", ini.toLocal8Bit());
    QString error;
    std::unique_ptr<AutomationObject> object = CreateObject("Tessera.SmalltalkCommander", &error);
    QVERIFY(object);
    const WireAnswer answer = object->Evaluate("Point instVarNames asSortedCollection");
    QCOMPARE(answer.items, (QStringList{"x", "y"}));

    // The two failures have different messages: here the file exists but lacks the section, while
    // below the file itself is missing. The second message names the new path, so the variable
    // must be read again on each call.
    QVERIFY(!CreateObject("Tessera.Other", &error));
    QCOMPARE(error, QString("No automation server is configured for Tessera.Other."));
    qputenv("TREELINE_SERVERS", dir.filePath("none.ini").toLocal8Bit());
    QVERIFY(!CreateObject("Tessera.SmalltalkCommander", &error));
    QCOMPARE(error, "The server configuration " + dir.filePath("none.ini") + " does not exist.");
    // The environment belongs to the whole process, so the setting would otherwise last beyond
    // this test.
    qunsetenv("TREELINE_SERVERS");
  }

  void theStandInAnswersWhatItCannotEvaluateWithAnError() {
    AutomationObject object(ServerConfig{TREELINE_SERVER_PROGRAM, {TREELINE_TEST_CLASSES}, 4000});
    // An expression the server cannot evaluate comes back as an ordinary error answer. The same
    // object is used again below, so the error must not end the conversation.
    WireAnswer answer = object.Evaluate("Smalltalk quit");
    QCOMPARE(int(answer.kind), int(WireAnswer::Error));
    QVERIFY(answer.text.startsWith("Smalltalk error: "));
    answer = object.Evaluate("(Nowhere subclasses collect: [:e| e printString] ) asSortedCollection");
    QCOMPARE(answer.text, QString("Smalltalk error: undeclared variable Nowhere"));
  }
};

// No window is opened, so the tests run without a display. The generated moc code is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AutomationTest)
#include "automation_test.moc"
