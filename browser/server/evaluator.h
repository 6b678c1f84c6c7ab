// The stand-in Smalltalk server's evaluator: answers the browser's expression
// forms from a class-description file.
#pragma once

#include "../wire.h"
#include "class_file.h"

// The answer a Smalltalk would give to expression over the classes of file;
// an Error for a form it does not know or a class or method not described.
WireAnswer server_evaluate(const ClassFile& file, const QString& expression);
