// The class-description file the stand-in Smalltalk server answers from.
#include "class_file.h"

#include <QFile>
#include <QTextStream>

namespace {

// Answers a pointer into c, so the caller's assignment changes the class itself; null means the
// keyword is no list and may still be a method line.
QStringList* names_list(ClassDescription& c, const QString& keyword) {
  if (keyword == QLatin1String("instvars")) return &c.instVars;
  if (keyword == QLatin1String("classvars")) return &c.classVars;
  if (keyword == QLatin1String("pools")) return &c.pools;
  return nullptr;
}

}  // namespace

// Classes go into file as they are read, so after a failure it may hold part of the input.
bool class_file_read(const QString& path, ClassFile* file, QString* error) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
    *error = path + ": " + in.errorString();
    return false;
  }
  QTextStream text(&in);
  text.setCodec("UTF-8");
  ClassDescription* current = nullptr;
  QString* source = nullptr;  // the method being read, if any
  int number = 0;
  // Captures number by reference, so the message names the line reached at the time of the call,
  // and answers false so that callers can return it directly.
  auto fail = [&](const QString& why) {
    *error = QString("%1:%2: %3").arg(path).arg(number).arg(why);
    return false;
  };
  while (!text.atEnd()) {
    const QString line = text.readLine();
    ++number;
    // Inside a method this test comes before any other, so blank lines and lines starting with "#"
    // are kept as source. Only a line that is exactly "!" ends the method.
    if (source) {
      if (line == QLatin1String("!")) source = nullptr;
      else *source += line + QLatin1Char('\r');
      continue;
    }
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty() || words[0].startsWith(QLatin1Char('#'))) continue;
    const QString& keyword = words[0];
    if (keyword == QLatin1String("class")) {
      if (words.size() < 2 || words.size() > 3) return fail("class NAME [SUPERCLASS] expected");
      if (file->classes.contains(words[1])) return fail("class " + words[1] + " given twice");
      // Later insertions into the map leave its existing entries in place, so current, and source
      // pointing into it, stay valid while reading.
      current = &file->classes[words[1]];
      current->name = words[1];
      if (words.size() == 3) current->superclass = words[2];
      continue;
    }
    if (!current) return fail("a class line must come first");
    // A second line of the same keyword replaces the first: "instvars a b" followed by "instvars
    // c" leaves just c.
    if (QStringList* list = names_list(*current, keyword)) {
      *list = words.mid(1);
    } else if (keyword == QLatin1String("method") || keyword == QLatin1String("classmethod")) {
      if (words.size() != 2) return fail(keyword + " SELECTOR expected");
      auto& methods = keyword == QLatin1String("method") ? current->methods : current->classMethods;
      source = &methods[words[1]];
    } else {
      return fail("unknown line \"" + keyword + "\"");
    }
  }
  if (source) return fail("a method's source has no closing \"!\" line");
  // Superclasses are checked once the whole file is read, so a class may be described before its
  // superclass.
  for (const ClassDescription& c : file->classes)
    if (!c.superclass.isEmpty() && !file->classes.contains(c.superclass))
      return fail("the superclass " + c.superclass + " of " + c.name + " is not described");
  return true;
}
