// The line format Treeline and its automation server speak over a pipe.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One message is one line of UTF-8 ending in "\n". A request is "E " and an
// escaped expression. An answer is "C" with its escaped strings after a space,
// separated by tabs (a bare "C" is the empty collection), "S " and one
// escaped string, or "X " and an escaped error text. Escaping turns "\" into
// "\\", and line feed, carriage return and tab into "\n", "\r" and "\t", so no
// text can end a message or split a collection early.

struct WireAnswer {
  enum Kind { Strings, String, Error };
  Kind kind = Error;
  QStringList items;  // Strings
  QString text;       // String, or the error text
};

// Escapes one text for a message.
QByteArray wire_escape(const QString& text);

// Undoes wire_escape; false when the bytes hold a broken escape or are not
// UTF-8.
bool wire_unescape(const QByteArray& bytes, QString* text);

// The request line for an expression, "\n" included.
QByteArray wire_request(const QString& expression);

// The expression of a request line (without its "\n"); false for anything
// that is not a request.
bool wire_parse_request(const QByteArray& line, QString* expression);

// The answer line, "\n" included.
QByteArray wire_answer(const WireAnswer& answer);

// Reads an answer line (without its "\n"); false for anything that is not an
// answer.
bool wire_parse_answer(const QByteArray& line, WireAnswer* answer);
