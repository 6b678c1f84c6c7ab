// The line format Treeline and its automation server speak over a pipe.
#include "wire.h"

#include <QTextCodec>

namespace {

// Strict decoding: the converter state counts bytes that are not UTF-8 and a character cut off at
// the end, and either one makes the result false. text has been written by then, so a caller uses
// it only on true.
bool decode_utf8(const QByteArray& bytes, QString* text) {
  QTextCodec::ConverterState state;
  *text = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
  return state.invalidChars == 0 && state.remainingChars == 0;
}

}  // namespace

QByteArray wire_escape(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  QByteArray out;
  out.reserve(utf8.size());
  // Working byte by byte cannot damage a character, because every byte of a multi-byte UTF-8
  // sequence is above 127 and so never equals one of these four.
  for (char c : utf8) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

bool wire_unescape(const QByteArray& bytes, QString* text) {
  QByteArray raw;
  raw.reserve(bytes.size());
  for (int i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    // wire_escape never leaves these three bytes raw, so a raw one means the message was not made
    // by it.
    if (c == '\n' || c == '\r' || c == '\t') return false;
    if (c != '\\') {
      raw += c;
      continue;
    }
    // Steps to the byte after the backslash; a backslash that ends the input has no partner and is
    // refused.
    if (++i == bytes.size()) return false;
    switch (bytes[i]) {
      case '\\': raw += '\\'; break;
      case 'n': raw += '\n'; break;
      case 'r': raw += '\r'; break;
      case 't': raw += '\t'; break;
      default: return false;
    }
  }
  return decode_utf8(raw, text);
}

QByteArray wire_request(const QString& expression) {
  return "E " + wire_escape(expression) + "\n";
}

bool wire_parse_request(const QByteArray& line, QString* expression) {
  return line.startsWith("E ") && wire_unescape(line.mid(2), expression);
}

QByteArray wire_answer(const WireAnswer& answer) {
  switch (answer.kind) {
    case WireAnswer::Strings: {
      // The items "a" and "b<tab>c" become C, a space, a, a real tab, then b\tc with the tab
      // spelled as backslash and t. A list holding one empty string gives "C " with its space,
      // which keeps it distinct from the empty list's bare "C".
      QByteArray out = "C";
      for (int i = 0; i < answer.items.size(); ++i)
        out += (i == 0 ? " " : "\t") + wire_escape(answer.items[i]);
      return out + "\n";
    }
    case WireAnswer::String: return "S " + wire_escape(answer.text) + "\n";
    case WireAnswer::Error: break;
  }
  return "X " + wire_escape(answer.text) + "\n";
}

bool wire_parse_answer(const QByteArray& line, WireAnswer* answer) {
  *answer = WireAnswer{};
  // Tested before the length check below, which would refuse a line of one byte.
  if (line == "C") {
    answer->kind = WireAnswer::Strings;
    return true;
  }
  if (line.size() < 2 || line[1] != ' ') return false;
  const QByteArray body = line.mid(2);
  switch (line[0]) {
    case 'C':
      answer->kind = WireAnswer::Strings;
      // Splitting comes before unescaping, so only separator tabs count. An empty body still
      // yields one part, the single empty string.
      for (const QByteArray& part : body.split('\t')) {
        QString item;
        // A bad item leaves the earlier ones in answer, so its contents count only when the result
        // is true.
        if (!wire_unescape(part, &item)) return false;
        answer->items << item;
      }
      return true;
    case 'S': answer->kind = WireAnswer::String; return wire_unescape(body, &answer->text);
    case 'X': answer->kind = WireAnswer::Error; return wire_unescape(body, &answer->text);
    default: return false;
  }
}
