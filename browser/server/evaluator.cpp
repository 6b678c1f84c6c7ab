// The stand-in Smalltalk server's evaluator: answers the browser's expression
// forms from a class-description file.
#include "evaluator.h"

#include <algorithm>

#include <QRegularExpression>

#include "../smalltalk_text.h"

namespace {

// ===================================================================
// Records
// ===================================================================

enum class Form { Subclasses, Category, ClassSource, Source, Find, Chain };

// One expression form the server knows: the browser's own query built over
// markers, which become the captures of a pattern.
struct Known {
  // Picks the branch of answer_form that handles a match.
  Form form;
  MethodCategory category;  // for Category
  // Capture 1 is the class name or the literal's body; capture 2, where there is one, is the
  // selector or the pools form's second class name.
  QRegularExpression pattern;
};

// The markers hold letters alone, so neither escaping the query nor quoting it as a Smalltalk
// literal changes them, and pattern_of can still find them.
const char kClassMarker[] = "QQCLASSQQ";
const char kTextMarker[] = "QQTEXTQQ";
const char kSelectorMarker[] = "QQSELECTORQQ";

// ===================================================================
// Helpers
// ===================================================================

QRegularExpression pattern_of(const QString& query) {
  // Escaping must come before the markers are replaced; the other way round the captures' own
  // brackets would be escaped and match as plain text.
  QString re = QRegularExpression::escape(query);
  re.replace(kClassMarker, "([A-Za-z_][A-Za-z0-9_.]*)");
  re.replace(kSelectorMarker, "([^\\s()]+)");
  // A literal's body is a run of non-quotes or doubled quotes, so "it''s" is captured whole while
  // a single quote ends the literal.
  re.replace(kTextMarker, "((?:[^']|'')*)");
  return QRegularExpression(QRegularExpression::anchoredPattern(re));
}

// The patterns are built on the first call and kept. They come from the same query functions the
// browser uses, so a change to a query's wording or spacing reaches both sides together. The class
// capture admits no space, so "Set class classVarNames ..." cannot pass for the instance-side
// form.
const QVector<Known>& known_forms() {
  static const QVector<Known> forms = [] {
    const QString c = kClassMarker;
    QVector<Known> list{
      {Form::Subclasses, {}, pattern_of(query_subclasses(c))},
      {Form::ClassSource, {}, pattern_of(query_source(c, kSelectorMarker, true))},
      {Form::Source, {}, pattern_of(query_source(c, kSelectorMarker, false))},
      {Form::Find, {}, pattern_of(query_find(kTextMarker))},
      {Form::Chain, {}, pattern_of(query_superclass_chain(kTextMarker))},
    };
    for (MethodCategory m : {MethodCategory::ClassMethods, MethodCategory::ClassInstanceVariables,
                             MethodCategory::ClassVariables, MethodCategory::InstanceMethods,
                             MethodCategory::InstanceVariables, MethodCategory::Pools})
      list.push_back({Form::Category, m, pattern_of(query_category(m, c))});
    return list;
  }();
  return forms;
}

// Names equal but for case are ordered by their plain comparison, so "Foo" comes before "foo" and
// the result does not depend on the input order. Pass sorted as false when the order itself
// carries meaning, as chain does.
WireAnswer strings(QStringList items, bool sorted = true) {
  // Smalltalk compares strings without regard to case.
  if (sorted)
    std::sort(items.begin(), items.end(), [](const QString& a, const QString& b) {
      const int folded = QString::compare(a, b, Qt::CaseInsensitive);
      return folded != 0 ? folded < 0 : a < b;
    });
  WireAnswer answer;
  answer.kind = WireAnswer::Strings;
  answer.items = items;
  return answer;
}

// Leaves kind as a new WireAnswer has it, which is what marks the answer as an error.
WireAnswer error(const QString& text) {
  WireAnswer answer;
  answer.text = text;
  return answer;
}

// The text of a string literal's body, quotes undoubled.
QString literal(const QString& body) {
  // Works on a copy because replace changes the string in place.
  QString text = body;
  return text.replace("''", "'");
}

// Smalltalk's match: "*" matches any run, "#" any one character, case aside.
bool matches(const QString& pattern, const QString& name) {
  // Builds an anchored expression piece by piece: "Obj*" becomes "Obj.*" and matches
  // "objectMemory" too. Other characters are escaped, so a dot in a namespaced name matches just a
  // dot.
  QString re;
  for (QChar ch : pattern) {
    if (ch == '*') re += ".*";
    else if (ch == '#') re += '.';
    else re += QRegularExpression::escape(QString(ch));
  }
  return QRegularExpression(QRegularExpression::anchoredPattern(re),
                            QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption)
      .match(name).hasMatch();
}

// The maps give their keys in case-sensitive order, so strings sorts them again. Pools leaves the
// switch for the return below it.
WireAnswer category(const ClassDescription& c, MethodCategory m) {
  switch (m) {
    case MethodCategory::ClassMethods: return strings(c.classMethods.keys());
    // A metaclass answers its class's class variables.
    case MethodCategory::ClassInstanceVariables:
    case MethodCategory::ClassVariables: return strings(c.classVars);
    case MethodCategory::InstanceMethods: return strings(c.methods.keys());
    case MethodCategory::InstanceVariables: return strings(c.instVars);
    case MethodCategory::Pools: break;
  }
  return strings(c.pools);
}

// The source split at CR into its non-empty lines, each ended by CR LF, as
// asArrayOfSubstringsSeparatedBy: and the write stream make it.
WireAnswer source(const QMap<QString, QString>& methods, const QString& selector) {
  // Without this test a missing method would read as an empty source instead of an error. For a
  // method that is there, "a\r\rb\r" becomes "a\r\nb\r\n": the empty line between is dropped.
  if (!methods.contains(selector)) return error("key not found: #" + selector);
  WireAnswer answer;
  answer.kind = WireAnswer::String;
  for (const QString& line : methods[selector].split('\r', Qt::SkipEmptyParts))
    answer.text += line + "\r\n";
  return answer;
}

// Climbs from name to its root, putting each class in front of the last, so the list runs from the
// root down and must stay unsorted. With two classes that name each other, the climb stops once
// names holds three entries.
WireAnswer chain(const ClassFile& file, const QString& name) {
  QStringList names;
  for (QString at = name; !at.isEmpty(); at = file.classes[at].superclass) {
    // A described superclass cycle would never reach a root.
    if (!file.classes.contains(at) || names.size() > file.classes.size())
      return error("key not found: #" + name);
    names.prepend(at);
  }
  return strings(names, false);
}

WireAnswer answer_form(const ClassFile& file, const Known& known, const QRegularExpressionMatch& m) {
  // Find and Chain go first because their capture 1 is literal text, to be unquoted; for the forms
  // further down it is a class that must exist.
  if (known.form == Form::Find) {
    QStringList found;
    for (const QString& name : file.classes.keys())
      if (matches(literal(m.captured(1)), name)) found << name;
    return strings(found);
  }
  if (known.form == Form::Chain) return chain(file, literal(m.captured(1)));
  const QString cls = m.captured(1);
  if (!file.classes.contains(cls)) return error("undeclared variable " + cls);
  const ClassDescription& c = file.classes[cls];
  switch (known.form) {
    case Form::Subclasses: {
      QStringList subclasses;
      // Just the direct subclasses count; the browser asks again for each level it opens.
      for (const ClassDescription& d : file.classes)
        if (d.superclass == cls) subclasses << d.name;
      return strings(subclasses);
    }
    case Form::Category:
      // The pools form names its class twice.
      if (m.lastCapturedIndex() > 1 && m.captured(2) != cls)
        return error("undeclared variable " + m.captured(2));
      return category(c, known.category);
    case Form::ClassSource: return source(c.classMethods, m.captured(2));
    case Form::Source: return source(c.methods, m.captured(2));
    default: break;
  }
  return error("not understood");
}

}  // namespace

// The first pattern that matches the whole expression decides; text before or after a known form
// makes it unknown.
WireAnswer server_evaluate(const ClassFile& file, const QString& expression) {
  for (const Known& known : known_forms()) {
    const QRegularExpressionMatch m = known.pattern.match(expression);
    if (m.hasMatch()) return answer_form(file, known, m);
  }
  return error("the stand-in server does not evaluate: " + expression);
}
