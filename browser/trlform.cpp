// The browser's main window: the class tree, the method tree, the method
// source and the toolbar, filled from the automation server's answers.
#include "trlform.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>

#include "findclassform.h"
#include "image_lists.h"
#include "smalltalk_text.h"
#include "twips.h"

namespace {

// ===================================================================
// Records
// ===================================================================

enum NodeRole { kKeyRole = Qt::UserRole, kImageRole, kLoadedRole };

// Describes one top node of the method tree: ResetMethodView makes a node from each row, and
// category_of finds the row again from the node.
struct Category {
  const char* text;
  const char* key;    // empty: the node has no key
  const char* image;  // the image key, also given to the category's children
  MethodCategory query;
};

// The rows' order is the order of the nodes. Rows with an empty key are found by their image, so
// no two rows may share an image.
const Category kCategories[] = {
  {"Class methods", "", "CM", MethodCategory::ClassMethods},
  {"Class instance variables", "CIVAR", "CIVAR", MethodCategory::ClassInstanceVariables},
  {"Class variables", "CVAR", "CVAR", MethodCategory::ClassVariables},
  {"Instance methods", "", "IM", MethodCategory::InstanceMethods},
  {"Instance variables", "IVAR", "IVAR", MethodCategory::InstanceVariables},
  {"Pools", "POOL", "POOL", MethodCategory::Pools},
};

// A toolbar button. Its key becomes the action's object name, which toolbar_clicked compares to
// choose what to do.
struct Button {
  const char* caption;
  const char* key;
  const char* image;  // empty: no picture
  const char* tip;
};

const Button kButtons[] = {
  {"File Out", "FILEOUT", "SAVE", "File Out"},
  {"File In", "FILEIN", "", "File In"},
  {nullptr, nullptr, nullptr, nullptr},  // separator
  {"Print", "PRINT", "PRINT", "Print"},
  {"Find", "FIND", "FIND", "Find"},
  {"Browse", "BROWSE", "BROWSE", "Browse Classes"},
};

// Stands as the child of an empty category. It carries the "SAD" image, by which
// choose_method_node knows not to ask for its source.
const char kNoDefinitions[] = "<no definitions>";
const char kNoSource[] = "<Could not get the source for this method>";

// ===================================================================
// Helpers
// ===================================================================

const Category* category_of(const QTreeWidgetItem* node) {
  // A category's children carry the same image key as the category, so nodes with a parent are
  // ruled out before the keys are compared.
  if (!node || node->parent()) return nullptr;
  const QString key = node->data(0, kKeyRole).toString();
  const QString image = node->data(0, kImageRole).toString();
  for (const Category& c : kCategories)
    if ((!key.isEmpty() && key == QLatin1String(c.key)) || image == QLatin1String(c.image))
      return &c;
  return nullptr;
}

// With a parent the new node joins that parent's children; with null it belongs to no tree until
// the caller adds it.
QTreeWidgetItem* method_node(QTreeWidgetItem* parent, const QString& text, const QString& image) {
  auto* node = new QTreeWidgetItem(parent, QStringList{text});
  node->setData(0, kImageRole, image);
  node->setIcon(0, method_image(image));
  return node;
}

QLabel* label_at(QWidget* parent, const char* name, const char* text, int x, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(twips(x), twips(y));
  return label;
}

// The window is laid out in twips from the top of the client area, which the
// toolbar starts; the panes' widget starts below it.
constexpr int kToolbarHeight = 600;
constexpr int kStatusBarHeight = 330;

// Takes y from the top of the client area and subtracts the toolbar, so y 960 lands at twips(360)
// inside the panes' widget.
QRect pane_rect(int x, int y, int w, int h) {
  return QRect(twips(x), twips(y - kToolbarHeight), twips(w), twips(h));
}

}  // namespace

// ===================================================================
// Building the window
// ===================================================================

TRLForm::TRLForm(std::unique_ptr<AutomationObject> automation, const QString& startError)
    : automation_(std::move(automation)), start_error_(startError) {
  setObjectName("TRLForm");
  setWindowTitle("Class Hierarchy Browser");
  // The method source asks for MS Sans Serif, which Linux machines rarely
  // have; these stand in for it in this order.
  QFont::insertSubstitutions("MS Sans Serif", {"Microsoft Sans Serif", "DejaVu Sans",
                                               "Liberation Sans"});
  build_toolbar();
  // The panes must exist before the next two statements: build_panes creates the label that
  // set_status writes to and the central widget whose height sets the window's size.
  build_panes();
  set_status(start_error_.isEmpty() ? QString("Ready.") : start_error_);
  setFixedSize(twips(10155),
               twips(kToolbarHeight) + centralWidget()->height() + twips(kStatusBarHeight));
  // Adds the row without choosing it, so the constructor itself sends no query.
  add_root();
}

TRLForm::~TRLForm() = default;

void TRLForm::build_toolbar() {
  auto* bar = new QToolBar(this);
  bar->setObjectName("Toolbar1");
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setContextMenuPolicy(Qt::PreventContextMenu);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->setIconSize(QSize(16, 16));
  bar->setFixedHeight(twips(kToolbarHeight));
  for (const Button& b : kButtons) {
    // A row without a caption is a separator; its other fields are null and must not be read.
    if (!b.caption) {
      bar->addSeparator();
      continue;
    }
    QAction* action = bar->addAction(tools_image(b.image), b.caption);
    action->setObjectName(b.key);
    action->setToolTip(b.tip);
  }
  // One connection serves all the buttons, so a new row in kButtons also needs a branch in
  // toolbar_clicked to do anything.
  connect(bar, &QToolBar::actionTriggered, this, &TRLForm::toolbar_clicked);
  addToolBar(Qt::TopToolBarArea, bar);
  setContextMenuPolicy(Qt::PreventContextMenu);

  // Built once and kept, so file_out shows the same dialog each time.
  CommonDialog1 = new QFileDialog(this, "File-out");
  CommonDialog1->setObjectName("CommonDialog1");
  CommonDialog1->setOption(QFileDialog::DontUseNativeDialog);
  // The filter's own text is what the dialog shows; the patterns inside the
  // parentheses are what Qt matches.
  CommonDialog1->setOption(QFileDialog::HideNameFilterDetails);
  CommonDialog1->setNameFilter("*.cls; *.mth (*.cls *.mth)");
  CommonDialog1->setAcceptMode(QFileDialog::AcceptSave);
  CommonDialog1->setDefaultSuffix("cls");
}

void TRLForm::build_panes() {
  auto* panes = new QWidget(this);
  // The height is the source pane's top and height plus a margin of 120, less the toolbar: 7335
  // twips.
  panes->setFixedSize(twips(10155), twips(4800 + 3015 + 120 - kToolbarHeight));
  setCentralWidget(panes);

  label_at(panes, "Label1", "Class Hierarchy:", 120, 720 - kToolbarHeight);
  label_at(panes, "Label2_1", "Methods:", 5640, 720 - kToolbarHeight);
  label_at(panes, "Label2_0", "Method source:", 120, 4560 - kToolbarHeight);

  ClassTreeView = new QTreeWidget(panes);
  ClassTreeView->setObjectName("ClassTreeView");
  ClassTreeView->setGeometry(pane_rect(120, 960, 5415, 3375));
  MethodTreeView = new QTreeWidget(panes);
  MethodTreeView->setObjectName("MethodTreeView");
  MethodTreeView->setGeometry(pane_rect(5640, 960, 4455, 3375));
  for (QTreeWidget* tree : {ClassTreeView, MethodTreeView}) {
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
  }
  // The signal also passes the previous item, which the handler leaves out. The node is null when
  // the tree loses its current item, as on clear, so choose_class and choose_method_node test for
  // that.
  connect(ClassTreeView, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { choose_class(node); });
  // Expanding a class reads its subclasses but does not choose it: class_ and the method tree stay
  // as they are.
  connect(ClassTreeView, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* node) { load_subclasses(node); });
  connect(MethodTreeView, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { choose_method_node(node); });
  connect(MethodTreeView, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* node) { fill_category(node); });

  MethodSource = new QTextEdit(panes);
  MethodSource->setObjectName("MethodSource");
  MethodSource->setGeometry(pane_rect(120, 4800, 9975, 3015));
  MethodSource->setReadOnly(true);
  MethodSource->setAcceptRichText(false);
  MethodSource->setFont(QFont("MS Sans Serif", 10));
  // Sources are indented with tabs; four spaces each keeps them compact.
  MethodSource->setTabStopDistance(4 * MethodSource->fontMetrics().horizontalAdvance(QLatin1Char(' ')));

  statusBar()->setObjectName("StatusBar1");
  statusBar()->setSizeGripEnabled(false);
  // A fixed height keeps the window's size the same whatever the font.
  statusBar()->setFixedHeight(twips(kStatusBarHeight));
  // A permanent label holds the status, so a message stays until the next set_status and
  // statusText can read it back.
  status_text_ = new QLabel(statusBar());
  status_text_->setObjectName("StatusText");
  statusBar()->addWidget(status_text_, 1);
}

// The root's text is sent to the server as a class name and compared with the start of a
// superclass chain. The indicator is forced on because the node has no children yet and could not
// otherwise be expanded.
void TRLForm::add_root() {
  auto* root = new QTreeWidgetItem(ClassTreeView, QStringList{"Object"});
  root->setIcon(0, class_image());
  root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

// ===================================================================
// Talking to the server
// ===================================================================

void TRLForm::set_status(const QString& text) { status_text_->setText(text); }

QString TRLForm::statusText() const { return status_text_->text(); }

// Without an automation object the answer keeps its initial kind and carries the message from
// creating it. A successful answer sets the status to "Ready.", so callers put their own messages
// up after this call, not before.
WireAnswer TRLForm::evaluate(const QString& expression) {
  WireAnswer answer;
  answer.text = start_error_;
  if (automation_) answer = automation_->Evaluate(expression);
  set_status(answer.kind == WireAnswer::Error ? answer.text : QString("Ready."));
  return answer;
}

// True just for a collection, which may be empty. An error's message is already in the status when
// this returns false; a single string gets its own message here.
bool TRLForm::evaluate_list(const QString& expression, QStringList* items) {
  const WireAnswer answer = evaluate(expression);
  if (answer.kind == WireAnswer::String)
    set_status("The Smalltalk server answered one string where a collection was expected.");
  *items = answer.items;
  return answer.kind == WireAnswer::Strings;
}

// ===================================================================
// The class tree
// ===================================================================

// Subclasses are read once, when a class is first chosen or expanded; Browse
// reads the tree anew.
bool TRLForm::load_subclasses(QTreeWidgetItem* node) {
  // True means the node's children are in place, whether read now or earlier.
  if (node->data(0, kLoadedRole).toBool()) return true;
  const QString cls = node->text(0);
  // The names come from the server's own answers and go back to it as code, so a text such as "Set
  // class" is refused here.
  if (!smalltalk_is_class_name(cls)) {
    set_status("\"" + cls + "\" is not a class name; it was not sent to the server.");
    return false;
  }
  QStringList names;
  // A failed query leaves the node unmarked, so choosing or expanding it again asks once more.
  if (!evaluate_list(query_subclasses(cls), &names)) return false;
  // The mark is set even when there are no subclasses, which keeps a leaf class from being asked
  // about again.
  node->setData(0, kLoadedRole, true);
  for (const QString& name : names) {
    auto* child = new QTreeWidgetItem(node, QStringList{name});
    child->setIcon(0, class_image());
    child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  }
  // From here the arrow depends on real children, so a class without subclasses loses it.
  node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  return true;
}

void TRLForm::choose_class(QTreeWidgetItem* node) {
  // If the subclasses cannot be read, the earlier class, its method tree and its source all stay.
  if (!node || !load_subclasses(node)) return;
  // This fires itemExpanded and so calls load_subclasses again, which returns at once because the
  // node is marked as loaded.
  node->setExpanded(true);
  // class_ is set after load_subclasses has accepted the name, so the method queries can build it
  // into their expressions without another check.
  class_ = node->text(0);
  setWindowTitle("Class Hierarcy Browser - " + class_);
  ResetMethodView();
  MethodSource->clear();
}

// Asks for the matching names, takes the first, asks for its superclasses and walks the tree down
// that chain, reading levels not yet loaded. For a chain of Object, Collection, Set it opens
// Object, then Collection, and ends on Set. A failure on the way leaves the opened levels open and
// the chosen class unchanged.
void TRLForm::FindClass(const QString& Name) {
  if (Name.isEmpty()) {
    set_status("Enter a class name or name pattern.");
    return;
  }
  QStringList matches, chain;
  if (!evaluate_list(query_find(Name), &matches)) return;
  if (matches.isEmpty()) {
    set_status("No class matches " + smalltalk_quote(Name) + ".");
    return;
  }
  // The matches come sorted, so a pattern that fits several classes leads to the first by name.
  if (!evaluate_list(query_superclass_chain(matches.first()), &chain)) return;
  QTreeWidgetItem* node = ClassTreeView->topLevelItem(0);
  // The tree has a single root, so a chain that is empty or starts elsewhere cannot be followed.
  if (chain.isEmpty() || chain.first() != node->text(0)) {
    set_status("The server gave no superclasses from Object down to " + matches.first() + ".");
    return;
  }
  // Starts at 1 because node already stands for chain[0], the root.
  for (int i = 1; i < chain.size(); ++i) {
    if (!load_subclasses(node)) return;
    node->setExpanded(true);
    QTreeWidgetItem* next = nullptr;
    for (int c = 0; c < node->childCount() && !next; ++c)
      if (node->child(c)->text(0) == chain[i]) next = node->child(c);
    // A level read earlier is not read again, so a class added to the image since then can be
    // missing here until Browse is used.
    if (!next) {
      set_status(chain[i] + " is not among the subclasses of " + node->text(0) + ".");
      return;
    }
    node = next;
  }
  // Making the node current calls choose_class through the signal, which reads its subclasses and
  // fills the method tree. If it was current already, no signal comes and the view stays.
  ClassTreeView->setCurrentItem(node);
  ClassTreeView->scrollToItem(node);
}

// ===================================================================
// The method tree and source
// ===================================================================

void TRLForm::ResetMethodView() {
  // Replaces all the nodes, and with them their loaded marks, so the categories are read afresh
  // for the class now in class_.
  MethodTreeView->clear();
  for (const Category& c : kCategories) {
    auto* node = method_node(nullptr, c.text, c.image);
    node->setData(0, kKeyRole, QString(c.key));
    node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    MethodTreeView->addTopLevelItem(node);
  }
}

// A category is read when it is first chosen or expanded.
void TRLForm::fill_category(QTreeWidgetItem* category) {
  const Category* c = category_of(category);
  // Ignores the entries inside a category, and categories already read. The second case also stops
  // the repeat call that setExpanded causes at the end.
  if (!c || category->data(0, kLoadedRole).toBool()) return;
  QStringList names;
  // After a failure the category stays unmarked and empty, so expanding it again retries.
  if (!evaluate_list(query_category(c->query, class_), &names)) return;
  category->setData(0, kLoadedRole, true);
  for (const QString& name : names) method_node(category, name, c->image);
  if (names.isEmpty()) method_node(category, kNoDefinitions, "SAD");
  category->setExpanded(true);
}

void TRLForm::choose_method_node(QTreeWidgetItem* node) {
  if (!node) return;
  // A node without a parent is a category: it is filled, and the source pane keeps its text.
  if (!node->parent()) {
    fill_category(node);
    return;
  }
  // Entries inherit the category's image key, which tells methods ("CM", "IM") from variables and
  // pools; just the methods have a source to ask for.
  const QString image = node->data(0, kImageRole).toString();
  if (image == QLatin1String("SAD")) {
    MethodSource->clear();
  } else if (image == QLatin1String("CM") || image == QLatin1String("IM")) {
    show_source(node->text(0), image == QLatin1String("CM"));
  } else {
    MethodSource->setPlainText(node->text(0) + ": No extra description for this item.");
  }
}

// Any failure leaves source empty, and the pane then shows kNoSource while the status says why. A
// method whose source is empty shows the same text.
void TRLForm::show_source(const QString& selector, bool classSide) {
  QString source;
  if (!smalltalk_is_selector(selector)) {
    set_status("\"" + selector + "\" is not a selector; it was not sent to the server.");
  } else {
    const WireAnswer answer = evaluate(query_source(class_, selector, classSide));
    if (answer.kind == WireAnswer::String) source = answer.text;
    else if (answer.kind == WireAnswer::Strings)
      set_status("The Smalltalk server answered a collection where a source was expected.");
  }
  // The server ends each line with CR LF for a rich text box; one line break
  // is what the pane needs.
  source.replace("\r\n", "\n");
  // Comes after the pairs are replaced: turning CR into a line break first would make "a\r\nb"
  // into two breaks.
  source.replace('\r', '\n');
  MethodSource->setPlainText(source.isEmpty() ? QString(kNoSource) : source);
}

// ===================================================================
// The toolbar
// ===================================================================

void TRLForm::toolbar_clicked(QAction* button) {
  const QString key = button->objectName();
  if (key == QLatin1String("FILEOUT")) {
    file_out();
  } else if (key == QLatin1String("PRINT")) {
    print_source();
  } else if (key == QLatin1String("FIND")) {
    find();
  } else if (key == QLatin1String("BROWSE")) {
    // Browse Classes: read the hierarchy anew from Object, for an image
    // whose classes changed since they were read.
    ClassTreeView->clear();
    // Cleared here and not left to choose_class, so that nothing old stays on show if the server
    // fails to answer for Object.
    MethodTreeView->clear();
    MethodSource->clear();
    add_root();
    // Choosing the new root runs choose_class, which sends the first query of the new tree.
    ClassTreeView->setCurrentItem(ClassTreeView->topLevelItem(0));
  }
  // FILEIN does nothing: the browser only reads the image.
}

// File Out saves what the method source pane shows, as text.
void TRLForm::file_out() {
  // Whatever text the pane holds counts, including the notes shown for variables or for a source
  // that could not be read.
  const QString text = MethodSource->toPlainText();
  if (text.isEmpty()) {
    set_status("Nothing to file out: choose a method or an item first.");
    return;
  }
  // Suggests the chosen class's name, such as Set.cls; before any class is chosen the dialog opens
  // without a suggestion from here.
  if (!class_.isEmpty()) CommonDialog1->selectFile(class_ + ".cls");
  if (CommonDialog1->exec() != QDialog::Accepted || CommonDialog1->selectedFiles().isEmpty())
    return;
  const QString path = CommonDialog1->selectedFiles().first();
  QFile file(path);
  // The three steps run in order and stop at the first failure. The flush matters: small texts
  // wait in the file's buffer, and a full disk might otherwise show up after success was reported.
  // A line break is added after the text.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
      || file.write(text.toUtf8() + "\n") < 0 || !file.flush()) {
    set_status("Could not file out to " + path + ": " + file.errorString());
    return;
  }
  set_status("Filed out to " + path + ".");
}

// Print prints what the method source pane shows.
void TRLForm::print_source() {
  QPrinter printer;
  // The dialog stores the user's choices in printer, which the print call then uses, so the
  // printer has to be made first. Cancelling leaves the status unchanged.
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  MethodSource->print(&printer);
  set_status("Printed the method source.");
}

void TRLForm::find() {
  // The dialog lives until this method returns, so its text can still be read after it closes. An
  // empty text is passed on as well, and FindClass answers it with a message.
  FindClassForm dialog(this);
  if (dialog.exec() == QDialog::Accepted) FindClass(dialog.text());
}
