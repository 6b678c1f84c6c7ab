// The pictures of the browser's image lists, drawn in code at 16 by 16.
#pragma once

#include <QIcon>
#include <QString>

// The toolbar's picture for "SAVE", "FIND", "PRINT" or "BROWSE"; a null icon
// for any other key.
QIcon tools_image(const QString& key);

// The method tree's picture for "CM", "IM", "SAD", "IVAR", "CVAR", "CIVAR" or
// "POOL"; a null icon for any other key.
QIcon method_image(const QString& key);

// The class tree's picture of a class.
QIcon class_image();
