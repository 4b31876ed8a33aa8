#pragma once

// The pieces of the three information reports that need no window: the line builders and
// the operation table. Reports.h reads the control and appends.

#include <QString>

#include <array>

// "<literal with one %s>" filled with "ON" or "OFF".
QString onOffLine(const QString &literal, bool on);

// The rate-change line: the whole line is chosen, no word pair is involved.
QString rateChangeLine(bool available);

// One attribute of the media item: the name filled to 20 display columns, then the value.
QString attributeLine(const QString &systemName, const QString &value);

// The last attribute index for a count, count - 1, checked: the smallest int has no
// predecessor and throws std::overflow_error. A count of 0 or less gives a negative index,
// so no attribute line follows.
int lastAttributeIndex(int count);

// A transport operation as the operations report lists it.
struct ReportOperation
{
    const char *itemName; // asked of controls.isAvailable
    const char *callText; // shown after the availability word
};

extern const std::array<ReportOperation, 8> ReportOperations;

// "OK = <call text>" or "NG = <call text>".
QString operationLine(bool available, const ReportOperation &operation);
