// The browser's main window and Find dialog over the stand-in server and
// over servers that die, hang or answer garbage.
#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include "browser_fixture.h"
#include "findclassform.h"

namespace {

// The trailing space inside the parentheses belongs to the expression. Tests compare it with the
// recorded requests as whole strings, so a change of spacing alone fails them.
const char kObjectQuery[] = "(Object subclasses collect: [:e| e printString] ) asSortedCollection";

// Runs fn on the next modal dialog to open, once it is up.
template <typename Fn>
void on_next_dialog(Fn fn) {
  // The zero timeout queues fn for the next pass of an event loop, which is the dialog's own loop
  // once the dialog has opened. Call this before the action that opens the dialog, as that call
  // does not return until the dialog closes.
  QTimer::singleShot(0, [fn] {
    QWidget* dialog = QApplication::activeModalWidget();
    // QVERIFY returns from the function it stands in, here the lambda. A failure is recorded and
    // fn is skipped, but the test that called on_next_dialog carries on.
    QVERIFY(dialog);
    fn(dialog);
  });
}

// The browser over the stand-in with Point chosen, expressions forgotten.
struct PointBrowser : Browser {
  // The order matters: Point's node exists only after choosing Object has read its subclasses. The
  // final take_sent() drops the expressions of both steps, so a test sees only what it causes
  // itself.
  PointBrowser() : Browser(standin_server()) {
    choose_class(root());
    choose_class("Point");
    take_sent();
  }
};

}  // namespace

// QtTest runs each private slot as a test, and a slot ending in _data fills the table for its
// namesake, which then runs once per row. Every test builds its own browser, so none depends on
// the order of the slots.
class TRLFormTest : public QObject {
  Q_OBJECT

 private slots:
  void startUpShowsObjectAndNothingElse() {
    Browser b(standin_server());
    QCOMPARE(b.classes()->topLevelItemCount(), 1);
    QCOMPARE(b.root()->text(0), QString("Object"));
    QCOMPARE(b.form->windowTitle(), QString("Class Hierarchy Browser"));
    QCOMPARE(b.form->statusText(), QString("Ready."));
    QCOMPARE(b.methods()->topLevelItemCount(), 0);
    // Object is in the tree without a request; the server is first asked when a class is chosen.
    QVERIFY(b.take_sent().isEmpty());
  }

  void choosingObjectSendsTheSubclassQueryAndSetsTheCaption() {
    Browser b(standin_server());
    b.choose_class(b.root());
    // take_sent() also forgets what it returns, so the later comparison in this test covers only
    // the choices made after this line.
    QCOMPARE(b.take_sent(), QStringList{kObjectQuery});
    QCOMPARE(b.form->windowTitle(), QString("Class Hierarcy Browser - Object"));
    QCOMPARE(Browser::texts(b.root()), (QStringList{"Blank", "Empty", "Point"}));
    QCOMPARE(b.form->statusText(), QString("Ready."));

    QStringList categories;
    for (int i = 0; i < b.methods()->topLevelItemCount(); ++i)
      categories << b.methods()->topLevelItem(i)->text(0);
    // The categories and their order are fixed and cost no request: the subclass query above was
    // the only expression sent when Object was chosen.
    QCOMPARE(categories, (QStringList{"Class methods", "Class instance variables",
                                      "Class variables", "Instance methods",
                                      "Instance variables", "Pools"}));

    // Subclasses are read once; choosing again only browses the class anew.
    b.choose_class("Point");
    b.choose_class(b.root());
    // Two choices were made but only Point's query appears, since Object's subclasses had already
    // been read.
    QCOMPARE(b.take_sent(), QStringList{"(Point subclasses collect: [:e| e printString] ) "
                                        "asSortedCollection"});
    // Still three children: choosing Object again must not append its subclasses a second time.
    QCOMPARE(b.root()->childCount(), 3);
  }

  // Each row gives a category's label, the exact expression it sends, the image key its children
  // carry and the children's names in order.
  void eachCategorySendsItsQuery_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QStringList>("children");
    QTest::newRow("CM") << "Class methods"
        << "Point class selectors asSortedCollection collect: [:e| e asString]" << "CM"
        << QStringList{"printOn:", "x:y:"};
    // The class-side rows send to "Point class" and the instance-side rows to "Point", so a mix-up
    // of the two sides shows in the query even where the answers agree, as they do for Origin.
    QTest::newRow("CIVAR") << "Class instance variables"
        << "Point class classVarNames asSortedCollection" << "CIVAR" << QStringList{"Origin"};
    QTest::newRow("CVAR") << "Class variables" << "Point classVarNames asSortedCollection"
        << "CVAR" << QStringList{"Origin"};
    QTest::newRow("IM") << "Instance methods"
        << "Point selectors asSortedCollection collect: [:e| e asString]" << "IM"
        << QStringList{"+", "printOn:", "x"};
    QTest::newRow("IVAR") << "Instance variables" << "Point instVarNames asSortedCollection"
        << "IVAR" << QStringList{"x", "y"};
    QTest::newRow("POOL") << "Pools"
        << "(Point sharedPools collect: [:x | (Point environment keyAtValue: x) asString]) "
           "asSortedCollection" << "POOL" << QStringList{"Geometry"};
  }

  void eachCategorySendsItsQuery() {
    QFETCH(QString, category);
    QFETCH(QString, query);
    QFETCH(QString, image);
    QFETCH(QStringList, children);
    PointBrowser b;
    QTreeWidgetItem* node = b.category(category);
    QVERIFY(node);
    // Making the category current is what triggers its read; until then PointBrowser has nothing
    // recorded.
    b.methods()->setCurrentItem(node);
    QCOMPARE(b.take_sent(), QStringList{query});
    QCOMPARE(Browser::texts(node), children);
    // The image key is kept as a string in the item's data under Qt::UserRole + 1, beside the
    // visible text, which lets the test check the icon without comparing pictures.
    for (int i = 0; i < node->childCount(); ++i)
      QCOMPARE(node->child(i)->data(0, Qt::UserRole + 1).toString(), image);
    // Expanding a category already read sends nothing more.
    node->setExpanded(false);
    // The item is collapsed first because expanding one that is already open emits no signal, and
    // the check below would then pass without testing anything.
    node->setExpanded(true);
    QVERIFY(b.take_sent().isEmpty());
  }

  void aCategoryWithoutElementsShowsNoDefinitions() {
    Browser b(standin_server());
    b.choose_class(b.root());
    b.choose_class("Empty");
    QTreeWidgetItem* node = b.category("Instance variables");
    node->setExpanded(true);  // expanding reads a category as choosing does
    // An empty answer gives one placeholder child with its own image key, not a node without
    // children, so child(0) exists here too.
    QCOMPARE(Browser::texts(node), QStringList{"<no definitions>"});
    QCOMPARE(node->child(0)->data(0, Qt::UserRole + 1).toString(), QString("SAD"));
  }

  void methodNodesShowTheirSource_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("shown");
    // The common end of both queries. The expression splits the source at cr and writes cr and lf
    // after each line, while the text expected in the window has a single \n per line.
    const QString tail = ") asString asArrayOfSubstringsSeparatedBy: Character cr ). ws := "
        "WriteStream on: ''. ar do: [:e| ws nextPutAll: e; nextPut: Character cr; nextPut: "
        "Character lf]. ws contents";
    // Both rows ask for the same selector, printOn:, and differ only in the receiver. Taking the
    // wrong side would change the query as well as the text shown.
    QTest::newRow("instance") << "Instance methods"
        << "|ar ws| ar := ((Point sourceMethodAt: #printOn:" + tail
        << "printOn: aStream\n\t\"Write the receiver as x @ y.\"\n\tx printOn: aStream.\n"
           "\taStream nextPutAll: ' @ '.\n\ty printOn: aStream\n";
    QTest::newRow("class") << "Class methods"
        << "|ar ws| ar := ((Point class sourceMethodAt: #printOn:" + tail
        << "printOn: aStream\n\taStream nextPutAll: 'the class Point'\n";
  }

  void methodNodesShowTheirSource() {
    QFETCH(QString, category);
    QFETCH(QString, query);
    QFETCH(QString, shown);
    PointBrowser b;
    QTreeWidgetItem* node = b.category(category);
    b.methods()->setCurrentItem(node);
    // Drops the category's own query, so the comparison below sees only the request for the
    // source.
    b.take_sent();
    // texts() lists the children in tree order, so the index found there is also the child's
    // index: 1 for printOn: among the instance methods, 0 among the class methods.
    b.methods()->setCurrentItem(node->child(Browser::texts(node).indexOf("printOn:")));
    QCOMPARE(b.take_sent(), QStringList{query});
    QCOMPARE(b.source(), shown);
  }

  void aMethodWithoutSourceShowsTheFallbackText() {
    Browser b(standin_server());
    b.choose_class(b.root());
    b.choose_class("Blank");
    QTreeWidgetItem* node = b.category("Class methods");
    b.methods()->setCurrentItem(node);
    b.methods()->setCurrentItem(node->child(0));
    QCOMPARE(b.source(), QString("<Could not get the source for this method>"));
  }

  void aVariableShowsItsNameAndNoDescription() {
    PointBrowser b;
    QTreeWidgetItem* node = b.category("Instance variables");
    b.methods()->setCurrentItem(node);
    b.methods()->setCurrentItem(node->child(0));
    QCOMPARE(b.source(), QString("x: No extra description for this item."));
    // The one expression is the category's read. Choosing the variable itself asks the server
    // nothing, as its text is made from the name alone.
    QCOMPARE(b.take_sent().size(), 1);
  }

  // Each script plays the server through a shell, and status is a fragment that the status line
  // must contain after the failure.
  void serversThatFailLeaveTheBrowserWorking_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("status");
    QTest::newRow("dead") << "read line; exit 3" << "stopped without answering";
    // Here the shell starts and then fails to exec, so the browser sees a server that ends early.
    // A program that cannot be started at all is tested in aServerThatCannotStartIsReported.
    QTest::newRow("missing") << "exec /nonexistent/treeline-server" << "stopped without answering";
    QTest::newRow("no such kind") << "while read l; do echo '?? 42'; done" << "cannot be read";
    // The backslashes shrink twice: C++ leaves two before the q, printf turns them into one, and
    // the browser receives the line "C a\qb".
    QTest::newRow("bad escape") << "while read l; do printf 'C a\\\\qb\\n'; done" << "cannot be read";
    // printf turns the octal escapes into the bytes 0xFF and 0xFE, which never occur in UTF-8.
    QTest::newRow("not utf-8") << "while read l; do printf 'S \\377\\376\\n'; done" << "cannot be read";
    // The answer has no newline when the server ends. An unfinished line counts as no answer, not
    // as a collection with one short name.
    QTest::newRow("cut short") << "read l; printf 'C Obj'" << "stopped without answering";
    // The first letter tells the kind of answer: C a collection, S one string, X a Smalltalk
    // error. This line is well formed but of the wrong kind for a subclass query.
    QTest::newRow("string for a list") << "while read l; do echo 'S Object'; done"
                                       << "one string where a collection was expected";
    QTest::newRow("smalltalk error") << "while read l; do echo 'X doesNotUnderstand: #foo'; done"
                                     << "Smalltalk error: doesNotUnderstand: #foo";
  }

  void serversThatFailLeaveTheBrowserWorking() {
    QFETCH(QString, script);
    QFETCH(QString, status);
    Browser b(shell_server(script));
    for (int attempt = 0; attempt < 2; ++attempt) {  // the second goes to a fresh server
      b.choose_class(b.root());
      QVERIFY2(b.form->statusText().contains(status), qPrintable(b.form->statusText()));
      QCOMPARE(b.root()->childCount(), 0);
      // Clears the selection so that choosing Object in the next round is again a change of the
      // current item.
      b.classes()->setCurrentItem(nullptr);
    }
    // Both attempts sent the query, so a failed read is not remembered as done and the user can
    // try again.
    QCOMPARE(b.take_sent(), (QStringList{kObjectQuery, kObjectQuery}));
  }

  void aServerThatCannotStartIsReported() {
    // The program itself does not exist, so the failure comes from starting the process and not
    // from waiting for an answer.
    Browser b(ServerConfig{"/nonexistent/treeline-server", {}, 2000});
    b.choose_class(b.root());
    QVERIFY2(b.form->statusText().startsWith("The Smalltalk server could not be started"),
             qPrintable(b.form->statusText()));
  }

  void aHungServerTimesOut() {
    // The 300 is the time limit in milliseconds and comes back in the message below. exec replaces
    // the shell with sleep, so stopping the server's process stops the sleep itself and leaves no
    // child behind.
    Browser b(shell_server("exec sleep 60", 300));
    // The window keeps painting while it waits: its timers still run.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    // A 20 ms timer could fire about 15 times in the 300 ms wait. Asking for only 3 leaves room
    // for a slow machine, yet still fails if choose_class() blocks without running events.
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    b.choose_class(b.root());
    // Well above the 300 ms limit but far below the 60 s sleep, so only a wait that ignored the
    // limit would fail here.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(ticks >= 3);
    QCOMPARE(b.form->statusText(),
             QString("The Smalltalk server did not answer within 300 ms; it was stopped."));
    QCOMPARE(b.root()->childCount(), 0);
  }

  void aStrayAnswerIsNotTakenForTheNextOne() {
    // Two answers to every request, in one write: the second must not answer
    // the next query.
    Browser b(shell_server("while read l; do printf 'C Point\\nC Stray\\n'; done"));
    b.choose_class(b.root());
    QCOMPARE(Browser::texts(b.root()), QStringList{"Point"});
    // Gives the surplus line time to arrive before the next query. The browser must then discard
    // it, not merely happen not to have read it yet.
    QTest::qWait(200);
    b.choose_class("Point");
    // The server's first answer to this query is Point again; had the leftover line been used, the
    // child would be Stray.
    QCOMPARE(Browser::texts(b.root()->child(0)), QStringList{"Point"});
  }

  void namesThatAreNotSmalltalkAreNeverSent() {
    // The tab separates two names in one collection. Neither is an identifier, and the first holds
    // a full stop, which would end the statement and start another if it were pasted into an
    // expression.
    Browser b(shell_server("while read l; do printf 'C Object. Smalltalk quit\\tx printOn: y\\n'; done"));
    b.choose_class(b.root());
    // The query for Object itself was legitimate; it is dropped so that the check below covers
    // only the refused name.
    b.take_sent();
    b.choose_class("Object. Smalltalk quit");
    QVERIFY(b.take_sent().isEmpty());
    QVERIFY(b.form->statusText().contains("is not a class name"));
  }

  void findQuotesTheNameItSends() {
    PointBrowser b;
    // A quote inside a Smalltalk string literal is written twice, so Po'int must travel as
    // 'Po''int'.
    b.form->FindClass("Po'int");
    QCOMPARE(b.take_sent(),
             QStringList{"((Smalltalk classNames select: [:e | 'Po''int' match: e]) "
                         "collect: [:e | e asString]) asSortedCollection"});
    QCOMPARE(b.form->statusText(), QString("No class matches 'Po''int'."));
    // This name tries to close the literal early and continue with code. With its three quotes
    // doubled it stays a single string, and the last three quotes of the expected text are one
    // doubled quote plus the closing one.
    b.form->FindClass("it's' , (Smalltalk quit) , '");
    QVERIFY(b.take_sent().first().contains("'it''s'' , (Smalltalk quit) , ''' match: e"));
    QVERIFY(b.form->statusText().startsWith("No class matches"));
  }

  void findChoosesTheFirstMatchingClass() {
    Browser b(standin_server());
    // # stands for one character and * for any run, so the pattern covers P, o, i and then "nt".
    b.form->FindClass("p#I*");  // Smalltalk's match: ignores case
    QTreeWidgetItem* node = b.classes()->currentItem();
    QVERIFY(node);
    QCOMPARE(node->text(0), QString("Point"));
    // The test never chose Object, so the search has to load Point's place in the tree itself: the
    // node hangs under Object and is not a loose entry.
    QCOMPARE(node->parent(), b.root());
    QCOMPARE(b.form->windowTitle(), QString("Class Hierarcy Browser - Point"));
  }

  void theFindButtonAsksThroughTheFindDialog() {
    Browser b(standin_server());
    // Must be queued before trigger() below, which returns only when the dialog has closed.
    on_next_dialog([](QWidget* dialog) {
      QCOMPARE(dialog->windowTitle(), QString("Find Class"));
      auto* text = dialog->findChild<QLineEdit*>("Text1");
      QCOMPARE(text->text(), QString("AutomationSmalltalkCommander"));
      text->setText("Empty");
      dialog->findChild<QPushButton*>("Command1")->click();
    });
    b.form->findChild<QAction*>("FIND")->trigger();
    QCOMPARE(b.classes()->currentItem()->text(0), QString("Empty"));

    // The name typed here would match a class, so only pressing Cancel can explain that nothing is
    // searched.
    on_next_dialog([](QWidget* dialog) {
      dialog->findChild<QLineEdit*>("Text1")->setText("Point");
      dialog->findChild<QPushButton*>("Command2")->click();
    });
    // Forgets the first search, so an empty record afterwards proves that the cancelled one sent
    // nothing.
    b.take_sent();
    b.form->findChild<QAction*>("FIND")->trigger();
    QVERIFY(b.take_sent().isEmpty());
    QCOMPARE(b.classes()->currentItem()->text(0), QString("Empty"));
  }

  void theFormsCarryTheirTexts() {
    Browser b(standin_server());
    QStringList buttons;
    // Each action becomes "name=text/tooltip" and a separator becomes "|", so one list comparison
    // covers names, texts, order and grouping.
    for (QAction* a : b.form->findChild<QToolBar*>("Toolbar1")->actions())
      buttons << (a->isSeparator() ? QString("|") : a->objectName() + "=" + a->text() + "/"
                                                        + a->toolTip());
    QCOMPARE(buttons, (QStringList{"FILEOUT=File Out/File Out", "FILEIN=File In/File In", "|",
                                   "PRINT=Print/Print", "FIND=Find/Find",
                                   "BROWSE=Browse/Browse Classes"}));
    QStringList labels;
    for (const char* name : {"Label1", "Label2_1", "Label2_0"})
      labels << b.form->findChild<QLabel*>(name)->text();
    QCOMPARE(labels, (QStringList{"Class Hierarchy:", "Methods:", "Method source:"}));
    // The file dialog is a child of the form from the start, so its title and filter can be read
    // without opening it.
    auto* dialog = b.form->findChild<QFileDialog*>("CommonDialog1");
    QCOMPARE(dialog->windowTitle(), QString("File-out"));
    QCOMPARE(dialog->nameFilters().value(0), QString("*.cls; *.mth (*.cls *.mth)"));
    FindClassForm find;
    QCOMPARE(find.findChild<QLabel*>("Label1")->text(),
             QString("Enter a class name or name pattern:"));
    QCOMPARE(find.findChild<QPushButton*>("Command1")->text(), QString("OK"));
    QCOMPARE(find.findChild<QPushButton*>("Command2")->text(), QString("Cancel"));
  }

  void fileOutWritesTheShownSource() {
    QTemporaryDir dir;
    PointBrowser b;
    b.methods()->setCurrentItem(b.category("Instance variables"));
    // Child 1 is y. It exists only because the line above made the category current and so read
    // it.
    b.methods()->setCurrentItem(b.category("Instance variables")->child(1));
    // The path has no suffix on purpose; the file is expected under the name with ".cls" added.
    const QString path = dir.filePath("point");
    on_next_dialog([path](QWidget* dialog) {
      auto* files = qobject_cast<QFileDialog*>(dialog);
      QVERIFY(files);
      files->selectFile(path);
      // accept() is protected in QFileDialog, so it is called by name through the meta-object, as
      // if the user had confirmed the choice.
      QMetaObject::invokeMethod(files, "accept");
    });
    b.form->findChild<QAction*>("FILEOUT")->trigger();
    QFile written(path + ".cls");
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The file ends with a newline that the text in the window does not have.
    QCOMPARE(written.readAll(), QByteArray("y: No extra description for this item.\n"));
    QCOMPARE(b.form->statusText(), "Filed out to " + path + ".cls.");
  }

  void browseReadsTheHierarchyAnew() {
    PointBrowser b;
    b.form->findChild<QAction*>("BROWSE")->trigger();
    // Only Object's subclasses are read again. Point was current before, but the fresh tree starts
    // at Object.
    QCOMPARE(b.take_sent(), QStringList{kObjectQuery});
    QCOMPARE(b.classes()->topLevelItemCount(), 1);
    QCOMPARE(b.classes()->currentItem(), b.root());
    QCOMPARE(b.form->windowTitle(), QString("Class Hierarcy Browser - Object"));
  }
};

// Q_OBJECT is used in a source file here, so the generated moc code has to be included below,
// after the class it describes.
QTEST_MAIN(TRLFormTest)
#include "trlform_test.moc"
