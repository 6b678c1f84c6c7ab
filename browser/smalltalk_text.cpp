// Smalltalk source text that Treeline builds: string literals, name checks and
// the browser's query expressions.
#include "smalltalk_text.h"

#include <QRegularExpression>

namespace {

// Anchors the pattern at both ends of the text, so a valid name followed by anything else, even a
// line break, does not pass.
bool whole_match(const char* pattern, const QString& text) {
  const QRegularExpression re(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
  return re.match(text).hasMatch();
}

}  // namespace

// Doubles the inner quotes before adding the outer ones, which must stay single: it's becomes
// 'it''s'.
QString smalltalk_quote(const QString& text) {
  QString doubled = text;
  doubled.replace(QLatin1Char('\''), QLatin1String("''"));
  return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

// "Core.Set" passes; "Core.", ".Set", "Set class" and the empty string do not.
bool smalltalk_is_class_name(const QString& name) {
  return whole_match("[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)*", name);
}

// Three forms are tried in turn: "size", "at:put:" and "<=" pass, while "at:put" fits none because
// a keyword selector ends in a colon.
bool smalltalk_is_selector(const QString& selector) {
  return whole_match("[A-Za-z_][A-Za-z0-9_]*", selector)
      || whole_match("([A-Za-z_][A-Za-z0-9_]*:)+", selector)
      || whole_match("[-+*/\\\\~<>=@%|&?,]+", selector);
}

// cls goes into the expression as code, without quoting, so the caller checks it with
// smalltalk_is_class_name first.
QString query_subclasses(const QString& cls) {
  return "(" + cls + " subclasses collect: [:e| e printString] ) asSortedCollection";
}

// Takes cls unquoted as well. Pools stands apart after the switch because its query names the
// class twice.
QString query_category(MethodCategory category, const QString& cls) {
  switch (category) {
    case MethodCategory::ClassMethods:
      return cls + " class selectors asSortedCollection collect: [:e| e asString]";
    case MethodCategory::ClassInstanceVariables:
      return cls + " class classVarNames asSortedCollection";
    case MethodCategory::ClassVariables:
      return cls + " classVarNames asSortedCollection";
    case MethodCategory::InstanceMethods:
      return cls + " selectors asSortedCollection collect: [:e| e asString]";
    case MethodCategory::InstanceVariables:
      return cls + " instVarNames asSortedCollection";
    case MethodCategory::Pools:
      break;
  }
  return "(" + cls + " sharedPools collect: [:x | (" + cls
       + " environment keyAtValue: x) asString]) asSortedCollection";
}

// Both cls and selector become code here; the selector follows "#" bare, so it must have passed
// smalltalk_is_selector.
QString query_source(const QString& cls, const QString& selector, bool classSide) {
  return "|ar ws| ar := ((" + cls + (classSide ? " class sourceMethodAt: #" : " sourceMethodAt: #")
       + selector + ") asString asArrayOfSubstringsSeparatedBy: Character cr ). "
       + "ws := WriteStream on: ''. ar do: "
       + "[:e| ws nextPutAll: e; nextPut: Character cr; nextPut: Character lf]. ws contents";
}

// The pattern travels inside a quoted literal, so it needs no check; its wildcards are left for
// match: to read.
QString query_find(const QString& pattern) {
  return "((Smalltalk classNames select: [:e | " + smalltalk_quote(pattern)
       + " match: e]) collect: [:e | e asString]) asSortedCollection";
}

// Ends in asArray, not asSortedCollection, because the order from the root down is the answer.
QString query_superclass_chain(const QString& name) {
  return "((Smalltalk at: " + smalltalk_quote(name)
       + " asSymbol) withAllSuperclasses reverse collect: [:e | e printString]) asArray";
}
