#pragma once

// Text formatting of the window's lines: a small printf for the program's own literals.
//
// Conversions: "%s" a text as it is; "%d" a signed integer in decimal, minus sign, no
// padding or grouping; "%f" a number with two decimals in the user's locale, no grouping;
// "%-Ns" a text filled with spaces on the right to N display columns (a wide or full-width
// character counts two), never cut; "%%" a percent sign. The format is always one of the
// program's literals; texts from the control or from files only ever go in as arguments.

#include <QString>

#include <initializer_list>
#include <variant>

using FormatArg = std::variant<QString, qint64, double>;

// Formats the literal with the arguments in order. Throws std::invalid_argument when the
// format and the arguments do not match (a programming error, reported like any other).
QString Format(const QString &format, std::initializer_list<FormatArg> args);

// The text as the program holds and shows it: an unpaired surrogate becomes U+FFFD, and so
// does a control character (a tab a space, a line break U+21B5; TagText::visible).
QString toSystemText(const QString &text);

// Display columns: 2 for East Asian Wide and Full-width characters, 1 for any other.
int displayColumns(const QString &text);

// "%f": fixed point, two decimals, the user's locale, no digit grouping.
QString formatSeconds(double value);
