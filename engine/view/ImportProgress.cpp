#include "engine/view/ImportProgress.h"

#include "library/FolderImport.h"

#include <QProgressDialog>
#include <QTimer>

namespace {

QString progressText(const FolderImport &import)
{
    // While the folders are walked the number of all files is not known yet.
    if (import.isWalking())
        return import.total() > 0 ? QStringLiteral("ライブラリに追加: %1 / %2 (フォルダを調べています)").arg(import.done()).arg(import.total())
                                  : QStringLiteral("フォルダを調べています...");
    return QStringLiteral("ライブラリに追加: %1 / %2").arg(import.done()).arg(import.total());
}

} // namespace

ImportProgress::ImportProgress(FolderImport *import, QWidget *window, const QString &caption)
    : QObject(import)
    , m_import(import)
    , m_window(window)
    , m_caption(caption)
{
    QTimer::singleShot(ShowAfterMs, this, &ImportProgress::show);
    connect(import, &FolderImport::progressed, this, &ImportProgress::update);
    connect(import, &FolderImport::finished, this, [this] { m_dialog.reset(); });
}

ImportProgress::~ImportProgress() = default;

void ImportProgress::show()
{
    if (m_import->isFinished() || !m_window)
        return;
    m_dialog = std::make_unique<QProgressDialog>(progressText(*m_import), QStringLiteral("キャンセル"), 0,
                                                 std::max(m_import->total(), 1), m_window);
    m_dialog->setObjectName(QStringLiteral("libraryImportProgress"));
    m_dialog->setWindowTitle(m_caption);
    // The window goes on answering: nothing is modal.
    m_dialog->setWindowModality(Qt::NonModal);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(0);
    m_dialog->setValue(m_import->done());
    // A file's name or tag never shows here: the label holds numbers only.
    connect(m_dialog.get(), &QProgressDialog::canceled, m_import, &FolderImport::cancel);
    m_dialog->show();
}

void ImportProgress::update()
{
    if (!m_dialog)
        return;
    // Told at a pace the eye can follow: each update lays the label out again.
    constexpr int EveryMs = 100;
    if (m_sinceShown.isValid() && m_sinceShown.elapsed() < EveryMs && m_import->done() < m_import->total())
        return;
    m_sinceShown.start();
    m_dialog->setMaximum(std::max(m_import->total(), 1));
    m_dialog->setValue(m_import->done());
    m_dialog->setLabelText(progressText(*m_import));
}
