// The menu "確認": each command has reports/ read its report from the control into the
// report lines, then shows them in one box.
#include "Main.h"
#include "reports/Reports.h"

void TForm1::N2Click(QObject * /*Sender*/)
{
    FReportLines->clear();
    appendSettingsReport(*player, *FReportLines);
    showReport();
}

void TForm1::N3Click(QObject * /*Sender*/)
{
    FReportLines->clear();
    appendMediaReport(*player, *FReportLines);
    showReport();
}

void TForm1::N4Click(QObject * /*Sender*/)
{
    FReportLines->clear();
    appendOperationsReport(*player, *FReportLines);
    showReport();
}
