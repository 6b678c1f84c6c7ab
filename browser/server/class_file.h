// The class-description file the stand-in Smalltalk server answers from.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

struct ClassDescription {
  QString name;
  QString superclass;  // empty for a root class
  QStringList instVars, classVars, pools;
  QMap<QString, QString> methods, classMethods;  // selector -> source, lines ended by CR
};

// A file holds lines of these forms; "#" starts a comment line outside a
// method, blank lines are ignored:
//   class NAME [SUPERCLASS]
//   instvars NAME...   classvars NAME...   pools NAME...
//   method SELECTOR         classmethod SELECTOR
// A method line is followed by the method's source lines and a line "!".
struct ClassFile {
  QMap<QString, ClassDescription> classes;
};

// Reads path into file; false with a message naming the line on failure.
bool class_file_read(const QString& path, ClassFile* file, QString* error);
