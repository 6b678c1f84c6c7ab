// Smalltalk source text that Treeline builds: string literals, name checks and
// the browser's query expressions.
#pragma once

#include <QString>

// A Smalltalk string literal holding text: single quotes around it and every
// quote inside doubled, so nothing the user typed can end the literal.
QString smalltalk_quote(const QString& text);

// True for a global name a Smalltalk prints for a class: an identifier, or
// identifiers joined by dots as namespaced names print.
bool smalltalk_is_class_name(const QString& name);

// True for a unary, binary or keyword selector, the forms that may follow "#"
// in a literal symbol.
bool smalltalk_is_selector(const QString& selector);

// The method-tree categories whose queries the browser sends.
enum class MethodCategory { ClassMethods, ClassInstanceVariables, ClassVariables,
                            InstanceMethods, InstanceVariables, Pools };

// The query for the sorted subclass names of cls.
QString query_subclasses(const QString& cls);

// The query for the sorted names of one method-tree category of cls.
QString query_category(MethodCategory category, const QString& cls);

// The query for a method's source with each line ended by CR LF; classSide
// picks the class-side method.
QString query_source(const QString& cls, const QString& selector, bool classSide);

// The query for the sorted names of the classes that match a name or pattern.
QString query_find(const QString& pattern);

// The query for the names from Object down to the class called name.
QString query_superclass_chain(const QString& name);
